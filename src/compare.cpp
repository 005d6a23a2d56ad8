// compare.cpp -- the length-aware comparisons: compare(), equal(),
// starts_with() and ends_with() of diacase.hpp, memdiacasecmp() of
// diacase.h.  (The NUL-terminated C comparisons are in strdicasecmp.cpp,
// the folds in fold.cpp, the hash in hash.cpp.)
//
// Each is written once here, on the front door of src/kernels/kernel.h:
// short ranges are settled inline by the active kernel's short path, longer
// ones by the kernel itself, so every function runs at the speed of the best
// kernel the CPU has and this file knows no instruction set.

#include <algorithm>
#include <cstdint>

#include "diacase.h"
#include "diacase.hpp"
#include "kernels/kernel.h"
#include "kernels/portable.h"

namespace diacase {
namespace {

using internal::Bytes;
using internal::Mismatch;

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

}  // namespace diacase

extern "C" int memdiacasecmp(const void* s1, const void* s2, std::size_t n) {
  if (n == 0) return 0;
  const auto* a = static_cast<const unsigned char*>(s1);
  const auto* b = static_cast<const unsigned char*>(s2);
  std::size_t i = diacase::internal::TryShortMismatch(a, b, n);
  if (i == diacase::internal::kNoShortPath) i = diacase::internal::Mismatch(a, b, n);
  return i < n ? _diacasemap[a[i]] - _diacasemap[b[i]] : 0;
}
