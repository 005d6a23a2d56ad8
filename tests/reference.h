// reference.h -- the comparisons written the plainest way, one step at a time,
// for differential tests of the library's tuned loops.
#ifndef DIACASE_TESTS_REFERENCE_H
#define DIACASE_TESTS_REFERENCE_H

#include <climits>
#include <cstddef>

#include "diacase.h"

namespace diacase_test {

inline int ReferenceCompareN(const char* s1, const char* s2, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned char a = static_cast<unsigned char>(s1[i]);
    const unsigned char b = static_cast<unsigned char>(s2[i]);
    const int fa = _diacasemap[a];
    const int fb = _diacasemap[b];
    if (fa != fb) return fa - fb;
    if (a == 0) return 0;
  }
  return 0;
}

// memdiacasecmp(): n bytes, 0x00 an ordinary byte.
inline int ReferenceMemCompare(const void* s1, const void* s2, std::size_t n) {
  const auto* a = static_cast<const unsigned char*>(s1);
  const auto* b = static_cast<const unsigned char*>(s2);
  for (std::size_t i = 0; i < n; ++i) {
    const int d = _diacasemap[a[i]] - _diacasemap[b[i]];
    if (d != 0) return d;
  }
  return 0;
}

// The unbounded form is the counted one with a count no test string reaches.
inline int ReferenceCompare(const char* s1, const char* s2) {
  return ReferenceCompareN(s1, s2, INT_MAX);
}

}  // namespace diacase_test

#endif  // DIACASE_TESTS_REFERENCE_H
