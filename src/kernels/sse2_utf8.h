// sse2_utf8.h -- the UTF-8 step of utf8_latin.h with SSE2, sixteen bytes a
// window: the step of the SSE2 kernel, and the short ranges and the first
// window of the AVX2 kernel.  Inline, so that both kernel files share it.
//
// Ranges of 16 bytes or more are covered by windows of 16, the last one
// overlapping the one before; shorter ones by two overlapping pieces of 8
// or of 4 bytes, as the byte short path loads them.  Every load lies inside
// the ranges.  The rule of a byte depends only on it, its partner and the
// byte before it, so a byte covered twice gives the same answer twice.
#ifndef DIACASE_SRC_KERNELS_SSE2_UTF8_H
#define DIACASE_SRC_KERNELS_SSE2_UTF8_H

#include <emmintrin.h>

#include <cstddef>

#include "kernels/portable.h"
#include "kernels/sse2_short.h"
#include "kernels/utf8_latin.h"

namespace diacase::internal::sse2 {

// 0xFF in each lane where Utf8Stops(x, y, prev) holds (utf8_latin.h).
inline __m128i Utf8Stops(__m128i x, __m128i y, __m128i prev) {
  const __m128i d = _mm_xor_si128(x, y);
  const __m128i equal = _mm_cmpeq_epi8(d, _mm_setzero_si128());
  const __m128i other_case = _mm_cmpeq_epi8(d, _mm_set1_epi8(0x20));
  const __m128i small = _mm_or_si128(x, _mm_set1_epi8(0x20));
  // a-z: small - 'a' <= 25, unsigned.
  const __m128i da = _mm_sub_epi8(small, _mm_set1_epi8('a'));
  const __m128i ascii_letter = _mm_cmpeq_epi8(_mm_min_epu8(da, _mm_set1_epi8(25)), da);
  // After C3: small - 0xA0 <= 0x1C, but not 0xB0 (ð) or 0xB7 (÷).
  const __m128i dl = _mm_sub_epi8(small, _mm_set1_epi8(static_cast<char>(0xA0)));
  const __m128i latin_range = _mm_cmpeq_epi8(_mm_min_epu8(dl, _mm_set1_epi8(0x1C)), dl);
  const __m128i no_capital =
      _mm_or_si128(_mm_cmpeq_epi8(small, _mm_set1_epi8(static_cast<char>(0xB0))),
                   _mm_cmpeq_epi8(small, _mm_set1_epi8(static_cast<char>(0xB7))));
  const __m128i after_c3 = _mm_cmpeq_epi8(prev, _mm_set1_epi8(static_cast<char>(0xC3)));
  const __m128i latin_letter = _mm_andnot_si128(no_capital, _mm_and_si128(latin_range, after_c3));
  const __m128i agree =
      _mm_or_si128(equal, _mm_and_si128(other_case, _mm_or_si128(ascii_letter, latin_letter)));
  // Lead bytes (>= C0) other than C2 and C3.
  const __m128i lead = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(0xC0))), x);
  const __m128i c2_c3 = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))),
                                       _mm_set1_epi8(static_cast<char>(0xC2)));
  const __m128i other_lead = _mm_andnot_si128(c2_c3, lead);
  return _mm_or_si128(_mm_andnot_si128(agree, _mm_set1_epi8(-1)), other_lead);
}

// The bytes before each lane of v: v moved up a lane, `before` in lane 0.
inline __m128i PreviousBytes(__m128i v, unsigned char before) {
  return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(before));
}

// Bit k set where byte at + k of the ranges stops a run (16 bytes from at;
// a[at - 1] readable when at > 0).
inline unsigned WindowStops(const unsigned char* a, const unsigned char* b, std::size_t at,
                            unsigned char before) {
  const __m128i x = Load(a + at);
  const __m128i prev = at == 0 ? PreviousBytes(x, before) : Load(a + at - 1);
  return static_cast<unsigned>(_mm_movemask_epi8(Utf8Stops(x, Load(b + at), prev)));
}

// utf8_latin::WordAgree for n < 16: two pieces of w = 8 or 4 bytes, a[0..w)
// and a[n-w..n), in the low 2w lanes.  The lane of the second piece's first
// byte sees the wrong byte before it and is left out: the first piece
// covers that byte.
inline std::size_t ShortUtf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                                  unsigned char before) {
  if (n < 4) return utf8_latin::ByteAgree(a, b, n, before);
  const std::size_t w = n >= 8 ? 8 : 4;
  const __m128i x = LoadPieces(a, n, w);
  const __m128i y = LoadPieces(b, n, w);
  const auto m =
      static_cast<unsigned>(_mm_movemask_epi8(Utf8Stops(x, y, PreviousBytes(x, before))));
  const unsigned head = m & ((1U << w) - 1U);
  if (head != 0) return FirstBit(head);
  // Bits w + 1 .. 2w - 1: bytes n - w + 1 .. n - 1.
  const unsigned tail = (m >> (w + 1)) & ((1U << (w - 1)) - 1U);
  return tail != 0 ? n - w + 1 + FirstBit(tail) : n;
}

// utf8_latin::WordAgree with SSE2: the first i < n at which the texts stop
// agreeing, or n.  Reads a[0..n) and b[0..n) only; a[-1] is `before`.
inline std::size_t Utf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                             unsigned char before) {
  if (n < kWidth) return ShortUtf8Agree(a, b, n, before);
  std::size_t at = 0;
  for (; at + kWidth <= n; at += kWidth) {
    const unsigned m = WindowStops(a, b, at, before);
    if (m != 0) return at + FirstBit(m);
  }
  if (at == n) return n;
  const std::size_t tail = n - kWidth;  // > 0: n is not a multiple of 16
  const unsigned m = WindowStops(a, b, tail, before);
  return m != 0 ? tail + FirstBit(m) : n;
}

}  // namespace diacase::internal::sse2

#endif  // DIACASE_SRC_KERNELS_SSE2_UTF8_H
