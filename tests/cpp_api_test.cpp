// Tests of the C++ interface: compare, equal, starts_with, ends_with, the
// folded copies, and the function objects in real containers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "diacase.hpp"
#include "guarded_buffer.h"
#include "over_kernels.h"

namespace {

using namespace std::string_literals;
using std::string_view;

std::mt19937& Rng() {
  static std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  return rng;
}

// A random string of case variants of a few letters, and a case variant of
// it.  With `nul`, 0x00 may occur.
std::pair<std::string, std::string> RandomPair(std::size_t len, bool nul) {
  static const std::string letters = "aAzZ\x8E\x83\x9A\x85\xB9\xB8\xD8\xD9[_\xA7\xFF\x7F\x80";
  std::string a;
  std::string b;
  for (std::size_t i = 0; i < len; ++i) {
    const auto c = static_cast<unsigned char>(letters[Rng()() % letters.size()]);
    const auto other = diacase::upper(c) == c ? diacase::lower(c) : diacase::upper(c);
    a += static_cast<char>(c);
    b += static_cast<char>(Rng()() % 2 != 0 ? other : c);
  }
  if (len != 0 && Rng()() % 2 != 0) b[Rng()() % len] = static_cast<char>(Rng()() % 256);
  if (Rng()() % 4 == 0) b.resize(Rng()() % (len + 1));
  if (!nul) {
    for (char& c : b) c = c == '\0' ? 'x' : c;
  }
  return {a, b};
}

int Sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Each test once with every kernel this CPU has, each run starting the
// random strings afresh, so that every kernel is given the same ones.
class CppTest : public diacase_test::OverKernels {
 protected:
  void SetUp() override {
    OverKernels::SetUp();
    Rng().seed(7);
  }
};
class CppCompare : public CppTest {};
class CppPrefixSuffix : public CppTest {};
class CppFold : public CppTest {};
class CppContainers : public CppTest {};
class CppHash : public CppTest {};
class CppReadingRule : public CppTest {};
DIACASE_TEST_OVER_KERNELS(CppCompare);
DIACASE_TEST_OVER_KERNELS(CppPrefixSuffix);
DIACASE_TEST_OVER_KERNELS(CppFold);
DIACASE_TEST_OVER_KERNELS(CppContainers);
DIACASE_TEST_OVER_KERNELS(CppHash);
DIACASE_TEST_OVER_KERNELS(CppReadingRule);

TEST_P(CppCompare, MatchesTheCFunctionOnNulFreeViews) {
  for (int round = 0; round < 4000; ++round) {
    const auto [a, b] = RandomPair(Rng()() % 200, false);
    ASSERT_EQ(diacase::compare(a, b), strdiacasecmp(a.c_str(), b.c_str())) << round;
    ASSERT_EQ(diacase::compare(b, a), strdiacasecmp(b.c_str(), a.c_str())) << round;
  }
}

TEST_P(CppCompare, EmbeddedNulPrefixesAndEmptyViews) {
  struct Case {
    std::string a, b;
    int want;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -65},
      {"a", "", 65},
      {"", "\0"s, -1},  // the end of a view sorts before 0x00
      {"\0"s, "", 1},
      {"a\0b"s, "A\0B"s, 0},  // 0x00 is an ordinary byte
      {"a\0b"s, "a\0c"s, -1},
      {"a\0"s, "a"s, 1},
      {"a"s, "a\0"s, -1},
      {"abc", "ABCD", -68},
      {"\x8E", "e", 62},
      {"\x80", "\x81", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(diacase::compare(c.a, c.b), c.want);
    EXPECT_EQ(diacase::equal(c.a, c.b), c.want == 0);
  }
}

TEST_P(CppCompare, IsAntisymmetricAndAgreesWithEqual) {
  for (int round = 0; round < 4000; ++round) {
    const auto [a, b] = RandomPair(Rng()() % 100, true);
    const int ab = diacase::compare(a, b);
    ASSERT_EQ(ab, -diacase::compare(b, a)) << round;
    ASSERT_EQ(ab == 0, diacase::equal(a, b)) << round;
    ASSERT_EQ(diacase::equal(a, b), diacase::to_upper(a) == diacase::to_upper(b)) << round;
    // The order is that of the folded bytes, as unsigned chars.
    const std::string fa = diacase::to_upper(a);
    const std::string fb = diacase::to_upper(b);
    ASSERT_EQ(Sign(ab), Sign(string_view(fa).compare(fb))) << round;
  }
}

TEST_P(CppPrefixSuffix, Cases) {
  struct Case {
    std::string s, affix;
    bool starts, ends;
  };
  const Case cases[] = {
      {"", "", true, true},           {"abc", "", true, true},
      {"", "a", false, false},        {"\x83t\x83", "\x8E", true, true},  // ÉtÉ, é
      {"Abc", "aB", true, false},     {"Abc", "BC", false, true},
      {"abc", "abcd", false, false},  {"e\x8E", "E", true, false},  // eé, E: accents count
      {"a\0b"s, "A\0"s, true, false}, {"a\0b"s, "\0B"s, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.s) + " / " + testing::PrintToString(c.affix));
    EXPECT_EQ(diacase::starts_with(c.s, c.affix), c.starts);
    EXPECT_EQ(diacase::ends_with(c.s, c.affix), c.ends);
  }
}

TEST_P(CppFold, UpperLowerAndCopiesGoThroughTheTables) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string up = diacase::to_upper(all);
  const std::string low = diacase::to_lower(all);
  ASSERT_EQ(up.size(), 256U);
  ASSERT_EQ(low.size(), 256U);
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    EXPECT_EQ(diacase::upper(c), _diacasemap[b]);
    EXPECT_EQ(diacase::lower(c), _dialowermap[b]);
    EXPECT_EQ(static_cast<unsigned char>(up[c]), _diacasemap[b]);
    EXPECT_EQ(static_cast<unsigned char>(low[c]), _dialowermap[b]);
  }
}

TEST_P(CppContainers, MapFindsByAStringViewProbe) {
  std::map<std::string, int, diacase::less> ages;
  ages["\x83T\x83"] = 1;                                // ÉTÉ
  ages["Zo\x8E"] = 2;                                   // Zoé
  ages["ete"] = 3;                                      // no accents: a different key
  const auto it = ages.find(string_view("\x8Et\x8E"));  // été, no std::string built
  ASSERT_NE(it, ages.end());
  EXPECT_EQ(it->second, 1);
  EXPECT_EQ(ages.count("ZO\x83"), 1U);  // ZOÉ
  EXPECT_EQ(ages.size(), 3U);
}

TEST_P(CppContainers, SetsKeepOneOfTwoCaseVariants) {
  std::set<std::string, diacase::less> ordered;
  std::unordered_set<std::string, diacase::hash, diacase::equal_to> unordered;
  for (const char* name : {"\x83mile", "\x8Emile", "emile", "\x85sterberg", "\x9Asterberg"}) {
    ordered.insert(name);
    unordered.insert(name);
  }
  EXPECT_EQ(ordered.size(), 3U);  // Émile/émile, emile, Österberg/österberg
  EXPECT_EQ(unordered.size(), 3U);
  EXPECT_EQ(*ordered.begin(), "emile");  // the upper half sorts after ASCII
  EXPECT_EQ(unordered.count("\x83MILE"), 1U);
}

// A table with a random seed, as diacase_hash(3) shows for keys from outside:
// case variants are still one key, and the seed changes the values.
TEST_P(CppHash, SeededTablesKeepOneOfTwoCaseVariants) {
  std::random_device entropy;
  const std::uint64_t seed = std::uint64_t{entropy()} << 32 | entropy();
  std::unordered_set<std::string, diacase::hash, diacase::equal_to> seen(0, diacase::hash{seed});
  for (const char* name : {"Zo\x8E", "ZO\x83", "zoe", "\x85sterberg", "\x9Asterberg"}) {
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen.count("zo\x83"), 1U);
  int differ = 0;
  for (const char* name : {"Zo\x8E", "zoe", "\x85sterberg", "a", ""}) {
    differ += diacase::hash{seed}(name) != diacase::hash{seed ^ 1}(name) ? 1 : 0;
  }
  EXPECT_EQ(differ, 5);
}

TEST_P(CppHash, EqualViewsHashAlike) {
  const diacase::hash h;
  for (int round = 0; round < 4000; ++round) {
    auto [a, b] = RandomPair(Rng()() % 300, true);
    b = a;
    for (char& c : b) {
      const auto u = static_cast<unsigned char>(c);
      if (Rng()() % 2 != 0) c = static_cast<char>(diacase::upper(u) == u ? diacase::lower(u) : u);
    }
    ASSERT_TRUE(diacase::equal(a, b));
    ASSERT_EQ(h(a), h(b)) << round;
  }
  EXPECT_NE(h(""), h("\0"s));  // lengths count
  EXPECT_NE(h("\0"s), h("\0\0"s));
}

TEST_P(CppHash, SpreadsDistinctNames) {
  // 200,000 distinct short names: no full 64-bit collision, and the low bits
  // (what a hash table uses) fill 4096 buckets evenly.
  const diacase::hash h;
  std::unordered_set<std::size_t> seen;
  std::vector<int> buckets(4096);
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const std::string name = "user" + std::to_string(i) + "\x8E";
    ASSERT_TRUE(seen.insert(h(name)).second) << name;
    ++buckets[h(name) % buckets.size()];
  }
  const double mean = static_cast<double>(count) / static_cast<double>(buckets.size());
  double chi2 = 0;
  for (int n : buckets) chi2 += (n - mean) * (n - mean) / mean;
  // For 4095 degrees of freedom the chi-square statistic is 4095 +- 91.
  EXPECT_LT(chi2, 4095 + 6 * 91.0);
}

// The values are the same on every CPU, as diacase.h says: pinned here, so
// that the big-endian build checks how its word code reads the bytes.  Views
// of each load pattern of the short form (1-3, 4-7, 8-16, 17-32 and 33-64 bytes)
// and of the stream form, ASCII and upper half, each value also that of its
// case variant.
TEST_P(CppHash, ValuesAreTheSameOnEveryCpu) {
  std::string long_text;
  for (int k = 0; k < 40; ++k) long_text += "\x83mile \x85sterberg ";
  const struct {
    std::string text;
    std::uint64_t value;   // seed 0
    std::uint64_t seeded;  // seed 42
  } kCases[] = {
      {"", 0xCED3A3BC9647A66BULL, 0x381406930081AF9FULL},
      {"a", 0xEC00D4F698CAE035ULL, 0x78A3F1472337CC11ULL},
      {"abc", 0xAC4889E95F1C1621ULL, 0x9BBFAD25B6FD2CF2ULL},
      {"Photo", 0x64222A02F1CB411FULL, 0x26409689BFC2C767ULL},
      {"Hello, World", 0xB49FE8924BA46B50ULL, 0x5C6018CBE24B17F6ULL},
      {"Invoice_2024 backup.pdf", 0x0EE63D22A2B8ACB4ULL, 0x0832BB0CB79203EAULL},
      {"report-2026-12-24 final draft, page 12 of 40", 0x3E708D41F35623C2ULL,
       0x604A03605A583F70ULL},
      {"\x8Emile \x9Asterberg", 0x380A66973BF75B53ULL, 0xAAF6F34796EC9A3CULL},
      {long_text.substr(0, 24), 0xDA034373BA640C26ULL, 0xF02AC1C9A18B1F8DULL},
      {long_text.substr(0, 40), 0xC81819FABC4EE9A0ULL, 0x9841A7915EE7DEACULL},
      {long_text.substr(0, 64), 0xB32C8D261DB7860EULL, 0x98E278D73E15122BULL},
      {long_text.substr(0, 65), 0x94DBDBE4643BA809ULL, 0xB48AEC9E2931C0B2ULL},
      {long_text, 0xFDB6C4C28EB09166ULL, 0x225A0EE3C1CE7028ULL},
  };
  const diacase::hash h;
  const diacase::hash h42{42};
  for (const auto& c : kCases) {
    EXPECT_EQ(h(c.text), static_cast<std::size_t>(c.value)) << c.text.size();
    EXPECT_EQ(h(diacase::to_lower(c.text)), static_cast<std::size_t>(c.value)) << c.text.size();
    EXPECT_EQ(diacase_hash(c.text.data(), c.text.size(), 0), c.value) << c.text.size();
    EXPECT_EQ(h42(c.text), static_cast<std::size_t>(c.seeded)) << c.text.size();
    EXPECT_EQ(diacase_hash(c.text.data(), c.text.size(), 42), c.seeded) << c.text.size();
  }
}

// The UTF-8 hash likewise, pinned for composed, decomposed and alias forms,
// a character outside the set and one of four bytes.
TEST_P(CppHash, Utf8ValuesAreTheSameOnEveryCpu) {
  const struct {
    std::string_view text;
    std::uint64_t value;
  } kCases[] = {
      {"", 0xCED3A3BC9647A66BULL},  // diacase_hash("") too: one hash
      {"Zo\xC3\xA9", 0x8738186F0E0A4094ULL},
      {"ZOE\xCC\x81", 0x8738186F0E0A4094ULL},
      {"\xE2\x84\xAB", 0xA319AE5190963BC6ULL},  // U+212B, as \xC3\x85
      {"\xC3\x85", 0xA319AE5190963BC6ULL},
      {"\xC5\x82", 0xBC652364DF7AC67BULL},
      {"\xF0\x9F\x98\x80 x", 0x56EC2D63F535F008ULL},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(diacase::utf8::hash{}(c.text), static_cast<std::size_t>(c.value)) << c.text;
    EXPECT_EQ(diacase_utf8_hash(c.text.data(), c.text.size(), 0), c.value) << c.text;
    EXPECT_NE(diacase::utf8::hash{7}(c.text), diacase::utf8::hash{}(c.text)) << c.text;
  }
}

// Every view function reads only inside its views: each view here ends right
// before an inaccessible page, or starts right after one.
TEST_P(CppReadingRule, ViewsBetweenGuardPages) {
  diacase_test::GuardedBuffer buf1(16384);
  diacase_test::GuardedBuffer buf2(16384);
  const diacase::hash h;
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 130; ++len) lengths.push_back(len);
  for (std::size_t len : {255U, 256U, 1000U, 4096U, 9001U}) lengths.push_back(len);
  for (std::size_t len : lengths) {
    SCOPED_TRACE(testing::Message() << "len " << len);
    const auto [a, b] = RandomPair(len, true);
    std::string a_upper = diacase::to_upper(a);
    const std::size_t want_hash = h(a);
    for (int start = 0; start < 2; ++start) {
      auto place = [&](diacase_test::GuardedBuffer& buf, const std::string& s) {
        return string_view(start != 0 ? buf.PlaceAtStart(s) : buf.Place(s), s.size());
      };
      const string_view va = place(buf1, a);
      const string_view vu = place(buf2, a_upper);
      EXPECT_EQ(diacase::compare(va, vu), 0);
      EXPECT_TRUE(diacase::equal(va, vu));
      EXPECT_TRUE(diacase::starts_with(va, vu));
      EXPECT_TRUE(diacase::ends_with(va, vu));
      EXPECT_EQ(h(va), want_hash);
      const string_view vb = place(buf2, b);
      EXPECT_EQ(diacase::compare(va, vb), diacase::compare(a, b));
      EXPECT_EQ(diacase::starts_with(va, vb), diacase::starts_with(a, b));
      EXPECT_EQ(diacase::ends_with(va, vb), diacase::ends_with(a, b));
    }
  }
}

}  // namespace
