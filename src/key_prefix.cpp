// key_prefix.cpp -- the sort-key prefixes of diacase.h: the first 8 bytes of
// a text's sort key as one number, and the next 8 from where a cursor
// stopped, without building the key.
//
// The UTF-8 key is diacase::utf8::sort_key()'s: each unit gives 1 to 5 key
// bytes (see KeyOfUnitAt).  The decoder here reads a counted view only, and
// never outside it.  Unit by unit it asks for no byte past the unit that the
// last key byte needs and the bytes that decide where that unit ends.  A
// step that starts on a unit boundary with at least 8 bytes of text left
// first loads those 8 bytes as one word (SettleWindow): when they are ASCII
// and Latin-1 letters, all of them belong to units the step takes, and the
// 9th byte is read only as the trail of a letter cut by the window or to see
// whether a mark follows its last ASCII byte.  When the word holds anything
// else the step goes unit by unit, and that word may have covered up to 8
// bytes past the units the step needed.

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

// The key byte of each two-byte character C2 80 .. C3 BF (U+0080-U+00FF),
// by (lead & 1) << 6 | (trail & 0x3F), or 0xFF where its key is not one
// byte (outside the set, or folded 0xFF).  The tests hold it to the whole
// key of every such character.
constexpr unsigned char kLatin1Key[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xCA, 0xC1, 0xA2, 0xA3, 0xFF, 0xB4, 0xFF, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xFF, 0xA8, 0xF8,
    0xA1, 0xB1, 0xFF, 0xFF, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xFF, 0xBC, 0xC8, 0xFF, 0xFF, 0xFF, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xFF, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xFF, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFF, 0xFF, 0xA7,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xFF, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xD6, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFF, 0xFF, 0xD9};
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Bytes p[0, 8) as a word whose byte k (from the least significant) is p[k].
inline std::uint64_t LoadLittle(const unsigned char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// The high bit of each byte of w that is zero, and no other bit.
inline std::uint64_t ZeroBytes(std::uint64_t w) {
  return ~(((w & ~kHighs) + ~kHighs) | w | ~kHighs);
}

// The 64-bit value with the bytes of w in the reverse order.
inline std::uint64_t ReverseBytes(std::uint64_t w) {
#if defined(__GNUC__)
  return __builtin_bswap64(w);
#else
  std::uint64_t r = 0;
  for (int k = 0; k < 8; ++k, w >>= 8) r = r << 8 | (w & 0xFFU);
  return r;
#endif
}

// The place (0 to 7) of the lowest byte of w that is not zero; w != 0.
inline unsigned LowestByte(std::uint64_t w) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(w)) / 8;
#else
  unsigned k = 0;
  while ((w & 0xFFU) == 0) w >>= 8, ++k;
  return k;
#endif
}

// Moves the bytes of w whose shift (the byte of `shift` at the same place,
// 0 to 7) is not zero that many places down, towards byte 0, in three steps
// of 1, 2 and 4 places.  The bytes kept move in order and land on distinct
// places when each shift is the count of bytes removed below it; the places
// they leave become zero.
inline std::uint64_t CompressBytes(std::uint64_t w, std::uint64_t shift) {
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
  for (unsigned step = 0; step < 3; ++step) {
    const std::uint64_t moving = (shift >> step & kOnes) * 0xFFU;
    const unsigned by = 8U << step;
    w = (w & ~moving) | (w & moving) >> by;
    shift = (shift & ~moving) | (shift & moving) >> by;
  }
  return w;
}

// Settles the 8 bytes of text p[0, 8) at once when they hold only ASCII
// bytes and two-byte characters U+0080-U+00FF whose key is one byte, and no
// mark right after an ASCII byte.  p[8] is read only when it belongs to
// that decision: the trail of a character whose lead is p[7], or the byte
// after an ASCII p[7] (a mark would pair with it); has_next says p[8] is in
// the text.  Returns the count of key bytes (one per character, 4 to 8) with
// them in *key, and in *size the bytes of text taken (8 or 9); returns 0
// when the window holds anything else, for the unit-by-unit path.
inline unsigned SettleWindow(const unsigned char* p, bool has_next, std::uint64_t* key,
                             std::size_t* size) {
  const std::uint64_t w = LoadLittle(p);
  const std::uint64_t high = w & kHighs;
  const std::uint64_t cont = w & ~(w << 1) & kHighs;  // 10xxxxxx
  const std::uint64_t lead = ZeroBytes((w ^ 0xC2C2C2C2C2C2C2C2ULL) & 0xFEFEFEFEFEFEFEFEULL);
  // Every byte above 0x7F a C2/C3 lead or the trail right after one; a lead
  // in the last place takes its trail from p[8].
  if (high != (lead | cont) || cont != (lead << 8)) return 0;
  unsigned char last_trail = 0;
  if ((lead >> 63) != 0) {
    if (!has_next || !IsContinuation(p[8])) return 0;
    last_trail = p[8];
    *size = 9;
  } else {
    if ((high >> 63) == 0 && has_next && (p[8] & 0xFEU) == 0xCCU) return 0;
    *size = 8;
  }
  // ASCII keys are the capitals, by word arithmetic: 0x20 off each byte in
  // 'a'..'z'.
  const std::uint64_t low7 = w & ~kHighs;
  const std::uint64_t small =
      (low7 + 0x1F1F1F1F1F1F1F1FULL) & ~(low7 + 0x0505050505050505ULL) & ~high & kHighs;
  std::uint64_t keys = w - (small >> 2);
  // Each letter's key in place of its lead, from its trail.
  for (std::uint64_t leads = lead; leads != 0; leads &= leads - 1) {
    const unsigned at = LowestByte(leads);
    const unsigned trail = at < 7 ? static_cast<unsigned>(w >> (8 * at + 8)) : last_trail;
    const unsigned char r = kLatin1Key[(p[at] & 1U) << 6 | (trail & 0x3FU)];
    if (r == 0xFF) return 0;  // not one key byte: outside the set, or folded 0xFF
    keys = (keys & ~(std::uint64_t{0xFF} << (8 * at))) | std::uint64_t{r} << (8 * at);
  }
  unsigned got = 8;
  if (cont != 0) {
    // The trails' places squeezed out: a kept byte moves down by the count
    // of trails below it, a prefix sum that the multiplication by kOnes
    // gives in every byte at once.
    const std::uint64_t kept = ((~cont & kHighs) >> 7) * 0xFFU;
    const std::uint64_t trails_below = (cont >> 7) * kOnes;
    got = static_cast<unsigned>(8 - (trails_below >> 56));
    keys = CompressBytes(keys & kept, trails_below & kept);
  }
  // Byte 0 is the first key byte: the most significant of the number.
  *key = ReverseBytes(keys) >> (8 * (8 - got));
  return got;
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
  if (skip == 0 && i + 8 <= n) {
    std::size_t size = 0;
    const unsigned count = SettleWindow(p + i, i + 8 < n, &v, &size);
    got = count;
    if (count != 0) i += size;
  }
  while (got < 8 && i < n) {
    // The common units of names settled in line: an ASCII byte that no mark
    // follows, and a two-byte character of the set whose key is one byte.
    if (skip == 0) {
      const unsigned char c0 = p[i];
      const unsigned char c1 = i + 1 < n ? p[i + 1] : 0;
      if (c0 < 0x80) {
        if ((c1 & 0xFEU) != 0xCCU) {
          v = v << 8 | _diacasemap[c0];
          ++got;
          ++i;
          continue;
        }
      } else if ((c0 & 0xFEU) == 0xC2U && IsContinuation(c1)) {
        const int b = ByteOfCodePoint((c0 & 0x1FU) << 6 | (c1 & 0x3FU));
        if (b >= 0 && _diacasemap[b] != 0xFF) {
          v = v << 8 | _diacasemap[b];
          ++got;
          i += 2;
          continue;
        }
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
