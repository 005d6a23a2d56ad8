// sort_test.cpp -- diacase::sort and diacase::utf8::sort against
// std::stable_sort with the comparators, on random texts and on the shapes
// that make radix sorts slow or wrong: long shared runs, identical texts,
// texts that end early or are empty, trailing 0x00 bytes, UTF-8 units cut
// by the 8-byte steps, case variants that must keep their order.
#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "diacase.hpp"

namespace {

// Random texts: a run from `runs` (often shared by many texts), then a few
// pieces, each piece in any case.
std::vector<std::string> RandomTexts(std::mt19937& rng, std::size_t count,
                                     const std::vector<std::string>& runs,
                                     const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string t = runs[rng() % runs.size()];
    if (rng() % 2 != 0) t = diacase::to_lower(t);
    for (auto k = rng() % 7; k > 0; --k) t += pieces[rng() % pieces.size()];
    out.push_back(t);
  }
  return out;
}

// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<std::string> kRuns = {"",
                                        "abc",
                                        "ABCDEFGH",
                                        std::string(9, 'q'),
                                        std::string(70, 'Q'),
                                        std::string(300, 'q') + "\xC3\xA9",
                                        std::string(130, '\0')};
// Mac OS Roman bytes and UTF-8 pieces alike: each sort reads them its way.
// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<std::string> kPieces = {
    "a",        "A",         "b",     std::string(1, '\0'), "\x8E",     "\x83",
    "\xC3\xA9", "E\xCC\x81", "e\xCC", "\xE5\x9B\xBD",       "\xCB\x87", "\xFF",
    "\xC3",     " ",         "zz"};

// An element larger than the engine's items, whose move may throw: the
// sort gathers such elements into storage of their own.
struct Labelled {
  std::string text;
  std::string label = std::string(40, 'L');
  Labelled(const std::string& t) : text(t) {}  // NOLINT(google-explicit-constructor)
  Labelled(const Labelled&) = default;
  Labelled(Labelled&& other) noexcept(false) = default;
  Labelled& operator=(const Labelled&) = default;
  Labelled& operator=(Labelled&& other) noexcept(false) = default;
  ~Labelled() = default;
  operator std::string_view() const { return text; }  // NOLINT(google-explicit-constructor)
  bool operator==(const Labelled& other) const { return text == other.text; }
};

// `spare_items`: the engine's own limit on the groups it splits through
// spare memory (larger groups are split in place), or 0 for the default.
template <class Value>
void ExpectSortsLikeStableSort(std::vector<std::string> texts, bool utf8,
                               std::size_t spare_items = 0) {
  std::vector<Value> got(texts.begin(), texts.end());
  std::vector<Value> want = got;
  if (utf8) {
    std::stable_sort(want.begin(), want.end(), diacase::utf8::less());
  } else {
    std::stable_sort(want.begin(), want.end(), diacase::less());
  }
  if (spare_items != 0) {
    diacase::radix_sort::SortRange(got.begin(), got.end(), utf8, spare_items);
  } else if (utf8) {
    diacase::utf8::sort(got.begin(), got.end());
  } else {
    diacase::sort(got.begin(), got.end());
  }
  // Byte for byte: texts equal by the order keep their order.
  EXPECT_TRUE(got == want) << texts.size() << " texts, utf8 " << utf8;
}

TEST(Sort, MatchesStableSortOnAdversarialShapes) {
  std::mt19937 rng(2026);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (const std::size_t count : {0U, 1U, 2U, 5U, 47U, 48U, 49U, 200U, 3000U}) {
    for (int round = 0; round < 4; ++round) {
      const std::vector<std::string> texts = RandomTexts(rng, count, kRuns, kPieces);
      for (const bool utf8 : {false, true}) {
        ExpectSortsLikeStableSort<std::string>(texts, utf8);
        ExpectSortsLikeStableSort<std::string_view>(texts, utf8);
      }
    }
  }
}

TEST(Sort, GroupsLargerThanTheSpareMemoryAreSplitInPlace) {
  // The library's sorts split groups through spare memory of up to a
  // million items; with a small limit, one sort splits groups on both
  // sides of it, at every level.
  std::mt19937 rng(3);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (const std::size_t spare : {1U, 47U, 48U, 300U, 2999U, 3000U}) {
    const std::vector<std::string> texts = RandomTexts(rng, 3000, kRuns, kPieces);
    for (const bool utf8 : {false, true}) {
      ExpectSortsLikeStableSort<std::string>(texts, utf8, spare);
      ExpectSortsLikeStableSort<std::string_view>(texts, utf8, spare);
    }
  }
}

TEST(Sort, LargeRangesSplitOnTwoBytesFirst) {
  // From 65,536 elements the first split takes two key bytes at once, out
  // of the memory the items were made in.
  std::mt19937 rng(65536);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::vector<std::string> runs = {"", "a", "Ab", "abc", "\x8E", std::string(9, 'q')};
  for (const std::size_t count : {65535U, 65536U}) {
    const std::vector<std::string> texts = RandomTexts(rng, count, runs, kPieces);
    for (const bool utf8 : {false, true}) ExpectSortsLikeStableSort<std::string>(texts, utf8);
  }
}

TEST(Sort, IdenticalAndEmptyTextsKeepTheirOrder) {
  for (const std::size_t count : {3U, 60U, 500U}) {
    for (const std::string& t : {std::string(), std::string(5000, 'x'), std::string(4000, '\0'),
                                 std::string(2000, 'e') + "\xCC\x81"}) {
      std::vector<std::string> texts;
      for (std::size_t i = 0; i < count; ++i) {
        // Case variants of one text, which compare equal.
        texts.push_back(i % 3 == 0 ? diacase::to_upper(t) : t);
      }
      for (const bool utf8 : {false, true}) ExpectSortsLikeStableSort<std::string>(texts, utf8);
    }
  }
}

TEST(Sort, Utf8FormsOfDifferentLengthsShareGroups) {
  // Groups whose first 8 key bytes are equal though their texts spell them
  // in forms of different lengths (precomposed, letter and mark, either
  // case, a character of 3 bytes), or hold keys of more than one byte: the
  // deeper levels must go on from the right place in each text, and keys
  // that end must count key bytes, not bytes of text.
  std::mt19937 rng(16);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::vector<std::string> e_acute = {"\xC3\xA9", "e\xCC\x81", "\xC3\x89", "E\xCC\x81"};
  const std::vector<std::string> tails = {
      "",  "b", "\xC3\xA9",           "e\xCC\x81",   "\xE5\x9B\xBD",
      "q", "Q", std::string(1, '\0'), "\xE2\x82\xAC"};
  // Each pattern gives 8 key bytes: 'e' is any form of e acute, 'u' the euro
  // sign (3 bytes), 'x' a character outside the set (a key of 5 bytes),
  // ASCII letters themselves in either case.
  for (const std::string pattern : {"aeuaeaea", "eeeeeeee", "aaaaaaae", "aaxa"}) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
      std::string t;
      for (const char c : pattern) {
        if (c == 'e') {
          t += e_acute[rng() % e_acute.size()];
        } else if (c == 'u') {
          t += "\xE2\x82\xAC";
        } else if (c == 'x') {
          t += "\xE5\x9B\xBD";
        } else {
          t += rng() % 2 != 0 ? diacase::to_upper(std::string(1, c)) : std::string(1, c);
        }
      }
      for (auto k = rng() % 3; k > 0; --k) t += tails[rng() % tails.size()];
      texts.push_back(t);
    }
    ExpectSortsLikeStableSort<std::string>(texts, true);
  }
}

TEST(Sort, Utf8LongSharedRunsGoOnLevelByLevel) {
  // Long runs of one accented letter spelt in its forms, then a short tail:
  // each 8 key bytes of the run end at a unit boundary of every text, so
  // the texts go on from there on their items; a character whose key has
  // more than one byte (the euro sign) cuts some of them inside it.
  std::mt19937 rng(200);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::vector<std::string> forms = {"\xC3\xA9", "\xC3\x89", "e\xCC\x81"};
  for (const std::string lead : {"", "abc", "\xE2\x82\xAC"}) {
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
      std::string t = lead;
      for (int k = 0; k < 150; ++k) t += forms[rng() % forms.size()];
      for (auto k = rng() % 4; k > 0; --k) t += static_cast<char>('0' + rng() % 3);
      texts.push_back(t);
    }
    ExpectSortsLikeStableSort<std::string>(texts, true);
  }
}

TEST(Sort, RandomNames) {
  std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::vector<std::string> runs = {"Martin", "martin ", "Dubois",
                                         std::string("Lef\x8F") + "bvre", "M"};
  const std::vector<std::string> pieces = {"a", "e", "\x8E", "\x83", " ", "1", "2", "\xC3\xA9"};
  const std::vector<std::string> texts = RandomTexts(rng, 20000, runs, pieces);
  for (const bool utf8 : {false, true}) {
    ExpectSortsLikeStableSort<std::string>(texts, utf8);
    ExpectSortsLikeStableSort<std::string_view>(texts, utf8);
    ExpectSortsLikeStableSort<Labelled>(texts, utf8);
  }
}

}  // namespace
