// sse2_short.h -- SSE2 helpers for ranges of up to two vectors, inline so
// that any x86-64 code may use them (SSE2 is part of the x86-64 baseline).
//
// Short ranges are the common case for names and keys, and the time of a
// call into a kernel matters there; so the length-aware functions settle
// ranges below 32 bytes with these directly, and the kernels share them.
#ifndef DIACASE_SRC_KERNELS_SSE2_SHORT_H
#define DIACASE_SRC_KERNELS_SSE2_SHORT_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"

namespace diacase::internal::sse2 {

constexpr std::size_t kWidth = 16;

inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// a-z to A-Z; every other byte, the upper half included, unchanged (bytes
// >= 0x80 are negative to the signed compares).
inline __m128i FoldAscii(__m128i x) {
  const __m128i ge_a = _mm_cmpgt_epi8(x, _mm_set1_epi8('a' - 1));
  const __m128i le_z = _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), x);
  const __m128i small = _mm_and_si128(_mm_and_si128(ge_a, le_z), _mm_set1_epi8(0x20));
  return _mm_sub_epi8(x, small);
}

// Bit i set where lane i of x and y differ after the ASCII fold: real
// differences, and upper-half letters that may still be a case pair.
inline unsigned AsciiDifferences(__m128i x, __m128i y) {
  const __m128i eq = _mm_cmpeq_epi8(FoldAscii(x), FoldAscii(y));
  return static_cast<unsigned>(_mm_movemask_epi8(eq)) ^ 0xFFFFU;
}

inline bool AllEqual(__m128i x, __m128i y) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
}

inline std::size_t FirstBit(unsigned m) { return static_cast<std::size_t>(__builtin_ctz(m)); }

// The first lane set in `m` (bit j for byte `base` + j) whose bytes fold
// differently through the table, or `none`.
inline std::size_t Settle(const unsigned char* a, const unsigned char* b, unsigned m,
                          std::size_t base, std::size_t none) {
  for (; m != 0; m &= m - 1) {
    const std::size_t i = base + FirstBit(m);
    if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
  }
  return none;
}

// The first lane of the 16-byte blocks at a and b that folds differently,
// or 16.
inline std::size_t BlockMismatch(const unsigned char* a, const unsigned char* b) {
  const __m128i x = Load(a);
  const __m128i y = Load(b);
  if (AllEqual(x, y)) return kWidth;
  return Settle(a, b, AsciiDifferences(x, y), 0, kWidth);
}

// p[0..w) in the low w bytes and p[n-w..n) in the next w (w = 4 or 8),
// zeros above; for ranges of 4 to 15 bytes.
inline __m128i LoadPieces(const unsigned char* p, std::size_t n, std::size_t w) {
  if (w == 8) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
  }
  std::int32_t head = 0;
  std::int32_t tail = 0;
  std::memcpy(&head, p, 4);
  std::memcpy(&tail, p + n - 4, 4);
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail));
}

// The mismatch search for n < 32, with every load inside the ranges: two
// blocks (16 <= n < 32) or two pieces of 8 or 4 bytes that overlap.
inline std::size_t ShortMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) {
  if (n >= kWidth) {
    const std::size_t k = BlockMismatch(a, b);
    if (k < kWidth || n == kWidth) return k < kWidth ? k : n;
    const std::size_t tail = n - kWidth;
    const std::size_t j = BlockMismatch(a + tail, b + tail);
    return j < kWidth ? tail + j : n;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
    }
    return n;
  }
  const std::size_t w = n >= 8 ? 8 : 4;
  const __m128i x = LoadPieces(a, n, w);
  const __m128i y = LoadPieces(b, n, w);
  if (AllEqual(x, y)) return n;
  // Bits [0, w) stand for bytes [0, w), bits [w, 2w) for bytes [n - w, n).
  const unsigned m = AsciiDifferences(x, y);
  const unsigned piece = (1U << w) - 1;
  const std::size_t k = Settle(a, b, m & piece, 0, n);
  return k < n ? k : Settle(a, b, (m >> w) & piece, n - w, n);
}

}  // namespace diacase::internal::sse2

#endif  // DIACASE_SRC_KERNELS_SSE2_SHORT_H
