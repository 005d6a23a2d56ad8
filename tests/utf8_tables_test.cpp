// utf8_tables_test.cpp -- checks the Mac OS Roman / Unicode tables written in
// src/mac_roman_unicode.cpp against ICU: its "macintosh" converter for the
// 256 bytes, and its NFC for the aliases and the decomposed pairs.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diacase.h"
#include "mac_roman_unicode.h"

namespace {

using diacase::internal::ByteOfCodePoint;
using diacase::internal::PairByte;

// The code point of each byte by ICU's "macintosh" converter (Apple's table).
std::vector<UChar32> IcuMacRoman() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("macintosh", &status),
                                                         ucnv_close);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::vector<UChar32> table(256);
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    UChar out[4];
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv.get(), out, 4, &in, 1, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << b;
    const icu::UnicodeString s(out, n);
    EXPECT_EQ(s.countChar32(), 1) << "byte " << b << " gives one code point";
    table[static_cast<std::size_t>(b)] = s.char32At(0);
  }
  return table;
}

const icu::Normalizer2& Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) != 0) std::abort();
  return *nfc;
}

// The single code point that NFC makes of `s`, or -1.
UChar32 NfcSingle(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString r = Nfc().normalize(s, status);
  if (U_FAILURE(status) != 0 || r.countChar32() != 1) return -1;
  return r.char32At(0);
}

// The additions made on purpose, beyond Apple's table and NFC: what glibc's
// iconv writes for 0xC6 and 0xF0.
// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::map<UChar32, int> kDeliberate = {{0x0394, 0xC6}, {0xE01E, 0xF0}};

TEST(Utf8Tables, ByteToUnicodeIsIcuMacintosh) {
  const std::vector<UChar32> icu = IcuMacRoman();
  for (int b = 0; b < 256; ++b) {
    const UChar32 cp = icu[static_cast<std::size_t>(b)];
    if (b < 0x80) {
      EXPECT_EQ(cp, b);
    } else {
      EXPECT_EQ(static_cast<UChar32>(diacase::internal::kMacRomanUpperHalf[b - 0x80]), cp) << b;
    }
    // The UTF-8 form written for the byte.
    std::string utf8;
    icu::UnicodeString(cp).toUTF8String(utf8);
    const auto& form = diacase::internal::kUtf8OfByte.forms[b];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form.bytes), form.size), utf8) << b;
  }
  // The landmarks of Apple's table.
  EXPECT_EQ(icu[0xBD], 0x03A9);
  EXPECT_EQ(icu[0xC6], 0x2206);
  EXPECT_EQ(icu[0xDB], 0x20AC);
  EXPECT_EQ(icu[0xF0], 0xF8FF);
}

// Every code point above U+007F: its byte is Apple's, else that of its NFC
// when that is a single character of the set, else a deliberate addition.
TEST(Utf8Tables, CodePointToByteMatchesIcu) {
  const std::vector<UChar32> icu = IcuMacRoman();
  std::map<UChar32, int> byte_of;
  for (int b = 0; b < 256; ++b) byte_of[icu[static_cast<std::size_t>(b)]] = b;
  int aliases = 0;
  for (UChar32 cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    int expected = -1;
    if (auto it = byte_of.find(cp); it != byte_of.end()) {
      expected = it->second;
    } else if (auto d = kDeliberate.find(cp); d != kDeliberate.end()) {
      expected = d->second;
    } else if (Nfc().isInert(cp) != 0) {
      expected = -1;
    } else {
      const UChar32 n = NfcSingle(icu::UnicodeString(cp));
      if (n >= 0 && byte_of.count(n) != 0) {
        expected = byte_of[n];
        ++aliases;
      }
    }
    ASSERT_EQ(ByteOfCodePoint(static_cast<std::uint32_t>(cp)), expected) << std::hex << cp;
  }
  EXPECT_EQ(aliases, 7);  // U+037E U+0387 U+1FEF U+1FFD U+2126 U+212A U+212B
}

// A character of the set (or an alias) followed by any combining mark: a
// pair exactly when NFC makes one character of the set of the two.
TEST(Utf8Tables, DecomposedPairsMatchIcu) {
  const std::vector<UChar32> icu = IcuMacRoman();
  std::map<UChar32, int> byte_of;
  for (int b = 0; b < 256; ++b) byte_of[icu[static_cast<std::size_t>(b)]] = b;
  std::vector<UChar32> bases(icu.begin(), icu.end());
  for (UChar32 cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (ByteOfCodePoint(static_cast<std::uint32_t>(cp)) >= 0 && byte_of.count(cp) == 0) {
      bases.push_back(cp);
    }
  }
  std::vector<UChar32> marks;
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    const auto gc = u_charType(cp);
    if (gc == U_NON_SPACING_MARK || gc == U_COMBINING_SPACING_MARK || gc == U_ENCLOSING_MARK) {
      marks.push_back(cp);
    }
  }
  int pairs = 0;
  for (const UChar32 base : bases) {
    for (const UChar32 mark : marks) {
      icu::UnicodeString s(base);
      s.append(mark);
      const UChar32 n = NfcSingle(s);
      int expected = -1;
      if (n >= 0 && byte_of.count(n) != 0) {
        expected = byte_of[n];
        ++pairs;
        ASSERT_LT(base, 0x80) << "the tables hold ASCII bases only";
      }
      const int got =
          base < 0x80 ? PairByte(static_cast<unsigned char>(base), static_cast<std::uint32_t>(mark))
                      : -1;
      ASSERT_EQ(got, expected) << std::hex << base << " " << mark;
    }
  }
  EXPECT_EQ(pairs, 73);
}

// Folding a pair rewrites only its letter: that must give the pair of the
// folded byte, with the same mark.
TEST(Utf8Tables, FoldedPairLetterGivesFoldedPair) {
  for (const auto& p : diacase::internal::kDecomposedPairs) {
    for (const unsigned char* map : {_diacasemap, _dialowermap}) {
      EXPECT_EQ(PairByte(map[p.base], p.mark), map[p.byte])
          << std::hex << int{p.base} << " " << p.mark;
    }
  }
}

}  // namespace
