// views.cpp -- the length-aware comparisons and the hash of diacase.hpp.
//
// Each is written once here.  Short ranges are settled inline (see
// Mismatch and CompareFrom1); the rest goes to the active kernel, so every
// function runs at the speed of the best kernel the CPU has.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "diacase.hpp"
#include "kernels/kernel.h"
#include "kernels/swar.h"
#if DIACASE_X86_KERNELS
#include "kernels/sse2_short.h"
#endif

namespace diacase {
namespace {

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The first index below n at which a and b differ after folding, or n.
// Short views (names, keys) are settled here, which is quicker than a call
// into a kernel; longer ones go to the active kernel.
std::size_t Mismatch(const unsigned char* a, const unsigned char* b, std::size_t n) {
#if DIACASE_X86_KERNELS
  if (n < 32) return internal::sse2::ShortMismatch(a, b, n);
#else
  if (n < 16) return internal::swar::ShortMismatch(a, b, n);
#endif
  return internal::ActiveKernel().mismatch(a, b, n);
}

// 64-bit mixing for the hash: a multiply and a rotation per word, and the
// murmur3 finaliser at the end so every input bit reaches every output bit.
constexpr std::uint64_t kHashSeed = 0x243F6A8885A308D3ULL;
constexpr std::uint64_t kHashMul = 0x9E3779B97F4A7C15ULL;

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * kHashMul;
  return (h << 31) | (h >> 33);
}

inline std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// Positions compare() settles itself before handing the rest to the kernel.
// Sorting and map lookups are mostly decided within the first bytes, often
// after a shared prefix; there plain loops and words, whose exits are taken
// once, beat vector code whose branches depend on lengths and data.
constexpr std::size_t kCompareHead = 16;

// The folded difference of the first differing bytes among the eight at a
// and b, or 0.
inline int WordDifference(const unsigned char* a, const unsigned char* b) {
  const std::size_t j =
      internal::swar::WordMismatch(a, b, internal::swar::Load8(a), internal::swar::Load8(b), 8);
  return j < 8 ? _diacasemap[a[j]] - _diacasemap[b[j]] : 0;
}

// compare() past its first byte, out of line so that the common early exit
// in compare() stays a leaf with no registers to save.
__attribute__((noinline)) int CompareFrom1(std::string_view a, std::string_view b) {
  const std::size_t m = std::min(a.size(), b.size());
  const std::size_t head = std::min(m, kCompareHead);
  if (head > 8 && internal::swar::kLittleEndian) {
    // Two overlapping words cover bytes [1, head); ASCII words are folded in
    // the register, others byte by byte.  Bytes covered twice were equal.
    for (const std::size_t k : {std::size_t{1}, head - 8}) {
      const int d = WordDifference(Bytes(a) + k, Bytes(b) + k);
      if (d != 0) return d;
    }
  } else {
    for (std::size_t k = 1; k < head; ++k) {
      const int d = _diacasemap[Bytes(a)[k]] - _diacasemap[Bytes(b)[k]];
      if (d != 0) return d;
    }
  }
  const std::size_t i = m <= head ? m : head + Mismatch(Bytes(a) + head, Bytes(b) + head, m - head);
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

}  // namespace

int compare(std::string_view a, std::string_view b) noexcept {
  if (!a.empty() && !b.empty()) {
    const int first = _diacasemap[Bytes(a)[0]] - _diacasemap[Bytes(b)[0]];
    if (first != 0) return first;
  }
  return CompareFrom1(a, b);
}

bool equal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && Mismatch(Bytes(a), Bytes(b), a.size()) == a.size();
}

bool starts_with(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() &&
         Mismatch(Bytes(s), Bytes(prefix), prefix.size()) == prefix.size();
}

bool ends_with(std::string_view s, std::string_view suffix) noexcept {
  return s.size() >= suffix.size() && Mismatch(Bytes(s) + (s.size() - suffix.size()), Bytes(suffix),
                                               suffix.size()) == suffix.size();
}

// Folds the view a block at a time through the kernel and mixes the folded
// bytes in as little-endian words, the last one padded with zeros; the length
// goes into the seed, so padding cannot make two views collide.
std::size_t hash::operator()(std::string_view s) const noexcept {
  const internal::Kernel& kernel = internal::ActiveKernel();
  constexpr std::size_t kBlock = 64;
  unsigned char folded[kBlock];
  const unsigned char* p = Bytes(s);
  std::uint64_t h = kHashSeed ^ (static_cast<std::uint64_t>(s.size()) * kHashMul);
  for (std::size_t done = 0; done < s.size();) {
    const std::size_t len = std::min(kBlock, s.size() - done);
    kernel.fold(p + done, folded, len);
    const std::size_t words = (len + 7) / 8;
    std::memset(folded + len, 0, words * 8 - len);
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        word |= static_cast<std::uint64_t>(folded[w * 8 + k]) << (8 * k);
      }
      h = Mix(h, word);
    }
    done += len;
  }
  return static_cast<std::size_t>(Finish(h));
}

}  // namespace diacase
