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

using internal::LoadLittle8;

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

// Folded bytes p[i..i+8) as a little-endian word.
inline std::uint64_t FoldedWord(const unsigned char* p) { return FoldWord(LoadLittle8(p)); }

// The hash of a view of up to kShortLimit bytes, in registers: at most four
// blocks, one in each lane, so their products run side by side.  Each
// block's words come from whole-word loads inside the view, the bytes past
// its end shifted out, which gives the zero padding of the definition.
inline std::uint64_t HashShort(const unsigned char* p, std::size_t n, std::uint64_t seed) {
  const std::uint64_t s = internal::HashSeedState(seed);
  std::uint64_t lane[4] = {internal::HashLaneStart(s, 0), internal::HashLaneStart(s, 1),
                           internal::HashLaneStart(s, 2), internal::HashLaneStart(s, 3)};
  if (n <= 16) {
    if (n == 0) return internal::HashFinish(lane, 0, 0);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n < 8) {
      a = FoldWord(LoadLittleShort(p, n));
    } else {
      a = FoldedWord(p);
      if (n > 8) b = FoldedWord(p + n - 8) >> (8 * (16 - n));
    }
    lane[0] = internal::HashBlock(lane[0], a, b);
    return internal::HashFinish(lane, 1, n);
  }
  const std::size_t blocks = (n + 15) / 16;
  const std::size_t last = 16 * (blocks - 1);  // where the last block starts
  for (std::size_t k = 0; k + 1 < blocks; ++k) {
    lane[k] = internal::HashBlock(lane[k], FoldedWord(p + 16 * k), FoldedWord(p + 16 * k + 8));
  }
  // The last block holds r = 1..16 bytes; the view has 16 or more before it.
  const std::size_t r = n - last;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (r > 8) {
    a = FoldedWord(p + last);
    b = FoldedWord(p + n - 8) >> (8 * (16 - r));
  } else {
    a = FoldedWord(p + n - 8) >> (8 * (8 - r));
  }
  lane[blocks - 1] = internal::HashBlock(lane[blocks - 1], a, b);
  return internal::HashFinish(lane, blocks, n);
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

// Longer views 256 bytes at a time: folded by the kernel into a buffer,
// then hashed a stripe of 64 bytes at a time.  Out of line, so that the
// short path of diacase_hash() stays a leaf with no stack buffer.
DIACASE_NOINLINE std::uint64_t HashLong(const unsigned char* p, std::size_t n, std::uint64_t seed) {
  constexpr std::size_t kBlock = 256;
  unsigned char folded[kBlock + 16];
  internal::HashStream stream(seed);
  std::size_t done = 0;
  for (; n - done >= kBlock; done += kBlock) {
    internal::Fold(p + done, folded, kBlock);
    stream.Stripes(folded, kBlock / 64);
  }
  const std::size_t rest = n - done;
  if (rest != 0) {
    internal::Fold(p + done, folded, rest);
    const std::size_t whole = rest / 64;
    stream.Stripes(folded, whole);
    std::memset(folded + rest, 0, 16);
    stream.Last(folded + 64 * whole, rest - 64 * whole);
  }
  return stream.Finish(n);
}

}  // namespace

namespace internal {

// Through the kernel's fold, which folds whole vectors of ASCII and, with
// AVX2, the upper half too in the register.
void fold_upper(const char* in, char* out, std::size_t n) noexcept {
  Fold(reinterpret_cast<const unsigned char*>(in), reinterpret_cast<unsigned char*>(out), n);
}

// The kernels fold to capitals only, so lowering goes through the table.
void fold_lower(const char* in, char* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>(_dialowermap[static_cast<unsigned char>(in[i])]);
  }
}

}  // namespace internal

}  // namespace diacase

// Short views in registers, longer ones through the kernel's fold; both
// give the hash that src/hash_mix.h defines, over the folded bytes.
extern "C" std::uint64_t diacase_hash(const void* s, std::size_t n, std::uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(s);
  return n <= diacase::internal::kShortLimit ? diacase::HashShort(p, n, seed)
                                             : diacase::HashLong(p, n, seed);
}

extern "C" int memdiacasecmp(const void* s1, const void* s2, std::size_t n) {
  if (n == 0) return 0;
  const auto* a = static_cast<const unsigned char*>(s1);
  const auto* b = static_cast<const unsigned char*>(s2);
  std::size_t i = diacase::internal::TryShortMismatch(a, b, n);
  if (i == diacase::internal::kNoShortPath) i = diacase::internal::Mismatch(a, b, n);
  return i < n ? _diacasemap[a[i]] - _diacasemap[b[i]] : 0;
}
