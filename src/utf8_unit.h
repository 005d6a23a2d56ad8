// utf8_unit.h -- the units of UTF-8 text inside a view, for the UTF-8
// search: what unit starts at a position, and whether a position is a unit
// boundary at all, both read from the bytes around it.
//
// The units are those of diacase::utf8 (diacase.hpp): a character of the
// set, standing for its byte and ranked by that byte folded; another
// well-formed character, ranked by code point after all of those; or one
// byte that begins no well-formed character, ranked after everything.  Two
// units are equal exactly when their ranks are.  Nothing here reads outside
// the view.
#ifndef DIACASE_SRC_UTF8_UNIT_H
#define DIACASE_SRC_UTF8_UNIT_H

#include <cstddef>
#include <cstdint>

#include "diacase.h"
#include "mac_roman_unicode.h"

namespace diacase::internal::utf8_unit {

constexpr std::uint32_t kOutsideBase = 0x100;             // + code point
constexpr std::uint32_t kInvalidBase = 0x100 + 0x110000;  // + byte value

struct Unit {
  std::uint32_t rank;
  std::uint32_t size;  // bytes of text the unit takes
};

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The size of the well-formed character that begins at p[i] (i < n), or 0
// when none does; its code point in *cp.
inline std::uint32_t CharacterAt(const unsigned char* p, std::size_t n, std::size_t i,
                                 std::uint32_t* cp) {
  const unsigned char c0 = p[i];
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  std::uint32_t size = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c0 < 0xC2) return 0;
  if (c0 <= 0xDF) {
    size = 2;
  } else if (c0 <= 0xEF) {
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
  if (n - i < size) return 0;
  if (p[i + 1] < lo || p[i + 1] > hi) return 0;
  std::uint32_t v = (c0 & (0x7FU >> size)) << 6 | (p[i + 1] & 0x3FU);
  for (std::size_t k = 2; k < size; ++k) {
    if (!IsContinuation(p[i + k])) return 0;
    v = v << 6 | (p[i + k] & 0x3FU);
  }
  *cp = v;
  return size;
}

// The code point of the combining mark at p[i] (a two-byte character
// CC 80..CD BF), or 0 when none begins there.
inline std::uint32_t MarkAt(const unsigned char* p, std::size_t n, std::size_t i) {
  if (n - i < 2 || (p[i] & 0xFE) != 0xCC || !IsContinuation(p[i + 1])) return 0;
  return (p[i] & 0x1FU) << 6 | (p[i + 1] & 0x3FU);
}

// The unit that starts at p[i], i < n, where i is a unit boundary.
inline Unit UnitAt(const unsigned char* p, std::size_t n, std::size_t i) {
  const unsigned char c0 = p[i];
  if (c0 < 0x80) {
    if (i + 1 < n) {
      const std::uint32_t mark = MarkAt(p, n, i + 1);
      const int b = mark != 0 ? PairByte(c0, mark) : -1;
      if (b >= 0) return {_diacasemap[b], 3};
    }
    return {_diacasemap[c0], 1};
  }
  std::uint32_t cp = 0;
  const std::uint32_t size = CharacterAt(p, n, i, &cp);
  if (size == 0) return {kInvalidBase + c0, 1};
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return {_diacasemap[b], size};
  return {kOutsideBase + cp, size};
}

// True when a unit begins at p[i] (or i == n, the end): false only inside a
// well-formed character, or at the mark of an ASCII character and mark that
// make one unit.  Looks at most three bytes back.
inline bool IsBoundary(const unsigned char* p, std::size_t n, std::size_t i) {
  if (i == 0 || i >= n) return true;
  const unsigned char c = p[i];
  if (IsContinuation(c)) {
    for (std::size_t k = 1; k <= 3 && k <= i; ++k) {
      if (IsContinuation(p[i - k])) continue;
      std::uint32_t cp = 0;
      return CharacterAt(p, n, i - k, &cp) <= k;
    }
    return true;  // a stray continuation byte: a unit of its own
  }
  if ((c & 0xFE) == 0xCC && p[i - 1] < 0x80) {
    const std::uint32_t mark = MarkAt(p, n, i);
    return mark == 0 || PairByte(p[i - 1], mark) < 0;
  }
  return true;
}

}  // namespace diacase::internal::utf8_unit

#endif  // DIACASE_SRC_UTF8_UNIT_H
