// sse2_short.h -- SSE2 code for ranges of up to kShortMismatchMax (64) bytes,
// inline so that any x86-64 code may use it (SSE2 is part of the x86-64
// baseline): the short path of the front door (kernel.h) when an x86
// vector kernel is active, and the helpers the SSE2 kernel shares.
//
// A range is covered by a few loads that overlap inside it, chosen by its
// length alone: four blocks of 16 bytes (32-64 bytes), two (16-31), two
// pieces of 8 or of 4 bytes (4-15).  ASCII case is settled in the register;
// the lanes that still differ are gathered into one mask with a bit per
// byte of the range, and only those go through the table.
#ifndef DIACASE_SRC_KERNELS_SSE2_SHORT_H
#define DIACASE_SRC_KERNELS_SSE2_SHORT_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "kernels/portable.h"

namespace diacase::internal::sse2 {

constexpr std::size_t kWidth = 16;

// ShortMismatch() takes ranges up to this length.
constexpr std::size_t kShortMismatchMax = 64;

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

// 0xFF in lane i where lanes i of x and y are equal or the two cases of one
// ASCII letter.  x | 0x20 is a-z exactly where x is an ASCII letter (then it
// lands in 0x80..0x99 after adding 0x80 - 'a', below -102 as a signed
// byte); there y may differ from x in bit 0x20 only, elsewhere not at all.
inline __m128i AsciiSame(__m128i x, __m128i y) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i lx = _mm_or_si128(x, case_bit);
  const __m128i letter =
      _mm_cmpgt_epi8(_mm_set1_epi8(-102), _mm_add_epi8(lx, _mm_set1_epi8(0x80 - 'a')));
  const __m128i allowed = _mm_and_si128(letter, case_bit);
  return _mm_cmpeq_epi8(_mm_andnot_si128(allowed, _mm_xor_si128(x, y)), _mm_setzero_si128());
}

// Bit i set where lanes i of x and y differ other than as the two cases of
// an ASCII letter: real differences, and upper-half bytes that may still be
// a case pair.
inline unsigned AsciiDifferences(__m128i x, __m128i y) {
  return static_cast<unsigned>(_mm_movemask_epi8(AsciiSame(x, y))) ^ 0xFFFFU;
}

// The same, from the result of AsciiSame().
inline unsigned AsciiDifferences(__m128i same) {
  return static_cast<unsigned>(_mm_movemask_epi8(same)) ^ 0xFFFFU;
}

// The first position set in `m` (bit i for byte i) whose bytes fold
// differently through the table, or `none`.
inline std::size_t Settle(const unsigned char* a, const unsigned char* b, std::uint64_t m,
                          std::size_t none) {
  for (; m != 0; m &= m - 1) {
    const std::size_t i = FirstBit(m);
    if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
  }
  return none;
}

// The first lane of the 16-byte blocks at a and b that folds differently,
// or 16.
inline std::size_t BlockMismatch(const unsigned char* a, const unsigned char* b) {
  const __m128i x = Load(a);
  const __m128i y = Load(b);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF) return kWidth;
  return Settle(a, b, AsciiDifferences(x, y), kWidth);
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

// AsciiSame() over the blocks at offset `at` of both ranges.
inline __m128i BlockAsciiSame(const unsigned char* a, const unsigned char* b, std::size_t at) {
  return AsciiSame(Load(a + at), Load(b + at));
}

// The first index below n (n <= 64) at which a and b fold differently, or
// n.  Blocks that overlap put the same bit into the mask twice, which is
// harmless: their bytes are the same.
DIACASE_ALWAYS_INLINE std::size_t ShortMismatch(const unsigned char* a, const unsigned char* b,
                                                std::size_t n) {
  std::uint64_t m = 0;
  if (n >= 2 * kWidth) {
    // Ranges that match throughout (equal, or differing in ASCII case only)
    // are settled with one test of the four blocks.
    const std::size_t t = n - 2 * kWidth;
    const __m128i s0 = BlockAsciiSame(a, b, 0);
    const __m128i s1 = BlockAsciiSame(a, b, kWidth);
    const __m128i s2 = BlockAsciiSame(a, b, t);
    const __m128i s3 = BlockAsciiSame(a, b, t + kWidth);
    const __m128i all = _mm_and_si128(_mm_and_si128(s0, s1), _mm_and_si128(s2, s3));
    if (_mm_movemask_epi8(all) == 0xFFFF) return n;
    const std::uint64_t head = AsciiDifferences(s0) | std::uint64_t{AsciiDifferences(s1)} << 16;
    const std::uint64_t tail = AsciiDifferences(s2) | std::uint64_t{AsciiDifferences(s3)} << 16;
    m = head | tail << t;
  } else if (n >= kWidth) {
    const std::size_t t = n - kWidth;
    const __m128i s0 = BlockAsciiSame(a, b, 0);
    const __m128i s1 = BlockAsciiSame(a, b, t);
    if (_mm_movemask_epi8(_mm_and_si128(s0, s1)) == 0xFFFF) return n;
    m = AsciiDifferences(s0) | std::uint64_t{AsciiDifferences(s1)} << t;
  } else if (n >= 4) {
    const std::size_t w = n >= 8 ? 8 : 4;
    const unsigned d = AsciiDifferences(LoadPieces(a, n, w), LoadPieces(b, n, w));
    if (d == 0) return n;
    // Bits [0, w) stand for bytes [0, w), bits [w, 2w) for bytes [n - w, n).
    const unsigned piece = (1U << w) - 1;
    m = static_cast<std::uint64_t>(d & piece) | static_cast<std::uint64_t>((d >> w) & piece)
                                                    << (n - w);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
    }
    return n;
  }
  return Settle(a, b, m, n);
}

}  // namespace diacase::internal::sse2

#endif  // DIACASE_SRC_KERNELS_SSE2_SHORT_H
