// mac_roman_unicode.cpp -- Apple's Mac OS Roman table and the lookups the
// UTF-8 functions use: code point to byte, pair to byte, byte to UTF-8.
//
// The lists are written out in full; the lookup tables are computed from them
// when the library is compiled, so they are constant data like the folding
// tables.  tests/utf8_tables_test.cpp checks every list against ICU.

#include "mac_roman_unicode.h"

namespace diacase::internal {

// Apple's table for 0x80-0xFF (the one ICU's "macintosh" converter and macOS
// use): 0xBD is U+03A9 Ω, 0xC6 is U+2206 ∆, 0xDB is U+20AC €, 0xF0 is
// U+F8FF (the Apple logo, a private-use code point).
// clang-format off
constexpr char32_t kMacRomanUpperHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};
// clang-format on

// Code points whose NFC is a single character of the set, other than that
// character itself.
constexpr CodePointAlias kNfcAliases[7] = {
    {0x037E, 0x3B},  // GREEK QUESTION MARK = ;
    {0x0387, 0xE1},  // GREEK ANO TELEIA = · (U+00B7)
    {0x1FEF, 0x60},  // GREEK VARIA = `
    {0x1FFD, 0xAB},  // GREEK OXIA = ´ (U+00B4)
    {0x2126, 0xBD},  // OHM SIGN = Ω (U+03A9)
    {0x212A, 0x4B},  // KELVIN SIGN = K
    {0x212B, 0x81},  // ANGSTROM SIGN = Å (U+00C5)
};

// What glibc's iconv writes for 0xC6 and 0xF0, where Apple's table has
// U+2206 and U+F8FF.
constexpr CodePointAlias kIconvAliases[2] = {
    {0x0394, 0xC6},  // GREEK CAPITAL LETTER DELTA for ∆
    {0xE01E, 0xF0},  // a private-use code point for the Apple logo
};

// Every ASCII character followed by one combining mark that composes (NFC)
// to a character of the set.  U+0340 and U+0341 are canonical equivalents of
// U+0300 and U+0301.
constexpr DecomposedPair kDecomposedPairs[73] = {
    {0x3D, 0x0338, 0xAD},  // = + U+0338 = ≠
    {0x41, 0x0300, 0xCB},  // A + U+0300 = À
    {0x41, 0x0301, 0xE7},  // A + U+0301 = Á
    {0x41, 0x0302, 0xE5},  // A + U+0302 = Â
    {0x41, 0x0303, 0xCC},  // A + U+0303 = Ã
    {0x41, 0x0308, 0x80},  // A + U+0308 = Ä
    {0x41, 0x030A, 0x81},  // A + U+030A = Å
    {0x41, 0x0340, 0xCB},  // A + U+0340 = À
    {0x41, 0x0341, 0xE7},  // A + U+0341 = Á
    {0x43, 0x0327, 0x82},  // C + U+0327 = Ç
    {0x45, 0x0300, 0xE9},  // E + U+0300 = È
    {0x45, 0x0301, 0x83},  // E + U+0301 = É
    {0x45, 0x0302, 0xE6},  // E + U+0302 = Ê
    {0x45, 0x0308, 0xE8},  // E + U+0308 = Ë
    {0x45, 0x0340, 0xE9},  // E + U+0340 = È
    {0x45, 0x0341, 0x83},  // E + U+0341 = É
    {0x49, 0x0300, 0xED},  // I + U+0300 = Ì
    {0x49, 0x0301, 0xEA},  // I + U+0301 = Í
    {0x49, 0x0302, 0xEB},  // I + U+0302 = Î
    {0x49, 0x0308, 0xEC},  // I + U+0308 = Ï
    {0x49, 0x0340, 0xED},  // I + U+0340 = Ì
    {0x49, 0x0341, 0xEA},  // I + U+0341 = Í
    {0x4E, 0x0303, 0x84},  // N + U+0303 = Ñ
    {0x4F, 0x0300, 0xF1},  // O + U+0300 = Ò
    {0x4F, 0x0301, 0xEE},  // O + U+0301 = Ó
    {0x4F, 0x0302, 0xEF},  // O + U+0302 = Ô
    {0x4F, 0x0303, 0xCD},  // O + U+0303 = Õ
    {0x4F, 0x0308, 0x85},  // O + U+0308 = Ö
    {0x4F, 0x0340, 0xF1},  // O + U+0340 = Ò
    {0x4F, 0x0341, 0xEE},  // O + U+0341 = Ó
    {0x55, 0x0300, 0xF4},  // U + U+0300 = Ù
    {0x55, 0x0301, 0xF2},  // U + U+0301 = Ú
    {0x55, 0x0302, 0xF3},  // U + U+0302 = Û
    {0x55, 0x0308, 0x86},  // U + U+0308 = Ü
    {0x55, 0x0340, 0xF4},  // U + U+0340 = Ù
    {0x55, 0x0341, 0xF2},  // U + U+0341 = Ú
    {0x59, 0x0308, 0xD9},  // Y + U+0308 = Ÿ
    {0x61, 0x0300, 0x88},  // a + U+0300 = à
    {0x61, 0x0301, 0x87},  // a + U+0301 = á
    {0x61, 0x0302, 0x89},  // a + U+0302 = â
    {0x61, 0x0303, 0x8B},  // a + U+0303 = ã
    {0x61, 0x0308, 0x8A},  // a + U+0308 = ä
    {0x61, 0x030A, 0x8C},  // a + U+030A = å
    {0x61, 0x0340, 0x88},  // a + U+0340 = à
    {0x61, 0x0341, 0x87},  // a + U+0341 = á
    {0x63, 0x0327, 0x8D},  // c + U+0327 = ç
    {0x65, 0x0300, 0x8F},  // e + U+0300 = è
    {0x65, 0x0301, 0x8E},  // e + U+0301 = é
    {0x65, 0x0302, 0x90},  // e + U+0302 = ê
    {0x65, 0x0308, 0x91},  // e + U+0308 = ë
    {0x65, 0x0340, 0x8F},  // e + U+0340 = è
    {0x65, 0x0341, 0x8E},  // e + U+0341 = é
    {0x69, 0x0300, 0x93},  // i + U+0300 = ì
    {0x69, 0x0301, 0x92},  // i + U+0301 = í
    {0x69, 0x0302, 0x94},  // i + U+0302 = î
    {0x69, 0x0308, 0x95},  // i + U+0308 = ï
    {0x69, 0x0340, 0x93},  // i + U+0340 = ì
    {0x69, 0x0341, 0x92},  // i + U+0341 = í
    {0x6E, 0x0303, 0x96},  // n + U+0303 = ñ
    {0x6F, 0x0300, 0x98},  // o + U+0300 = ò
    {0x6F, 0x0301, 0x97},  // o + U+0301 = ó
    {0x6F, 0x0302, 0x99},  // o + U+0302 = ô
    {0x6F, 0x0303, 0x9B},  // o + U+0303 = õ
    {0x6F, 0x0308, 0x9A},  // o + U+0308 = ö
    {0x6F, 0x0340, 0x98},  // o + U+0340 = ò
    {0x6F, 0x0341, 0x97},  // o + U+0341 = ó
    {0x75, 0x0300, 0x9D},  // u + U+0300 = ù
    {0x75, 0x0301, 0x9C},  // u + U+0301 = ú
    {0x75, 0x0302, 0x9E},  // u + U+0302 = û
    {0x75, 0x0308, 0x9F},  // u + U+0308 = ü
    {0x75, 0x0340, 0x9D},  // u + U+0340 = ù
    {0x75, 0x0341, 0x9C},  // u + U+0341 = ú
    {0x79, 0x0308, 0xD8},  // y + U+0308 = ÿ
};

namespace {

constexpr Utf8Table BuildUtf8Table() {
  Utf8Table t{};
  for (unsigned b = 0; b < 256; ++b) {
    t.forms[b] = Utf8Of(b < 0x80 ? b : kMacRomanUpperHalf[b - 0x80]);
  }
  return t;
}

constexpr void AddCodePoint(CodePointTable& t, unsigned& used, char32_t cp, unsigned char byte) {
  const auto hi = static_cast<unsigned>(cp >> 8);
  if (t.page_of[hi] == 0) t.page_of[hi] = static_cast<unsigned char>(++used);
  t.pages[t.page_of[hi]][cp & 0xFF] = byte;
}

constexpr CodePointTable BuildCodePointTable() {
  CodePointTable t{};
  unsigned used = 0;
  for (unsigned b = 0x80; b < 256; ++b) {
    AddCodePoint(t, used, kMacRomanUpperHalf[b - 0x80], static_cast<unsigned char>(b));
  }
  for (const CodePointAlias& a : kNfcAliases) {
    AddCodePoint(t, used, a.code_point, a.byte);
  }
  for (const CodePointAlias& a : kIconvAliases) {
    AddCodePoint(t, used, a.code_point, a.byte);
  }
  return t;
}

constexpr PairTable BuildPairTable() {
  PairTable t{};
  for (const DecomposedPair& p : kDecomposedPairs) {
    t.bytes[p.base][p.mark - kFirstPairMark] = p.byte;
  }
  return t;
}

// Every page the table needs is used exactly (so kCodePointPages is right).
constexpr unsigned CountPages() {
  const CodePointTable t = BuildCodePointTable();
  unsigned n = 0;
  for (unsigned char p : t.page_of) n = p > n ? p : n;
  return n + 1;
}
static_assert(CountPages() == kCodePointPages, "kCodePointPages does not match the lists");

}  // namespace

constexpr Utf8Table kUtf8OfByte = BuildUtf8Table();
constexpr CodePointTable kByteOfCodePoint = BuildCodePointTable();
constexpr PairTable kPairByte = BuildPairTable();

}  // namespace diacase::internal
