// sse2.cpp -- the x86-64 baseline kernel: 16 bytes at a time with SSE2.
//
// Equal blocks are skipped after one compare.  ASCII case is folded in the
// register.  SSE2 has no byte shuffle to look up the scattered upper-half
// capitals, so lanes that still differ after the ASCII fold are settled
// through the table one lane at a time.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <emmintrin.h>

#include "kernels/swar.h"

namespace diacase::internal {
namespace {

constexpr std::size_t kWidth = 16;

inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// a-z to A-Z; every other byte, the upper half included, unchanged.
inline __m128i FoldAscii(__m128i x) {
  const __m128i ge_a = _mm_cmpgt_epi8(x, _mm_set1_epi8('a' - 1));
  const __m128i le_z = _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), x);
  const __m128i small = _mm_and_si128(_mm_and_si128(ge_a, le_z), _mm_set1_epi8(0x20));
  return _mm_sub_epi8(x, small);
}

inline unsigned Mask(__m128i eq) { return static_cast<unsigned>(_mm_movemask_epi8(eq)) ^ 0xFFFFU; }

// The first lane of a 16-byte block that folds differently, or 16.
inline std::size_t BlockMismatch(const unsigned char* a, const unsigned char* b) {
  const __m128i x = Load(a);
  const __m128i y = Load(b);
  if (Mask(_mm_cmpeq_epi8(x, y)) == 0) return kWidth;
  // Lanes that differ after the ASCII fold are either a real difference or
  // an upper-half pair; the table tells, in address order.
  for (unsigned m = Mask(_mm_cmpeq_epi8(FoldAscii(x), FoldAscii(y))); m != 0; m &= m - 1) {
    const auto lane = static_cast<std::size_t>(__builtin_ctz(m));
    if (_diacasemap[a[lane]] != _diacasemap[b[lane]]) return lane;
  }
  return kWidth;
}

std::size_t Sse2Mismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  if (n < kWidth) return swar::ShortMismatch(a, b, n);
  std::size_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    const std::size_t k = BlockMismatch(a + i, b + i);
    if (k < kWidth) return i + k;
  }
  if (i == n) return n;
  // The last block overlaps bytes already found equal.
  const std::size_t tail = n - kWidth;
  const std::size_t k = BlockMismatch(a + tail, b + tail);
  return k < kWidth ? tail + k : n;
}

inline void FoldBlock(const unsigned char* in, unsigned char* out) {
  const __m128i x = Load(in);
  if (_mm_movemask_epi8(x) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), FoldAscii(x));
    return;
  }
  for (std::size_t j = 0; j < kWidth; ++j) out[j] = _diacasemap[in[j]];
}

void Sse2Fold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n < kWidth) {
    for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
    return;
  }
  std::size_t i = 0;
  for (; i + kWidth <= n; i += kWidth) FoldBlock(in + i, out + i);
  // Folding is idempotent, so an overlapping last block is harmless even
  // when `in` and `out` are the same.
  if (i != n) FoldBlock(in + n - kWidth, out + n - kWidth);
}

}  // namespace

const Kernel kSse2Kernel = {"sse2", Sse2Mismatch, Sse2Fold};

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
