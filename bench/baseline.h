// baseline.h -- the comparison written exactly as its definition reads, one
// step at a time: the yardstick the benchmarks measure diacase against.
#ifndef DIACASE_BENCH_BASELINE_H
#define DIACASE_BENCH_BASELINE_H

#include "diacase.h"

namespace diacase_bench {

// Fold both bytes, return their difference if they differ, stop at the end
// of the first string, go on.
__attribute__((noinline)) inline int BaselineCompare(const char* s1, const char* s2) {
  for (int i = 0;; ++i) {
    const auto a = static_cast<unsigned char>(s1[i]);
    const auto b = static_cast<unsigned char>(s2[i]);
    const int fa = _diacasemap[a];
    const int fb = _diacasemap[b];
    if (fa != fb) return fa - fb;
    if (a == 0) return 0;
  }
}

}  // namespace diacase_bench

#endif  // DIACASE_BENCH_BASELINE_H
