// utf8_units.h -- the unit decoder that every UTF-8 function of the library
// rests on, shared by the comparisons and the hash (utf8.cpp) and the string
// builders (utf8_strings.cpp).
//
// UnitAt() reads the unit that starts at a position: a character of the set
// (standing for a byte), a character outside the set, or one invalid byte.
// It takes the text through a Source that says which positions exist, so
// the same code serves views (a length), C strings (a terminator) and
// counted C strings (both), and it never asks for a position past the end.
#ifndef DIACASE_SRC_UTF8_UNITS_H
#define DIACASE_SRC_UTF8_UNITS_H

#include <cstddef>
#include <cstdint>

#include "diacase.h"
#include "kernels/swar.h"
#include "mac_roman_unicode.h"

namespace diacase::internal::utf8_units {

// A view: positions below its size exist.  A plain aggregate over a
// caller's bytes.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes)
struct ViewSource {
  const unsigned char* p;
  std::size_t n;
  [[nodiscard]] bool Has(std::size_t i) const { return i < n; }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

constexpr std::uint32_t kOutsideBase = 0x100;             // + code point
constexpr std::uint32_t kInvalidBase = 0x100 + 0x110000;  // + byte value

// One unit of text.  `rank` orders units as one number: a character of the
// set by its folded byte (below 0x100), then other characters by code point,
// then invalid bytes by value.  Two units are equal exactly when their ranks
// are.
struct Unit {
  std::uint32_t rank;
  std::uint32_t size;  // bytes of text the unit takes
  std::uint32_t byte;  // a character of the set: its byte; invalid: the byte
  std::uint32_t pair;  // 1 for an ASCII character followed by a combining mark
};

inline bool IsSet(std::uint32_t rank) { return rank < kOutsideBase; }
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 character of 3 or 4 bytes at i (lead byte
// c0 >= 0xE0) into *cp and returns its size, or returns 0 when c0 does not
// begin one.  Asks for each byte only after the one before it belonged.
template <class Source>
std::uint32_t DecodeLong(const Source& s, std::size_t i, std::uint32_t* cp) {
  const unsigned char c0 = s.p[i];
  std::uint32_t size = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c0 <= 0xEF) {
    size = 3;
    if (c0 == 0xE0) lo = 0xA0;  // shortest form
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 <= 0xF4) {
    size = 4;
    if (c0 == 0xF0) lo = 0x90;  // shortest form
    if (c0 == 0xF4) hi = 0x8F;  // at most U+10FFFF
  } else {
    return 0;
  }
  if (!s.Has(i + 1)) return 0;
  const unsigned char c1 = s.p[i + 1];
  if (c1 < lo || c1 > hi) return 0;
  std::uint32_t v = (c0 & (0x7FU >> size)) << 6 | (c1 & 0x3FU);
  for (std::size_t k = 2; k < size; ++k) {
    if (!s.Has(i + k) || !IsContinuation(s.p[i + k])) return 0;
    v = v << 6 | (s.p[i + k] & 0x3FU);
  }
  *cp = v;
  return size;
}

inline Unit CodePointUnit(std::uint32_t cp, std::uint32_t size) {
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return {_diacasemap[b], size, static_cast<std::uint32_t>(b), 0};
  return {kOutsideBase + cp, size, 0, 0};
}

// The unit that starts at position i, which exists.
template <class Source>
__attribute__((always_inline)) inline Unit UnitAt(const Source& s, std::size_t i) {
  const unsigned char c0 = s.p[i];
  if (c0 < 0x80) {
    // The marks that make pairs are U+0300-U+0341: CC 80..CD 81.
    if (s.Has(i + 1) && (s.p[i + 1] & 0xFE) == 0xCC && s.Has(i + 2) && IsContinuation(s.p[i + 2])) {
      const std::uint32_t mark = (s.p[i + 1] & 0x1FU) << 6 | (s.p[i + 2] & 0x3FU);
      const int b = PairByte(c0, mark);
      if (b >= 0) return {_diacasemap[b], 3, static_cast<std::uint32_t>(b), 1};
    }
    return {_diacasemap[c0], 1, c0, 0};
  }
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (s.Has(i + 1) && IsContinuation(s.p[i + 1])) {
      return CodePointUnit((c0 & 0x1FU) << 6 | (s.p[i + 1] & 0x3FU), 2);
    }
  } else if (c0 >= 0xE0) {
    std::uint32_t cp = 0;
    const std::uint32_t size = DecodeLong(s, i, &cp);
    if (size != 0) return CodePointUnit(cp, size);
  }
  return {kInvalidBase + c0, 1, c0, 0};
}

// Eight ASCII bytes at a time, in a 64-bit register, with the word code of
// the kernels (kernels/swar.h).
using swar::kHigh;
using swar::kOnes;
using swar::Load8;
using swar::Word;

// Per byte of a word of ASCII bytes: 0x20 where the byte is in [lo, hi].
inline Word InRange(Word w, unsigned char lo, unsigned char hi) {
  const Word ge = w + kOnes * (0x80U - lo);
  const Word gt = w + kOnes * (0x80U - hi - 1U);
  return ((ge & ~gt) & kHigh) >> 2;
}
inline Word UpperAscii(Word w) { return w - InRange(w, 'a', 'z'); }
inline Word LowerAscii(Word w) { return w + InRange(w, 'A', 'Z'); }

// The most sort-key bytes one unit gives.
constexpr std::size_t kMaxKeyOfUnit = 5;

// Writes the sort-key bytes of a unit to out; returns how many (at most 5).
inline std::size_t KeyOf(const Unit& u, unsigned char* out) {
  if (IsSet(u.rank)) {
    out[0] = static_cast<unsigned char>(u.rank);
    if (u.rank != 0xFF) return 1;
    out[1] = 0x00;
    return 2;
  }
  out[0] = 0xFF;
  if (u.rank >= kInvalidBase) {
    out[1] = 0x02;
    out[2] = static_cast<unsigned char>(u.byte);
    return 3;
  }
  const std::uint32_t cp = u.rank - kOutsideBase;
  out[1] = 0x01;
  out[2] = static_cast<unsigned char>(cp >> 16);
  out[3] = static_cast<unsigned char>(cp >> 8);
  out[4] = static_cast<unsigned char>(cp);
  return 5;
}

}  // namespace diacase::internal::utf8_units

#endif  // DIACASE_SRC_UTF8_UNITS_H
