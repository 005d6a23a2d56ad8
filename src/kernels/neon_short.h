// neon_short.h -- NEON helpers for AArch64: the in-register fold of all 57
// case pairs, and the mismatch search for ranges of up to two vectors.
// Inline, so that any AArch64 code may use them (NEON is part of every
// AArch64 CPU); on other machines the header declares nothing.
//
// FoldVector() folds a-z with a subtract and a compare, and the whole upper half
// 0x80-0xFF with two four-register table look-ups (tbx) into _diacasemap
// itself: the first looks up byte - 0x80 (as byte ^ 0x80) in entries
// 0x80-0xBF, the second byte - 0xC0 (as byte + 0x40, modulo 256) in entries
// 0xC0-0xFF.  An index of 64 or more leaves the lane as it was, so each
// look-up changes only its own quarter of the byte values.
//
// A difference mask has four bits per lane (the narrowing shift of a compare
// result), so the first differing lane is the count of trailing zeros / 4.
#ifndef DIACASE_SRC_KERNELS_NEON_SHORT_H
#define DIACASE_SRC_KERNELS_NEON_SHORT_H

#include "kernels/targets.h"

#if DIACASE_NEON_KERNEL

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "kernels/utf8_latin.h"

namespace diacase::internal::neon {

constexpr std::size_t kWidth = 16;

// ShortMismatch() takes ranges up to this length.
constexpr std::size_t kShortMismatchMax = 2 * kWidth - 1;

inline uint8x16_t Load(const unsigned char* p) { return vld1q_u8(p); }

// Four bits per lane, set where the lane of `lanes` is 0xFF.
inline std::uint64_t Mask(uint8x16_t lanes) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}

// The lane of the lowest set bit of a nonzero mask.
inline std::size_t FirstLane(std::uint64_t m) {
  return static_cast<std::size_t>(__builtin_ctzll(m)) / 4;
}

// _diacasemap[0x80..0xC0) and [0xC0..0x100), the tables of FoldVector().  The
// kernels load them once into locals and pass them down by value: GCC keeps
// such locals in registers, while a table held in an object's member is
// reloaded from the stack in every iteration.
inline uint8x16x4_t UpperLo() { return vld1q_u8_x4(_diacasemap + 0x80); }
inline uint8x16x4_t UpperHi() { return vld1q_u8_x4(_diacasemap + 0xC0); }

// Every byte to its capital, as _diacasemap has it; lo and hi are UpperLo()
// and UpperHi().
inline uint8x16_t FoldVector(uint8x16_t x, uint8x16x4_t lo, uint8x16x4_t hi) {
  const uint8x16_t small = vcltq_u8(vsubq_u8(x, vdupq_n_u8('a')), vdupq_n_u8(26));
  const uint8x16_t ascii = vsubq_u8(x, vandq_u8(small, vdupq_n_u8(0x20)));
  const uint8x16_t folded_lo = vqtbx4q_u8(ascii, lo, veorq_u8(x, vdupq_n_u8(0x80)));
  return vqtbx4q_u8(folded_lo, hi, vaddq_u8(x, vdupq_n_u8(0x40)));
}

// 0xFF in the lanes where x and y fold alike by ASCII rules alone, given
// raw = (x == y): the bytes are equal, or setting bit 0x20 makes them the
// same letter a-z.  Lanes left 0 differ, or hold upper-half bytes that may
// still be a case pair.
inline uint8x16_t AsciiSame(uint8x16_t x, uint8x16_t y, uint8x16_t raw) {
  const uint8x16_t case_bit = vdupq_n_u8(0x20);
  const uint8x16_t lx = vorrq_u8(x, case_bit);
  const uint8x16_t letter = vcltq_u8(vsubq_u8(lx, vdupq_n_u8('a')), vdupq_n_u8(26));
  const uint8x16_t same_letter = vandq_u8(vceqq_u8(lx, vorrq_u8(y, case_bit)), letter);
  return vorrq_u8(raw, same_letter);
}

// 0xFF in the lanes where x and y fold differently, given raw = (x == y).
// ASCII settles most lanes cheaply; only where lanes of the upper half still
// differ is the full fold needed.
inline uint8x16_t Differences(uint8x16_t x, uint8x16_t y, uint8x16_t raw, uint8x16x4_t lo,
                              uint8x16x4_t hi) {
  const uint8x16_t bad = vmvnq_u8(AsciiSame(x, y, raw));
  // The upper-half bytes among the lanes still differing.
  const uint8x16_t upper = vandq_u8(bad, vorrq_u8(x, y));
  if (vmaxvq_u8(upper) < 0x80) return bad;
  return vmvnq_u8(vceqq_u8(FoldVector(x, lo, hi), FoldVector(y, lo, hi)));
}

// The first lane of the 16-byte blocks at a and b that folds differently,
// or 16.
inline std::size_t BlockMismatch(const unsigned char* a, const unsigned char* b, uint8x16x4_t lo,
                                 uint8x16x4_t hi) {
  const uint8x16_t x = Load(a);
  const uint8x16_t y = Load(b);
  const uint8x16_t raw = vceqq_u8(x, y);
  if (vminvq_u8(raw) == 0xFF) return kWidth;
  const std::uint64_t m = Mask(Differences(x, y, raw, lo, hi));
  return m != 0 ? FirstLane(m) : kWidth;
}

// p[0..w) in lanes [0, w) and p[n-w..n) in lanes [w, 2w) (w = 4 or 8), for
// ranges of 4 to 15 bytes; lanes above 2w repeat the tail and are ignored.
inline uint8x16_t LoadPieces(const unsigned char* p, std::size_t n, std::size_t w) {
  if (w == 8) return vcombine_u8(vld1_u8(p), vld1_u8(p + n - 8));
  std::uint32_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, p, 4);
  std::memcpy(&tail, p + n - 4, 4);
  return vreinterpretq_u8_u32(vsetq_lane_u32(head, vdupq_n_u32(tail), 0));
}

// The mismatch search for n < 32, with every load inside the ranges: two
// blocks (16 <= n < 32) or two pieces of 8 or 4 bytes that overlap.  Bytes
// covered twice were equal the first time.
inline std::size_t ShortMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) {
  if (n >= kWidth) {
    const uint8x16x4_t lo = UpperLo();
    const uint8x16x4_t hi = UpperHi();
    const std::size_t k = BlockMismatch(a, b, lo, hi);
    if (k < kWidth) return k;
    if (n == kWidth) return n;
    const std::size_t tail = n - kWidth;
    const std::size_t j = BlockMismatch(a + tail, b + tail, lo, hi);
    return j < kWidth ? tail + j : n;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
    }
    return n;
  }
  const std::size_t w = n >= 8 ? 8 : 4;
  const uint8x16_t x = LoadPieces(a, n, w);
  const uint8x16_t y = LoadPieces(b, n, w);
  const uint8x16_t raw = vceqq_u8(x, y);
  // Bits [0, 4w) stand for bytes [0, w), bits [4w, 8w) for bytes [n - w, n).
  const std::uint64_t all = w == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFU;
  if ((Mask(raw) & all) == all) return n;
  const std::uint64_t m = Mask(Differences(x, y, raw, UpperLo(), UpperHi())) & all;
  if (m == 0) return n;
  const std::size_t lane = FirstLane(m);
  return lane < w ? lane : n - w + (lane - w);
}

// 0xFF in each lane where utf8_latin::Utf8Stops(x, y, prev) holds.
inline uint8x16_t Utf8Stops(uint8x16_t x, uint8x16_t y, uint8x16_t prev) {
  const uint8x16_t d = veorq_u8(x, y);
  const uint8x16_t equal = vceqq_u8(d, vdupq_n_u8(0));
  const uint8x16_t other_case = vceqq_u8(d, vdupq_n_u8(0x20));
  const uint8x16_t small = vorrq_u8(x, vdupq_n_u8(0x20));
  const uint8x16_t ascii_letter = vcltq_u8(vsubq_u8(small, vdupq_n_u8('a')), vdupq_n_u8(26));
  const uint8x16_t latin_range = vcleq_u8(vsubq_u8(small, vdupq_n_u8(0xA0)), vdupq_n_u8(0x1C));
  const uint8x16_t no_capital =
      vorrq_u8(vceqq_u8(small, vdupq_n_u8(0xB0)), vceqq_u8(small, vdupq_n_u8(0xB7)));
  const uint8x16_t after_c3 = vceqq_u8(prev, vdupq_n_u8(0xC3));
  const uint8x16_t latin_letter = vbicq_u8(vandq_u8(latin_range, after_c3), no_capital);
  const uint8x16_t agree =
      vorrq_u8(equal, vandq_u8(other_case, vorrq_u8(ascii_letter, latin_letter)));
  const uint8x16_t lead = vcgeq_u8(x, vdupq_n_u8(0xC0));
  const uint8x16_t c2_c3 = vceqq_u8(vandq_u8(x, vdupq_n_u8(0xFE)), vdupq_n_u8(0xC2));
  return vorrq_u8(vmvnq_u8(agree), vbicq_u8(lead, c2_c3));
}

// The stops of the 16 bytes at a + at and b + at, four mask bits a lane;
// a[at - 1] readable when at > 0, else `before` is the byte before.
inline std::uint64_t Utf8WindowStops(const unsigned char* a, const unsigned char* b, std::size_t at,
                                     unsigned char before) {
  const uint8x16_t x = Load(a + at);
  const uint8x16_t prev = at == 0 ? vextq_u8(vdupq_n_u8(before), x, 15) : Load(a + at - 1);
  return Mask(Utf8Stops(x, Load(b + at), prev));
}

// ShortUtf8Agree() takes ranges up to this length.
constexpr std::size_t kShortUtf8AgreeMax = 2 * kWidth - 1;

// utf8_latin::WordAgree for n < 32, with every load inside the ranges: two
// windows (16 <= n < 32), or two pieces of w = 8 or 4 bytes, a[0..w) and
// a[n-w..n), in lanes [0, 2w).  The lane of the second piece's first byte
// sees the wrong byte before it and is left out: the first piece covers
// that byte.
inline std::size_t ShortUtf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                                  unsigned char before) {
  if (n >= kWidth) {
    const std::uint64_t m0 = Utf8WindowStops(a, b, 0, before);
    if (m0 != 0) return FirstLane(m0);
    const std::uint64_t m1 = Utf8WindowStops(a, b, n - kWidth, before);
    return m1 != 0 ? n - kWidth + FirstLane(m1) : n;
  }
  if (n < 4) return utf8_latin::ByteAgree(a, b, n, before);
  const std::size_t w = n >= 8 ? 8 : 4;
  const uint8x16_t x = LoadPieces(a, n, w);
  const uint8x16_t y = LoadPieces(b, n, w);
  const std::uint64_t m = Mask(Utf8Stops(x, y, vextq_u8(vdupq_n_u8(before), x, 15)));
  const std::uint64_t head = m & ((std::uint64_t{1} << (4 * w)) - 1U);
  if (head != 0) return FirstLane(head);
  // Lanes w + 1 .. 2w - 1: bytes n - w + 1 .. n - 1.
  const std::uint64_t tail = (m >> (4 * (w + 1))) & ((std::uint64_t{1} << (4 * (w - 1))) - 1U);
  return tail != 0 ? n - w + 1 + FirstLane(tail) : n;
}

}  // namespace diacase::internal::neon

#endif  // DIACASE_NEON_KERNEL

#endif  // DIACASE_SRC_KERNELS_NEON_SHORT_H
