// search_words.cpp -- the search of the portable kernel, eight positions a
// step in a 64-bit word, and the Two-Way search every kernel falls back on
// (see search_kernels.h).

#include <cstdint>

#include "kernels/kernel.h"
#include "kernels/portable.h"
#include "kernels/search_kernels.h"
#include "kernels/swar.h"

namespace diacase::internal {
namespace search {
namespace {

// The capital of a byte, as _diacasemap has it.
inline unsigned char Capital(unsigned char c) { return _diacasemap[c]; }

// The maximal suffix of needle[0..n) under the folded byte order (kReverse:
// under the reverse order).  Returns the offset before the suffix starts
// (~0 for the whole needle, so that adding 1 gives the start) and its period
// in *period.
template <bool kReverse>
std::size_t MaximalSuffix(const unsigned char* x, std::size_t n, std::size_t* period) {
  std::size_t ip = ~std::size_t{0};  // the suffix starts at ip + 1
  std::size_t jp = 0;                // the candidate suffix starts at jp + 1
  std::size_t k = 1;
  std::size_t p = 1;
  while (jp + k < n) {
    const unsigned char a = Capital(x[ip + k]);
    const unsigned char b = Capital(x[jp + k]);
    if (a == b) {
      if (k == p) {
        jp += p;
        k = 1;
      } else {
        ++k;
      }
    } else if (kReverse ? a < b : a > b) {
      jp += k;
      k = 1;
      p = jp - ip;
    } else {
      ip = jp++;
      k = 1;
      p = 1;
    }
  }
  *period = p;
  return ip;
}

}  // namespace

std::size_t TwoWay(const unsigned char* h, std::size_t m, const unsigned char* needle,
                   std::size_t n, std::size_t start) noexcept {
  if (n > m) return m;
  // The critical factorisation: needle = left (ell bytes) + right.
  std::size_t p_forward = 0;
  std::size_t p_reverse = 0;
  const std::size_t ms_forward = MaximalSuffix<false>(needle, n, &p_forward);
  const std::size_t ms_reverse = MaximalSuffix<true>(needle, n, &p_reverse);
  const bool take_reverse = ms_reverse + 1 > ms_forward + 1;
  const std::size_t ell = (take_reverse ? ms_reverse : ms_forward) + 1;
  std::size_t p = take_reverse ? p_reverse : p_forward;

  // A needle whose left part recurs one period on is periodic: after a
  // match of the right part and a shift by the period, the first n - p
  // bytes are known to match (mem).  Otherwise shift past the larger part.
  std::size_t mem0 = 0;
  if (Mismatch(needle, needle + p, ell) != ell) {
    p = ell > n - ell ? ell : n - ell + 1;  // max(ell - 1, n - ell) + 1
  } else {
    mem0 = n - p;
  }

  std::size_t mem = 0;
  std::size_t pos = start;
  while (pos <= m - n) {
    const unsigned char* w = h + pos;
    std::size_t k = ell > mem ? ell : mem;
    while (k < n && Capital(needle[k]) == Capital(w[k])) ++k;
    if (k < n) {
      pos += k - ell + 1;
      mem = 0;
      continue;
    }
    k = ell;
    while (k > mem && Capital(needle[k - 1]) == Capital(w[k - 1])) --k;
    if (k <= mem) return pos;
    pos += p;
    mem = mem0;
  }
  return m;
}

namespace {

using swar::kHigh;
using swar::kOnes;
using swar::Load8;
using swar::Word;

// 0x80 in each byte of w that equals the byte of `pattern`, exactly (no
// borrow between bytes).
inline Word EqualBytes(Word w, Word pattern) {
  const Word x = w ^ pattern;
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

}  // namespace
}  // namespace search

std::size_t WordSearch(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept {
  using namespace search;  // NOLINT(google-build-using-namespace): this kernel's own helpers
  const ByteClass first = ClassOf(needle[0]);
  const ByteClass last = ClassOf(needle[n - 1]);
  const Word f1 = kOnes * first.upper;
  const Word f2 = kOnes * first.lower;
  const Word l1 = kOnes * last.upper;
  const Word l2 = kOnes * last.lower;
  Candidates candidates(h, m, needle, n);
  const std::size_t positions = m - n + 1;
  std::size_t i = 0;
  for (; i + 8 <= positions; i += 8) {
    const Word a = Load8(h + i);
    const Word b = Load8(h + i + n - 1);
    // Bit 7 of byte k is set where position i + k passes, in memory order.
    Word mask = LittleEndianValue((EqualBytes(a, f1) | EqualBytes(a, f2)) &
                                  (EqualBytes(b, l1) | EqualBytes(b, l2)));
    while (mask != 0) {
      const std::size_t pos = i + FirstBit(mask) / 8;
      if (candidates.Matches(pos)) return pos;
      if (candidates.OverBudget(pos)) return candidates.Rest(pos);
      mask &= mask - 1;
    }
  }
  return candidates.Tail(i, positions);
}

}  // namespace diacase::internal
