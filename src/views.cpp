// views.cpp -- the length-aware comparisons and the hash of diacase.hpp, and
// memdiacasecmp() of diacase.h.
//
// Each is written once here, on the front door of src/kernels/kernel.h:
// short ranges are settled inline by the active kernel's short path, longer
// ones by the kernel itself, so every function runs at the speed of the best
// kernel the CPU has and this file knows no instruction set.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "diacase.hpp"
#include "hash_mix.h"
#include "kernels/kernel.h"
#include "kernels/portable.h"
#include "kernels/swar.h"

namespace diacase {
namespace {

using internal::Mismatch;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// compare() once the first `m` positions are known to match up to `i`.
inline int CompareResult(std::string_view a, std::string_view b, std::size_t i, std::size_t m) {
  if (i < m) return _diacasemap[Bytes(a)[i]] - _diacasemap[Bytes(b)[i]];
  if (a.size() == b.size()) return 0;
  // The end of a view sorts before every byte, 0x00 included.
  if (a.size() < b.size()) {
    const int next = _diacasemap[Bytes(b)[m]];
    return next != 0 ? -next : -1;
  }
  const int next = _diacasemap[Bytes(a)[m]];
  return next != 0 ? next : 1;
}

// compare() through the front door's full path (a kernel, or the word code),
// out of line so that compare() stays a leaf function on short views: no
// registers to save, no call.
DIACASE_NOINLINE int CompareLong(std::string_view a, std::string_view b) {
  const std::size_t m = std::min(a.size(), b.size());
  return CompareResult(a, b, Mismatch(Bytes(a), Bytes(b), m), m);
}

// Mismatch() == n, out of line for the same reason.
DIACASE_NOINLINE bool MatchesLong(const unsigned char* a, const unsigned char* b, std::size_t n) {
  return Mismatch(a, b, n) == n;
}

// True when a[0..n) and b[0..n) are equal folded.
inline bool Matches(const unsigned char* a, const unsigned char* b, std::size_t n) {
  const std::size_t i = internal::TryShortMismatch(a, b, n);
  return i != internal::kNoShortPath ? i == n : MatchesLong(a, b, n);
}

// 64-bit mixing for the hash: a multiply and a rotation per word, and the
// murmur3 finaliser at the end so every input bit reaches every output bit.
// (A difference in a word's high bytes can be cancelled by the next word
// here; utf8::hash folds the 128-bit product instead.  This mix stays so
// that the values stay what 1.0 gave, as the header promises.)
constexpr std::uint64_t kHashSeed = 0x243F6A8885A308D3ULL;
using internal::kHashMul;

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * kHashMul;
  return (h << 31) | (h >> 33);
}

// Bytes p[0..8) as a little-endian number, whatever the target's order.
inline std::uint64_t LoadLittle8(const unsigned char* p) {
  return internal::LittleEndianValue(internal::swar::Load8(p));
}

// Bytes p[0..n) (n < 8) as a little-endian number, zeros above.  Two
// overlapping pieces (or single bytes) stay inside the range.
inline std::uint64_t LoadLittleShort(const unsigned char* p, std::size_t n) {
  if (n >= 4) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      head |= static_cast<std::uint64_t>(p[k]) << (8 * k);
      tail |= static_cast<std::uint64_t>(p[n - 4 + k]) << (8 * k);
    }
    return head | tail << (8 * (n - 4));
  }
  if (n == 0) return 0;
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2)) |
         static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1));
}

// Each byte of a little-endian word folded to its capital.  ASCII letters
// are folded in the register (on the low seven bits of each byte, so no
// carry crosses a byte, and never in a byte >= 0x80); each byte >= 0x80,
// rare in most text, goes through the table.
inline std::uint64_t FoldWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = internal::swar::kOnes;
  const std::uint64_t high = w & internal::swar::kHigh;
  const std::uint64_t low7 = w & ~internal::swar::kHigh;
  const std::uint64_t ge_a = low7 + kOnes * (0x80 - 'a');
  const std::uint64_t gt_z = low7 + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t small = ge_a & ~gt_z & ~high & internal::swar::kHigh;
  std::uint64_t out = w - (small >> 2);
  for (std::uint64_t m = high; m != 0; m &= m - 1) {
    const std::size_t shift = internal::FirstBit(m) & ~std::size_t{7};
    const std::uint64_t byte = (w >> shift) & 0xFF;
    out ^= (byte ^ _diacasemap[byte]) << shift;
  }
  return out;
}

// The hash of a view of up to kShortLimit bytes, word by word in registers.
inline std::uint64_t HashShort(const unsigned char* p, std::size_t n, std::uint64_t h) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) h = Mix(h, FoldWord(LoadLittle8(p + i)));
  const std::size_t rest = n - i;
  if (rest == 0) return h;
  // The last word, zero-padded: from a load that ends at the view's end
  // when the view has a whole word, else from pieces.
  const std::uint64_t last =
      n >= 8 ? LoadLittle8(p + n - 8) >> (8 * (8 - rest)) : LoadLittleShort(p, n);
  return Mix(h, FoldWord(last));
}

}  // namespace

// Sorting and map lookups are mostly decided at the first byte, where a
// plain compare whose exit is taken once beats anything else; the rest of
// the shorter view goes to the short path, whose branches depend on the
// length only, or to CompareLong().
int compare(std::string_view a, std::string_view b) noexcept {
  const std::size_t m = std::min(a.size(), b.size());
  if (m != 0) {
    const int first = _diacasemap[Bytes(a)[0]] - _diacasemap[Bytes(b)[0]];
    if (first != 0) return first;
  }
  const std::size_t i = internal::TryShortMismatch(Bytes(a), Bytes(b), m);
  if (i == internal::kNoShortPath) return CompareLong(a, b);
  return CompareResult(a, b, i, m);
}

bool equal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && Matches(Bytes(a), Bytes(b), a.size());
}

bool starts_with(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && Matches(Bytes(s), Bytes(prefix), prefix.size());
}

bool ends_with(std::string_view s, std::string_view suffix) noexcept {
  return s.size() >= suffix.size() &&
         Matches(Bytes(s) + (s.size() - suffix.size()), Bytes(suffix), suffix.size());
}

namespace {

// Longer views a block at a time through the kernel's fold, out of line so
// that the short path of hash() stays a leaf with no stack buffer.
DIACASE_NOINLINE std::uint64_t HashLong(const unsigned char* p, std::size_t n, std::uint64_t h) {
  constexpr std::size_t kBlock = 256;
  unsigned char folded[kBlock];
  for (std::size_t done = 0; done < n;) {
    const std::size_t len = std::min(kBlock, n - done);
    internal::Fold(p + done, folded, len);
    const std::size_t words = len / 8;
    for (std::size_t w = 0; w < words; ++w) h = Mix(h, LoadLittle8(folded + w * 8));
    if (len % 8 != 0) h = Mix(h, LoadLittleShort(folded + words * 8, len % 8));
    done += len;
  }
  return h;
}

}  // namespace

// Mixes the folded bytes in as little-endian words, the last one padded
// with zeros; the length goes into the seed, so padding cannot make two
// views collide.  Short views are folded in registers; longer ones a block
// at a time through the kernel.
std::size_t hash::operator()(std::string_view s) const noexcept {
  const unsigned char* p = Bytes(s);
  const std::size_t n = s.size();
  const std::uint64_t seed = kHashSeed ^ (static_cast<std::uint64_t>(n) * kHashMul);
  const std::uint64_t h = n <= internal::kShortLimit ? HashShort(p, n, seed) : HashLong(p, n, seed);
  return static_cast<std::size_t>(internal::FinishHash(h));
}

}  // namespace diacase

// Through the kernel's fold, which folds whole vectors of ASCII and, with
// AVX2, the upper half too in the register; in place when dst is src.
extern "C" void diacase_upper(char* dst, const char* src, std::size_t n) noexcept {
  diacase::internal::Fold(reinterpret_cast<const unsigned char*>(src),
                          reinterpret_cast<unsigned char*>(dst), n);
}

// The kernels fold to capitals only, so lowering goes through the table.
extern "C" void diacase_lower(char* dst, const char* src, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i] = static_cast<char>(_dialowermap[static_cast<unsigned char>(src[i])]);
  }
}

extern "C" int memdiacasecmp(const void* s1, const void* s2, std::size_t n) {
  if (n == 0) return 0;
  const auto* a = static_cast<const unsigned char*>(s1);
  const auto* b = static_cast<const unsigned char*>(s2);
  std::size_t i = diacase::internal::TryShortMismatch(a, b, n);
  if (i == diacase::internal::kNoShortPath) i = diacase::internal::Mismatch(a, b, n);
  return i < n ? _diacasemap[a[i]] - _diacasemap[b[i]] : 0;
}
