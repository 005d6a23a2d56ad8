// swar.h -- word-at-a-time helpers shared by the kernels: folding eight
// ASCII bytes in a 64-bit register, and the mismatch search for ranges
// shorter than a vector.  Only plain C++ here, so any kernel may inline it.
#ifndef DIACASE_SRC_KERNELS_SWAR_H
#define DIACASE_SRC_KERNELS_SWAR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"

namespace diacase::internal::swar {

using Word = std::uint64_t;

constexpr Word kOnes = 0x0101010101010101ULL;
constexpr Word kHigh = 0x8080808080808080ULL;
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline Word Load8(const unsigned char* p) {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline Word Load4(const unsigned char* p) {
  std::uint32_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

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

// Index of the lowest-addressed nonzero byte of a nonzero little-endian word.
inline std::size_t FirstNonzeroByte(Word d) {
  return static_cast<std::size_t>(__builtin_ctzll(d)) / 8;
}

// The first i < `width` at which a[i] and b[i] fold differently, or `width`,
// where x and y hold a[0..width) and b[0..width) (width 4 or 8, zero above).
// Words of plain ASCII are settled in the register, others through the table.
inline std::size_t WordMismatch(const unsigned char* a, const unsigned char* b, Word x, Word y,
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

inline std::size_t ByteMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
  }
  return n;
}

// The mismatch search for n < 16: two overlapping words cover the range, so
// every load stays inside it.  Bytes covered twice were equal the first time.
inline std::size_t ShortMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) {
  if constexpr (!kLittleEndian) return ByteMismatch(a, b, n);
  std::size_t width = 0;
  std::size_t k = 0;
  if (n >= 8) {
    width = 8;
    k = WordMismatch(a, b, Load8(a), Load8(b), 8);
  } else if (n >= 4) {
    width = 4;
    k = WordMismatch(a, b, Load4(a), Load4(b), 4);
  } else {
    return ByteMismatch(a, b, n);
  }
  if (k < width) return k;
  const std::size_t tail = n - width;
  if (tail == 0) return n;
  const Word x = width == 8 ? Load8(a + tail) : Load4(a + tail);
  const Word y = width == 8 ? Load8(b + tail) : Load4(b + tail);
  k = WordMismatch(a + tail, b + tail, x, y, width);
  return k < width ? tail + k : n;
}

}  // namespace diacase::internal::swar

#endif  // DIACASE_SRC_KERNELS_SWAR_H
