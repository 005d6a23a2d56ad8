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
#include <cstdint>

#include "kernels/portable.h"
#include "kernels/sse2_short.h"
#include "kernels/utf8_latin.h"

namespace diacase::internal::sse2 {

// The constants of the rule, as 16-byte rows in memory.
struct alignas(16) Utf8Row {
  unsigned char bytes[16];
};

constexpr Utf8Row Utf8Splat(unsigned v) {
  Utf8Row r{};
  for (unsigned char& c : r.bytes) c = static_cast<unsigned char>(v);
  return r;
}

// The rule works on the capital form cap = x & ~0x20 of each byte:
// an ASCII letter has cap + 0x3F in 0x80..0x99 (below -102 as a signed
// byte), a trail byte of U+00C0-U+00FC has cap in 0x80..0x9C (below -99),
// and cap 0x90 and 0x97 are ð and ÷, which have no capital.
struct Utf8Constants {
  Utf8Row case_bit = Utf8Splat(0x20);
  Utf8Row ascii_shift = Utf8Splat(0x3F);
  Utf8Row ascii_last = Utf8Splat(0x9A);  // -102
  Utf8Row latin_last = Utf8Splat(0x9D);  // -99
  Utf8Row eth = Utf8Splat(0x90);
  Utf8Row divide = Utf8Splat(0x97);
  Utf8Row c3 = Utf8Splat(0xC3);
  Utf8Row one = Utf8Splat(0x01);
};
inline constexpr Utf8Constants kUtf8Constants{};

// The rule of utf8_latin::Utf8Stops on 16 lanes, its constants in
// registers.
class Utf8Rule {
 public:
  Utf8Rule() {
    // The table's address passes through an empty asm, so that the
    // compiler loads the constants instead of building each one from an
    // immediate (three instructions apiece, more than the loads).
    const Utf8Constants* c = &kUtf8Constants;
    __asm__("" : "+r"(c));
    case_bit_ = LoadRow(c->case_bit);
    ascii_shift_ = LoadRow(c->ascii_shift);
    ascii_last_ = LoadRow(c->ascii_last);
    latin_last_ = LoadRow(c->latin_last);
    eth_ = LoadRow(c->eth);
    divide_ = LoadRow(c->divide);
    c3_ = LoadRow(c->c3);
    one_ = LoadRow(c->one);
  }

  // Bit k set where lane k stops a run: x and y the bytes of both texts,
  // prev the bytes of the first text before x.
  [[nodiscard]] unsigned Stops(__m128i x, __m128i y, __m128i prev) const {
    const __m128i d = _mm_xor_si128(x, y);
    const __m128i cap = _mm_andnot_si128(case_bit_, x);
    const __m128i equal = _mm_cmpeq_epi8(d, _mm_setzero_si128());
    const __m128i other_case = _mm_cmpeq_epi8(d, case_bit_);
    const __m128i ascii_letter = _mm_cmpgt_epi8(ascii_last_, _mm_add_epi8(cap, ascii_shift_));
    const __m128i latin_range = _mm_cmpgt_epi8(latin_last_, cap);
    const __m128i no_capital =
        _mm_or_si128(_mm_cmpeq_epi8(cap, eth_), _mm_cmpeq_epi8(cap, divide_));
    const __m128i after_c3 = _mm_cmpeq_epi8(prev, c3_);
    const __m128i latin_letter = _mm_andnot_si128(no_capital, _mm_and_si128(latin_range, after_c3));
    const __m128i agree =
        _mm_or_si128(equal, _mm_and_si128(other_case, _mm_or_si128(ascii_letter, latin_letter)));
    // A lead byte (bits 7 and 6 set: the top bit of x & x << 1) other than
    // C2 and C3 (x | 1 == C3).  Only the top bit of each lane counts.
    const __m128i lead = _mm_and_si128(x, _mm_slli_epi16(x, 1));
    const __m128i c2_c3 = _mm_cmpeq_epi8(_mm_or_si128(x, one_), c3_);
    const __m128i ok = _mm_andnot_si128(_mm_andnot_si128(c2_c3, lead), agree);
    return static_cast<unsigned>(_mm_movemask_epi8(ok)) ^ 0xFFFFU;
  }

 private:
  static __m128i LoadRow(const Utf8Row& row) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row.bytes));
  }

  __m128i case_bit_, ascii_shift_, ascii_last_, latin_last_, eth_, divide_, c3_, one_;
};

// The bytes before each lane of v: v moved up a lane, `before` in lane 0.
inline __m128i PreviousBytes(__m128i v, unsigned char before) {
  return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(before));
}

// Bit k set where byte at + k of the ranges stops a run (16 bytes from at;
// a[at - 1] readable when at > 0).
inline unsigned WindowStops(const Utf8Rule& rule, const unsigned char* a, const unsigned char* b,
                            std::size_t at, unsigned char before) {
  const __m128i x = Load(a + at);
  const __m128i prev = at == 0 ? PreviousBytes(x, before) : Load(a + at - 1);
  return rule.Stops(x, Load(b + at), prev);
}

// ShortUtf8Agree() takes ranges up to this length.
constexpr std::size_t kShortUtf8AgreeMax = 2 * kWidth;

// utf8_latin::WordAgree for n <= 32, with no branch on the bytes: names.
// From 16 bytes, the window at 0 and the one that ends at n, whose bytes
// in common give the same bit twice.  Below, two pieces of w = 8 or 4
// bytes, a[0..w) and a[n-w..n), in the low 2w lanes; the lane of the second
// piece's first byte sees the wrong byte before it and is left out, as the
// first piece covers that byte.
DIACASE_ALWAYS_INLINE std::size_t ShortUtf8Agree(const unsigned char* a, const unsigned char* b,
                                                 std::size_t n, unsigned char before) {
  const Utf8Rule rule;
  if (n >= kWidth) {
    const __m128i x0 = Load(a);
    const __m128i x1 = Load(a + n - kWidth);
    const unsigned char before1 = n > kWidth ? a[n - kWidth - 1] : before;
    const std::uint64_t m0 = rule.Stops(x0, Load(b), PreviousBytes(x0, before));
    const std::uint64_t m1 = rule.Stops(x1, Load(b + n - kWidth), PreviousBytes(x1, before1));
    // Bit n stands for "none": the answer is the lowest bit set.
    return FirstBit(m0 | m1 << (n - kWidth) | std::uint64_t{1} << n);
  }
  if (n < 4) return utf8_latin::ByteAgree(a, b, n, before);
  const std::size_t w = n >= 8 ? 8 : 4;
  const __m128i x = LoadPieces(a, n, w);
  const __m128i y = LoadPieces(b, n, w);
  const unsigned m = rule.Stops(x, y, PreviousBytes(x, before));
  const unsigned head = m & ((1U << w) - 1U);
  // Bits w + 1 .. 2w - 1: bytes n - w + 1 .. n - 1.
  const unsigned tail = (m >> (w + 1)) & ((1U << (w - 1)) - 1U);
  return FirstBit(head | tail << (n - w + 1) | 1U << n);
}

}  // namespace diacase::internal::sse2

namespace diacase::internal {

// The SSE2 kernel's UTF-8 step (Kernel::utf8_agree), which the AVX2 kernel
// also takes for ranges shorter than two of its windows:
// utf8_latin::WordAgree with SSE2, the first i < n at which the texts stop
// agreeing, or n.  Reads a[0..n) and b[0..n) only; a[-1] is `before`.
inline std::size_t Sse2Utf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                                 unsigned char before) noexcept {
  if (n <= sse2::kShortUtf8AgreeMax) return sse2::ShortUtf8Agree(a, b, n, before);
  const sse2::Utf8Rule rule;
  std::size_t at = 0;
  for (; at + sse2::kWidth <= n; at += sse2::kWidth) {
    const unsigned m = sse2::WindowStops(rule, a, b, at, before);
    if (m != 0) return at + FirstBit(m);
  }
  if (at == n) return n;
  const std::size_t tail = n - sse2::kWidth;  // > 0: n is not a multiple of 16
  const unsigned m = sse2::WindowStops(rule, a, b, tail, before);
  return m != 0 ? tail + FirstBit(m) : n;
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_SSE2_UTF8_H
