// swar.h -- word-at-a-time code in plain C++: folding eight ASCII bytes in a
// 64-bit register, and MismatchByWords(), the mismatch search of the scalar
// kernel, which is also the short path the front door (kernel.h) inlines
// when the scalar kernel is active.
#ifndef DIACASE_SRC_KERNELS_SWAR_H
#define DIACASE_SRC_KERNELS_SWAR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "kernels/portable.h"

namespace diacase::internal::swar {

using Word = std::uint64_t;

constexpr Word kOnes = 0x0101010101010101ULL;
constexpr Word kHigh = 0x8080808080808080ULL;
using internal::kBigEndian;
using internal::kLittleEndian;

inline Word Load8(const unsigned char* p) {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// p[0..4) where Load8 would put them, with the other four bytes zero, on
// either byte order (the low half of the word on little-endian targets, the
// high half on big-endian ones).
inline Word Load4(const unsigned char* p) {
  Word w = 0;
  std::memcpy(&w, p, 4);
  return w;
}

// Bytes p[0..8) as a little-endian number (p[0] in the low bits), whatever
// the target's order.
inline std::uint64_t LoadLittle8(const unsigned char* p) { return LittleEndianValue(Load8(p)); }

// Bytes p[0..4) as a little-endian number, the high half zero.
inline std::uint64_t LoadLittle4(const unsigned char* p) { return LittleEndianValue(Load4(p)); }

// Folds a word whose bytes are all below 0x80: a-z become A-Z.
inline Word FoldAscii(Word w) {
  // Per byte, with no carry between bytes since every byte is below 0x80:
  // the high bit of ge_a is set where the byte is >= 'a', that of gt_z where
  // it is > 'z'.
  const Word ge_a = w + kOnes * (0x80 - 'a');
  const Word gt_z = w + kOnes * (0x80 - 'z' - 1);
  const Word small = ge_a & ~gt_z & kHigh;
  return w - (small >> 2);  // 0x80 >> 2 is 0x20, the distance to the capital
}

// Index of the lowest-addressed nonzero byte of a nonzero word from Load8
// or Load4 (or a bytewise combination of such words).
inline std::size_t FirstNonzeroByte(Word d) { return FirstNonzeroByteInMemory(d); }

// The first i < `width` at which a[i] and b[i] fold differently, or `width`,
// where x and y hold a[0..width) and b[0..width) (width 4 or 8, zero above).
// Words of plain ASCII are settled in the register, others through the table.
inline std::size_t MismatchInWord(const unsigned char* a, const unsigned char* b, Word x, Word y,
                                  std::size_t width) {
  if (x == y) return width;
  if (((x | y) & kHigh) == 0) {
    const Word d = FoldAscii(x) ^ FoldAscii(y);
    return d == 0 ? width : FirstNonzeroByte(d);
  }
  for (std::size_t i = 0; i < width; ++i) {
    if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
  }
  return width;
}

// The first i < n at which a[i] and b[i] fold differently, or n, one byte
// at a time through the table.
inline std::size_t MismatchByBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
  }
  return n;
}

// The first i < n at which a[i] and b[i] fold differently, or n.  Words
// that overlap cover every range of 4 bytes or more, so every load stays
// inside it; bytes covered twice were equal the first time.
inline std::size_t MismatchByWords(const unsigned char* a, const unsigned char* b, std::size_t n) {
  if (n < 8) {
    if (n < 4) return MismatchByBytes(a, b, n);
    const std::size_t k = MismatchInWord(a, b, Load4(a), Load4(b), 4);
    if (k < 4) return k;
    const std::size_t tail = n - 4;
    const std::size_t j = MismatchInWord(a + tail, b + tail, Load4(a + tail), Load4(b + tail), 4);
    return j < 4 ? tail + j : n;
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::size_t k = MismatchInWord(a + i, b + i, Load8(a + i), Load8(b + i), 8);
    if (k < 8) return i + k;
  }
  if (i == n) return n;
  const std::size_t tail = n - 8;
  const std::size_t k = MismatchInWord(a + tail, b + tail, Load8(a + tail), Load8(b + tail), 8);
  return k < 8 ? tail + k : n;
}

}  // namespace diacase::internal::swar

#endif  // DIACASE_SRC_KERNELS_SWAR_H
