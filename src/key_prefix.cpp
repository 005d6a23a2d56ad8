// key_prefix.cpp -- the sort-key prefixes of diacase.h: the first 8 bytes of
// a text's sort key as one number, and the next 8 from where a cursor
// stopped, without building the key.
//
// The UTF-8 key is diacase::utf8::sort_key()'s: each unit gives 1 to 5 key
// bytes (see KeyOfUnitAt).  The decoder here reads a counted view only, one
// unit at a time, and asks for no byte past the unit that the last key byte
// needs and the bytes that decide where that unit ends.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "mac_roman_unicode.h"

namespace {

using diacase::internal::ByteOfCodePoint;
using diacase::internal::PairByte;

inline bool IsContinuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }

// The key bytes of a character of the set whose byte is b.
inline unsigned SetKey(int b, unsigned char* out) {
  const unsigned char r = _diacasemap[static_cast<unsigned char>(b)];
  out[0] = r;
  if (r != 0xFF) return 1;
  out[1] = 0x00;
  return 2;
}

// The key bytes of a well-formed character outside ASCII.
inline unsigned CodePointKey(std::uint32_t cp, unsigned char* out) {
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return SetKey(b, out);
  out[0] = 0xFF;
  out[1] = 0x01;
  out[2] = static_cast<unsigned char>(cp >> 16);
  out[3] = static_cast<unsigned char>(cp >> 8);
  out[4] = static_cast<unsigned char>(cp);
  return 5;
}

// Writes to out (5 bytes) the key bytes of the unit that starts at p[i],
// i < n, and returns how many; *size gets the bytes of text it takes.
unsigned KeyOfUnitAt(const unsigned char* p, std::size_t n, std::size_t i, unsigned char* out,
                     std::size_t* size) {
  const unsigned char c0 = p[i];
  if (c0 < 0x80) {
    // A base and one of the marks U+0300-U+0341 (CC 80..CD 81) may be a pair.
    if (i + 2 < n && (p[i + 1] & 0xFEU) == 0xCCU && IsContinuation(p[i + 2])) {
      const std::uint32_t mark = (p[i + 1] & 0x1FU) << 6 | (p[i + 2] & 0x3FU);
      const int b = PairByte(c0, mark);
      if (b >= 0) {
        *size = 3;
        return SetKey(b, out);
      }
    }
    *size = 1;
    out[0] = _diacasemap[c0];
    return 1;
  }
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (i + 1 < n && IsContinuation(p[i + 1])) {
      *size = 2;
      return CodePointKey((c0 & 0x1FU) << 6 | (p[i + 1] & 0x3FU), out);
    }
  } else if (c0 >= 0xE0 && c0 <= 0xF4) {
    // Shortest forms only, no surrogates, nothing above U+10FFFF; each byte
    // is read only once the one before it belonged.
    const std::size_t len = c0 <= 0xEF ? 3 : 4;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
    if (i + 1 < n && p[i + 1] >= lo && p[i + 1] <= hi) {
      std::uint32_t cp = (c0 & (0x7FU >> len)) << 6 | (p[i + 1] & 0x3FU);
      std::size_t k = 2;
      for (; k < len && i + k < n && IsContinuation(p[i + k]); ++k) {
        cp = cp << 6 | (p[i + k] & 0x3FU);
      }
      if (k == len) {
        *size = len;
        return CodePointKey(cp, out);
      }
    }
  }
  *size = 1;
  out[0] = 0xFF;
  out[1] = 0x02;
  out[2] = c0;
  return 3;
}

}  // namespace

extern "C" {

std::uint64_t diacase_key_prefix(const char* src, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  if (n >= 8) {
    // The common case, with a fixed count the compiler unrolls.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | _diacasemap[p[i]];
    return v;
  }
  const std::size_t m = n;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < m; ++i) v = v << 8 | _diacasemap[p[i]];
  return m == 0 ? 0 : v << (8 * (8 - m));
}

std::size_t diacase_utf8_key_next(const char* src, std::size_t n, diacase_key_cursor* cursor,
                                  std::uint64_t* prefix) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  std::size_t i = cursor->offset;
  unsigned skip = cursor->taken;
  std::uint64_t v = 0;
  std::size_t got = 0;
  while (got < 8 && i < n) {
    // Eight ASCII bytes with no mark after them are eight key bytes.
    if (skip == 0 && got == 0 && i + 9 <= n) {
      std::uint64_t w = 0;
      std::memcpy(&w, p + i, 8);
      if (((w & 0x8080808080808080ULL) | (p[i + 8] & 0x80U)) == 0) {
        for (std::size_t k = 0; k < 8; ++k) v = v << 8 | _diacasemap[p[i + k]];
        i += 8;
        got = 8;
        break;
      }
    }
    unsigned char key[5];
    std::size_t size = 0;
    const unsigned count = KeyOfUnitAt(p, n, i, key, &size);
    unsigned k = skip;
    for (; k < count && got < 8; ++k, ++got) v = v << 8 | key[k];
    if (k < count) {
      // The unit goes on into the next 8 bytes.
      skip = k;
      break;
    }
    skip = 0;
    i += size;
  }
  cursor->offset = i;
  cursor->taken = skip;
  if (got < 8) v = got == 0 ? 0 : v << (8 * (8 - got));
  if (prefix != nullptr) *prefix = v;
  return got;
}

std::uint64_t diacase_utf8_key_prefix(const char* src, std::size_t n) {
  diacase_key_cursor cursor = {0, 0};
  std::uint64_t v = 0;
  diacase_utf8_key_next(src, n, &cursor, &v);
  return v;
}

}  // extern "C"
