// search_avx2.cpp -- the search of the AVX2 kernel: 64 positions a step,
// each tested for a first byte and a last byte that fold like the needle's
// (two compares each), then the candidates checked (see search_kernels.h).  Runs
// only after dispatch.cpp has found AVX2.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <immintrin.h>

#include <cstdint>

#include "kernels/search_kernels.h"

// DIACASE_X86_KERNELS implies a GCC-compatible compiler (kernel.h).
#define DIACASE_AVX2 __attribute__((target("avx2")))
#define DIACASE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace diacase::internal {
namespace {

DIACASE_AVX2_INLINE __m256i Load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

DIACASE_AVX2_INLINE __m256i Splat(unsigned char b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}

// The needle's first and last byte classes, in registers.
struct Filter {
  __m256i f1;
  __m256i f2;
  __m256i l1;
  __m256i l2;
  std::size_t last;  // n - 1
};

// One bit per position p[0..32) that passes the filter.
DIACASE_AVX2_INLINE std::uint64_t Passing(const Filter& f, const unsigned char* p) {
  const __m256i a = Load32(p);
  const __m256i b = Load32(p + f.last);
  const __m256i in_first = _mm256_or_si256(_mm256_cmpeq_epi8(a, f.f1), _mm256_cmpeq_epi8(a, f.f2));
  const __m256i in_last = _mm256_or_si256(_mm256_cmpeq_epi8(b, f.l1), _mm256_cmpeq_epi8(b, f.l2));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(in_first, in_last)));
}

}  // namespace

DIACASE_AVX2 std::size_t Avx2Search(const unsigned char* h, std::size_t m,
                                    const unsigned char* needle, std::size_t n) noexcept {
  const search::ByteClass first = search::ClassOf(needle[0]);
  const search::ByteClass last = search::ClassOf(needle[n - 1]);
  const Filter filter{Splat(first.upper), Splat(first.lower), Splat(last.upper), Splat(last.lower),
                      n - 1};
  search::Candidates candidates(h, m, needle, n);
  const std::size_t positions = m - n + 1;
  std::size_t i = 0;
  for (; i + 64 <= positions; i += 64) {
    std::uint64_t mask = Passing(filter, h + i) | Passing(filter, h + i + 32) << 32;
    while (mask != 0) {
      const std::size_t pos = i + FirstBit(mask);
      if (candidates.Matches(pos)) return pos;
      if (candidates.OverBudget(pos)) return candidates.Rest(pos);
      mask &= mask - 1;
    }
  }
  if (i + 32 <= positions) {
    std::uint64_t mask = Passing(filter, h + i);
    while (mask != 0) {
      const std::size_t pos = i + FirstBit(mask);
      if (candidates.Matches(pos)) return pos;
      if (candidates.OverBudget(pos)) return candidates.Rest(pos);
      mask &= mask - 1;
    }
    i += 32;
  }
  return candidates.Tail(i, positions);
}

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
