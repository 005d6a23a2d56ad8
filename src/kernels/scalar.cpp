// scalar.cpp -- the portable kernel, and the reference for the others.
//
// Eight bytes are compared at a time.  Equal words need no folding.  Words
// of plain ASCII are folded in the register (SWAR), which keeps text that
// differs only in ASCII case fast; any other word goes through the table.

#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "kernels/kernel.h"

namespace diacase::internal {
namespace {

using Word = std::uint64_t;

constexpr Word kOnes = 0x0101010101010101ULL;
constexpr Word kHigh = 0x8080808080808080ULL;
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline Word Load(const unsigned char* p) {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Folds a word whose bytes are all below 0x80: a-z become A-Z.
inline Word FoldAsciiWord(Word w) {
  // Per byte, with no carry between bytes since every byte is below 0x80:
  // the high bit of ge_a is set where the byte is >= 'a', that of gt_z where
  // it is > 'z'.
  const Word ge_a = w + kOnes * (0x80 - 'a');
  const Word gt_z = w + kOnes * (0x80 - 'z' - 1);
  const Word small = ge_a & ~gt_z & kHigh;
  return w - (small >> 2);  // 0x80 >> 2 is 0x20, the distance to the capital
}

// Index of the first differing byte of two different words.
inline std::size_t FirstDifferentByte(Word x, Word y) {
  return static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
}

std::size_t ScalarMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    for (; i + sizeof(Word) <= n; i += sizeof(Word)) {
      const Word x = Load(a + i);
      const Word y = Load(b + i);
      if (x == y) continue;
      if (((x | y) & kHigh) == 0) {
        const Word fx = FoldAsciiWord(x);
        const Word fy = FoldAsciiWord(y);
        if (fx != fy) return i + FirstDifferentByte(fx, fy);
        continue;
      }
      for (std::size_t j = i; j < i + sizeof(Word); ++j) {
        if (_diacasemap[a[j]] != _diacasemap[b[j]]) return j;
      }
    }
  }
  for (; i < n; ++i) {
    if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
  }
  return n;
}

void ScalarFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
}

}  // namespace

const Kernel kScalarKernel = {"scalar", ScalarMismatch, ScalarFold};

}  // namespace diacase::internal
