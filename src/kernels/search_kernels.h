// search_kernels.h -- what the search kernels share: the needle's folded first and
// last bytes, the check of the candidates a kernel's filter finds, and the
// Two-Way search that takes over when candidates keep almost matching.
//
// Every kernel searches the same way.  Its filter tests many positions at
// once for a first byte that folds like the needle's first byte and a byte
// n - 1 further on that folds like its last byte; each position that passes
// is a candidate, whose middle is compared folded through the front door
// (Mismatch()).  On ordinary text few positions pass and each fails within a
// byte or two, so the search runs at the speed of the filter.
//
// Some inputs make every position a candidate that fails late: a needle
// a^k b a^k in a haystack of a's with a b every so often costs up to k bytes
// a position.  So the check counts the bytes it compares, and once they pass
// a bound linear in the bytes scanned so far (kWorkPerByte a byte, plus a
// slack for the needle), the rest of the haystack goes to the Two-Way search
// below, which compares at most about 2 bytes per haystack byte.  Whatever
// the input, a search compares O(m + n) bytes: at most
// kWorkPerByte * m + 2 * n + kWorkSlack in the checks, then at most 2 * m + n
// in Two-Way.
#ifndef DIACASE_SRC_KERNELS_SEARCH_KERNELS_H
#define DIACASE_SRC_KERNELS_SEARCH_KERNELS_H

#include <cstddef>

#include "diacase.h"
#include "kernels/kernel.h"

namespace diacase::internal::search {

// The two bytes that fold to the capital of a byte: its capital and its
// small letter, or the byte twice when it has no partner.  _diacasemap maps
// each letter of a case pair to the capital and every other byte to itself,
// so these are all the bytes that fold alike (the search tests check it).
struct ByteClass {
  unsigned char upper;
  unsigned char lower;
};

inline ByteClass ClassOf(unsigned char b) { return {_diacasemap[b], _dialowermap[_diacasemap[b]]}; }

inline bool Folds(unsigned char a, unsigned char b) { return _diacasemap[a] == _diacasemap[b]; }

// The Two-Way search of haystack h[start..m) for the n-byte needle, with
// every byte compared folded.  Returns the first match offset (from h), or
// m.  Needs 1 <= n.  Linear in m - start + n, with no memory but a few
// words: the needle is split at its critical factorisation (the larger of
// the two maximal suffixes), the right part is matched left to right and
// the left part right to left, and a periodic needle remembers how much of
// its period already matched.
std::size_t TwoWay(const unsigned char* h, std::size_t m, const unsigned char* needle,
                   std::size_t n, std::size_t start) noexcept;

// Checks a kernel's candidates and decides when to stop trusting the filter.
class Candidates {
 public:
  static constexpr std::size_t kWorkPerByte = 2;
  static constexpr std::size_t kWorkSlack = 256;

  Candidates(const unsigned char* h, std::size_t m, const unsigned char* needle, std::size_t n)
      : h_(h), m_(m), needle_(needle), n_(n), budget_(2 * n + kWorkSlack) {}

  // True when the needle matches at `i`, whose first and last bytes the
  // filter found to fold like the needle's.
  DIACASE_ALWAYS_INLINE bool Matches(std::size_t i) {
    if (n_ <= 2) return true;
    const std::size_t k = Mismatch(h_ + i + 1, needle_ + 1, n_ - 2);
    work_ += k + 1;
    return k == n_ - 2;
  }

  // True when the checks up to candidate `i` cost more than the bound: the
  // caller then returns Rest(i).
  [[nodiscard]] DIACASE_ALWAYS_INLINE bool OverBudget(std::size_t i) const {
    return work_ > kWorkPerByte * i + budget_;
  }

  // The search of the positions after `i` by Two-Way.
  [[nodiscard]] std::size_t Rest(std::size_t i) const { return TwoWay(h_, m_, needle_, n_, i + 1); }

  // The plain check of positions [from, to), for the few a block filter
  // cannot cover at the end of the haystack.
  std::size_t Tail(std::size_t from, std::size_t to) {
    const unsigned char* last = needle_ + n_ - 1;
    for (std::size_t i = from; i < to; ++i) {
      if (!Folds(h_[i], needle_[0]) || !Folds(h_[i + n_ - 1], *last)) continue;
      if (Matches(i)) return i;
      if (OverBudget(i)) return Rest(i);
    }
    return m_;
  }

 private:
  const unsigned char* h_;
  std::size_t m_;
  const unsigned char* needle_;
  std::size_t n_;
  std::size_t budget_;
  std::size_t work_ = 0;
};

// The front door: the first offset i <= m - n at which h[i..i+n) folds like
// needle[0..n), or m.  Needs 1 <= n <= m.
inline std::size_t Find(const unsigned char* h, std::size_t m, const unsigned char* needle,
                        std::size_t n) noexcept {
  return CurrentKernel().search(h, m, needle, n);
}

}  // namespace diacase::internal::search

namespace diacase::internal {

// The search functions of the kernels (Kernel::search), each in its own
// file (kernels/search_*.cpp); the kernel tables point at them.
std::size_t WordSearch(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept;
#if DIACASE_X86_KERNELS
std::size_t Sse2Search(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept;
std::size_t Avx2Search(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept;
#endif
#if DIACASE_NEON_KERNEL
std::size_t NeonSearch(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept;
#endif

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_SEARCH_KERNELS_H
