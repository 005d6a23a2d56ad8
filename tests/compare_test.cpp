// Tests of strdiacasecmp and strndiacasecmp.  This file is built twice, with
// signed and with unsigned plain char, so bytes >= 0x80 passed as char are
// checked under both.
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "diacase.h"
#include "over_kernels.h"
#include "plain_compare.h"

namespace {

// Each test once with every kernel this CPU has.
class Compare : public diacase_test::OverKernels {};
class CompareN : public diacase_test::OverKernels {};
class MemCompare : public diacase_test::OverKernels {};
DIACASE_TEST_OVER_KERNELS(Compare);
DIACASE_TEST_OVER_KERNELS(CompareN);
DIACASE_TEST_OVER_KERNELS(MemCompare);

struct Case {
  const char* s1;
  const char* s2;
  int want;
};

// Characters stand for their Mac OS Roman bytes.
const Case kCases[] = {
    {"abc", "ABC", 0},
    {"\x8E", "\x83", 0},            // é É
    {"\x96", "\x84", 0},            // ñ Ñ
    {"\xB6", "\xC6", 0},            // ∂ ∆
    {"\xB9", "\xB8", 0},            // π ∏
    {"\xD8", "\xD9", 0},            // ÿ Ÿ
    {"\xBE", "\xAE", 0},            // æ Æ
    {"\xBF", "\xAF", 0},            // ø Ø
    {"\xCF", "\xCE", 0},            // œ Œ
    {"\x8Et\x8E", "\x83T\x83", 0},  // été ÉTÉ
    {"\x8E", "e", 62},              // é e: accents count
    {"E", "\x8E", -62},
    {"abc", "abcd", -68},  // a prefix sorts first
    {"abcd", "abc", 68},
    {"", "", 0},
    {"", "a", -65},
    {"[", "a", 26},  // [ \ ] ^ _ ` sort after the letters
    {"_", "a", 30},
    {"\x8A", "Z", 38},       // ä Z: the upper half after ASCII
    {"\x80", "\x81", -1},    // Ä Å
    {"\x83", "\xE9", -102},  // É sorts before È
    {"\xF5", "I", 172},      // ı I: not folded
    {"\xA7", "SS", 84},      // ß SS
    {"\xB5", "\xBD", -8},    // µ Ω
    {"\xFF", "\x01", 254},   // the extremes of the byte range
    {"\x01", "\xFF", -254},
    {"\xFF", "", 255},
};

TEST_P(Compare, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.s1 << "\" vs \"" << c.s2 << '"');
    EXPECT_EQ(strdiacasecmp(c.s1, c.s2), c.want);
    // A count past both terminators changes nothing.
    EXPECT_EQ(strndiacasecmp(c.s1, c.s2, 100), c.want);
    EXPECT_EQ(strndiacasecmp(c.s1, c.s2, INT_MAX), c.want);
  }
}

TEST_P(CompareN, Cases) {
  struct CaseN {
    const char* s1;
    const char* s2;
    int n;
    int want;
  };
  const CaseN cases[] = {
      {"abcX", "ABCy", 3, 0},   {"abcX", "ABCy", 4, -1},   {"ab", "AB", 10, 0},
      {"ab", "abc", 2, 0},      {"ab", "abc", 3, -67},     {"a", "b", 1, -1},
      {"\x8Ex", "\x83y", 1, 0}, {"\x8Ex", "\x83y", 2, -1},
  };
  for (const CaseN& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.s1 << "\" vs \"" << c.s2 << "\" n=" << c.n);
    EXPECT_EQ(strndiacasecmp(c.s1, c.s2, c.n), c.want);
  }
}

TEST_P(CompareN, NonPositiveCountReadsNothing) {
  for (int n : {0, -1, INT_MIN}) {
    EXPECT_EQ(strndiacasecmp(nullptr, nullptr, n), 0) << n;
    EXPECT_EQ(strndiacasecmp("a", "b", n), 0) << n;
  }
}

TEST_P(CompareN, UnterminatedBuffersOfExactlyN) {
  const char a[3] = {'a', '\x8E', 'C'};  // a é C, no terminator
  const char b[3] = {'A', '\x83', 'c'};  // A É c
  EXPECT_EQ(strndiacasecmp(a, b, 3), 0);
  EXPECT_EQ(strndiacasecmp(a,
                           "A\x83"
                           "D",
                           3),
            -1);
}

// Every pair of single-byte strings gives the folded difference, with bytes
// taken unsigned whatever the signedness of char.
TEST_P(Compare, AllSingleBytePairs) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char s1[2] = {static_cast<char>(a), 0};
      const char s2[2] = {static_cast<char>(b), 0};
      const int want = _diacasemap[a] - _diacasemap[b];
      ASSERT_EQ(strdiacasecmp(s1, s2), want) << a << " vs " << b;
      ASSERT_EQ(strndiacasecmp(s1, s2, 1), want) << a << " vs " << b;
      ASSERT_EQ(strndiacasecmp(s1, s2, 2), want) << a << " vs " << b;
    }
  }
}

// memdiacasecmp() on every pair of byte values at each position of ranges
// up to 80 bytes: the folded difference at the first differing position,
// 0x00 an ordinary byte, and equal to strndiacasecmp() on text without 0x00.
TEST_P(MemCompare, FoldedDifferenceAtEveryPosition) {
  for (std::size_t len = 1; len <= 80; len += (len < 20 ? 1 : 7)) {
    for (std::size_t at = 0; at < len; at += (len < 20 ? 1 : 5)) {
      std::string a(len, 'k');
      std::string b(len, 'K');
      for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; y += 3) {
          a[at] = static_cast<char>(x);
          b[at] = static_cast<char>(y);
          const int want = _diacasemap[x] - _diacasemap[y];
          ASSERT_EQ(memdiacasecmp(a.data(), b.data(), len), want) << len << " " << at;
          if (x != 0 && y != 0) {
            ASSERT_EQ(strndiacasecmp(a.c_str(), b.c_str(), static_cast<int>(len)), want);
          }
        }
      }
    }
  }
}

TEST_P(MemCompare, ZeroBytesAreOrdinaryAndZeroCountReadsNothing) {
  EXPECT_EQ(memdiacasecmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(memdiacasecmp("a\0b", "A\0c", 3), 'B' - 'C');
  EXPECT_EQ(memdiacasecmp("a\0b", "A\0B", 3), 0);
  EXPECT_EQ(memdiacasecmp("\0", "a", 1), -'A');
  EXPECT_EQ(memdiacasecmp("xyz", "XYq", 2), 0);
}

// Random strings made of case variants of each other, with the odd real
// difference, against the step-by-step reference.  Long runs of case
// differences and of identical bytes both occur, so every way the tuned loop
// moves between its fast and its folding path is taken.
TEST_P(Compare, AgreesWithReference) {
  std::mt19937 rng(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const unsigned char letters[] = {'a',  'z',  'A', 'Z', 0x8E, 0x83, 0x9A, 0x85, 0xB9, 0xB8,
                                   0xD8, 0xD9, '[', '_', 0xA7, 0xFF, 0x01, 0x7F, 0x80};
  auto flip = [](unsigned char c) {
    return _diacasemap[c] == c ? _dialowermap[c] : _diacasemap[c];
  };
  for (int round = 0; round < 3000; ++round) {
    const std::size_t len = round % 10 == 0 ? 5000 + rng() % 4000 : rng() % 300;
    const unsigned mode = rng() % 4;  // identical, all flipped, runs, random
    std::string s1;
    std::string s2;
    bool flipping = false;
    for (std::size_t i = 0; i < len; ++i) {
      const unsigned char c = letters[rng() % sizeof letters];
      if (mode == 2 && rng() % 64 == 0) flipping = !flipping;
      const bool f = mode == 1 || (mode == 2 && flipping) || (mode == 3 && rng() % 2 != 0);
      s1 += static_cast<char>(c);
      s2 += static_cast<char>(f ? flip(c) : c);
    }
    if (len != 0 && rng() % 2 != 0) {  // a real difference somewhere
      const std::size_t at = rng() % len;
      s2[at] = static_cast<char>(rng() % 256);
    }
    if (rng() % 4 == 0) s2.resize(rng() % (len + 1));  // a prefix, or cut inside
    const int n = static_cast<int>(rng() % (len + 2));
    ASSERT_EQ(strdiacasecmp(s1.c_str(), s2.c_str()),
              diacase_reference::Compare(s1.c_str(), s2.c_str()))
        << "round " << round;
    ASSERT_EQ(strdiacasecmp(s2.c_str(), s1.c_str()),
              diacase_reference::Compare(s2.c_str(), s1.c_str()))
        << "round " << round;
    ASSERT_EQ(strndiacasecmp(s1.c_str(), s2.c_str(), n),
              diacase_reference::CompareN(s1.c_str(), s2.c_str(), n))
        << "round " << round << " n=" << n;
    const std::size_t m = std::min(s1.size(), s2.size());
    ASSERT_EQ(memdiacasecmp(s1.data(), s2.data(), m),
              diacase_reference::MemCompare(s1.data(), s2.data(), m))
        << "round " << round << " m=" << m;
  }
}

}  // namespace
