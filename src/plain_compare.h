// plain_compare.h -- the C comparisons written exactly as their definitions
// read, one byte at a time, with nothing tuned: what the tests and the
// fuzzers hold the library's loops against, and the baseline the
// benchmarks measure it by.  One header, so that all three hold the library
// to the same definition.
#ifndef DIACASE_SRC_PLAIN_COMPARE_H
#define DIACASE_SRC_PLAIN_COMPARE_H

#include <cstddef>

#include "diacase.h"

namespace diacase_reference {

// One position of the C comparisons, by the definition: fold both bytes;
// the comparison stops where they differ (their difference is the result)
// or where the first string ends (0).  Returns true where it stops, with
// the result in *result.
inline bool StopsAt(char c1, char c2, int* result) {
  const auto a = static_cast<unsigned char>(c1);
  const auto b = static_cast<unsigned char>(c2);
  *result = _diacasemap[a] - _diacasemap[b];
  return *result != 0 || a == 0;
}

// strdiacasecmp() as defined: position after position until one stops.
inline int Compare(const char* s1, const char* s2) {
  int result = 0;
  for (std::size_t i = 0; !StopsAt(s1[i], s2[i], &result); ++i) {
  }
  return result;
}

// strndiacasecmp() as defined: the same over at most n positions (none
// when n <= 0), 0 when none of them stops.
inline int CompareN(const char* s1, const char* s2, int n) {
  int result = 0;
  for (int i = 0; i < n; ++i) {
    if (StopsAt(s1[i], s2[i], &result)) return result;
  }
  return 0;
}

// memdiacasecmp() as defined: n bytes, 0x00 an ordinary byte.
inline int MemCompare(const void* s1, const void* s2, std::size_t n) {
  const auto* a = static_cast<const unsigned char*>(s1);
  const auto* b = static_cast<const unsigned char*>(s2);
  for (std::size_t i = 0; i < n; ++i) {
    const int d = _diacasemap[a[i]] - _diacasemap[b[i]];
    if (d != 0) return d;
  }
  return 0;
}

}  // namespace diacase_reference

#endif  // DIACASE_SRC_PLAIN_COMPARE_H
