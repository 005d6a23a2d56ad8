// search_sse2.cpp -- the search of the SSE2 kernel: 32 positions a step,
// each tested for a first byte and a last byte that fold like the needle's
// (two compares each), then the candidates checked (see search_kernels.h).

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <emmintrin.h>

#include <cstdint>

#include "kernels/search_kernels.h"

namespace diacase::internal {
namespace {

inline __m128i Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }

}  // namespace

std::size_t Sse2Search(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept {
  const search::ByteClass first = search::ClassOf(needle[0]);
  const search::ByteClass last = search::ClassOf(needle[n - 1]);
  const __m128i f1 = Splat(first.upper);
  const __m128i f2 = Splat(first.lower);
  const __m128i l1 = Splat(last.upper);
  const __m128i l2 = Splat(last.lower);
  const auto passing = [&](const unsigned char* p) {
    const __m128i a = Load16(p);
    const __m128i b = Load16(p + n - 1);
    const __m128i in_first = _mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2));
    const __m128i in_last = _mm_or_si128(_mm_cmpeq_epi8(b, l1), _mm_cmpeq_epi8(b, l2));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(in_first, in_last)));
  };
  search::Candidates candidates(h, m, needle, n);
  const std::size_t positions = m - n + 1;
  std::size_t i = 0;
  for (; i + 32 <= positions; i += 32) {
    std::uint64_t mask = passing(h + i) | std::uint64_t{passing(h + i + 16)} << 16;
    while (mask != 0) {
      const std::size_t pos = i + FirstBit(mask);
      if (candidates.Matches(pos)) return pos;
      if (candidates.OverBudget(pos)) return candidates.Rest(pos);
      mask &= mask - 1;
    }
  }
  return candidates.Tail(i, positions);
}

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
