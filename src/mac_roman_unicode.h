// mac_roman_unicode.h -- the tables that tie Mac OS Roman bytes to Unicode,
// and the lookups the UTF-8 functions build on them.
//
// A character of the set is a UTF-8 character (or, for the pairs, two) that
// stands for one Mac OS Roman byte:
//   * U+0000-U+007F for the ASCII bytes, and Apple's table for 0x80-0xFF;
//   * the code points whose canonical composition (NFC) is a single one of
//     those characters (U+2126 OHM SIGN for Ω, U+212B ANGSTROM SIGN for Å, ...);
//   * U+0394 for 0xC6 and U+E01E for 0xF0, which glibc's iconv writes for
//     those bytes, so that its output reads back;
//   * an ASCII letter or sign followed by one combining mark, when the two
//     compose (NFC) to a character of the set (e + U+0301 for é).
// The tests check every table here against ICU.
#ifndef DIACASE_SRC_MAC_ROMAN_UNICODE_H
#define DIACASE_SRC_MAC_ROMAN_UNICODE_H

#include <cstddef>
#include <cstdint>

namespace diacase::internal {

// Apple's table: kMacRomanUpperHalf[b - 0x80] is the code point of byte b.
extern const char32_t kMacRomanUpperHalf[128];

// A code point that stands for a byte although Apple's table writes that
// byte as another code point.
struct CodePointAlias {
  char32_t code_point;
  unsigned char byte;
};
// The singleton NFC equivalents of characters of the set.
extern const CodePointAlias kNfcAliases[7];
// U+0394 for 0xC6 and U+E01E for 0xF0, as glibc's iconv writes them.
extern const CodePointAlias kIconvAliases[2];

// An ASCII base followed by a combining mark that compose to `byte`.
struct DecomposedPair {
  unsigned char base;
  char32_t mark;
  unsigned char byte;
};
extern const DecomposedPair kDecomposedPairs[73];

// The UTF-8 form of each byte by Apple's table: `size` bytes in `bytes`.
struct Utf8Form {
  unsigned char size;
  unsigned char bytes[3];
};
struct Utf8Table {
  Utf8Form forms[256];
};
extern const Utf8Table kUtf8OfByte;

// The UTF-8 form of a code point below U+10000 (every code point of these
// tables is).
constexpr Utf8Form Utf8Of(char32_t cp) {
  Utf8Form f{};
  if (cp < 0x80) {
    f.size = 1;
    f.bytes[0] = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    f.size = 2;
    f.bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    f.bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    f.size = 3;
    f.bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    f.bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    f.bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  return f;
}

// The byte that a code point of U+0080-U+FFFF stands for, by a page table:
// kByteOfCodePoint.pages[kByteOfCodePoint.page_of[cp >> 8]][cp & 0xFF], where
// page 0 is empty.  0x00 means "not a character of the set" (no code point
// above U+007F stands for the byte 0x00).
constexpr std::size_t kCodePointPages = 13;
struct CodePointTable {
  unsigned char page_of[256];
  unsigned char pages[kCodePointPages][256];
};
extern const CodePointTable kByteOfCodePoint;

// Returns the byte that code point `cp` (>= U+0080) stands for, or -1 when
// `cp` is outside the set.  Pairs are not looked up here.
inline int ByteOfCodePoint(std::uint32_t cp) noexcept {
  if (cp > 0xFFFF) return -1;
  const unsigned char b = kByteOfCodePoint.pages[kByteOfCodePoint.page_of[cp >> 8]][cp & 0xFF];
  return b == 0 ? -1 : b;
}

// The combining marks that occur in kDecomposedPairs all lie in U+0300-U+0341,
// which UTF-8 writes as CC 80..CC BF and CD 80..CD 81.  kPairByte.bytes[base][k],
// for an ASCII base and k = mark - U+0300, is the byte the pair stands for,
// or 0x00 when the two do not compose to a character of the set.
constexpr std::uint32_t kFirstPairMark = 0x0300;
constexpr std::size_t kPairMarkSpan = 0x42;
struct PairTable {
  unsigned char bytes[128][kPairMarkSpan];
};
extern const PairTable kPairByte;

// Returns the byte that ASCII `base` followed by code point `mark` stands
// for, or -1 when they are not a pair.
inline int PairByte(unsigned char base, std::uint32_t mark) noexcept {
  if (base >= 0x80 || mark < kFirstPairMark || mark >= kFirstPairMark + kPairMarkSpan) return -1;
  const unsigned char b = kPairByte.bytes[base][mark - kFirstPairMark];
  return b == 0 ? -1 : b;
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_MAC_ROMAN_UNICODE_H
