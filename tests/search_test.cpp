// search_test.cpp -- strdiacasestr, memdiacasemem, diacase::find and
// diacase::utf8::find_match against naive models, over every kernel this CPU
// runs, and between guard pages.  Linked against the static library, which
// keeps the kernels' names visible.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diacase.h"
#include "diacase.hpp"
#include "guarded_buffer.h"
#include "kernels/kernel.h"
#include "kernels/search_kernels.h"
#include "over_kernels.h"

namespace {

using diacase_test::GuardedBuffer;

// The model: every position compared with the needle, byte by folded byte.
std::size_t NaiveFind(std::string_view h, std::string_view n, std::size_t pos = 0) {
  if (pos > h.size()) return diacase::npos;
  for (std::size_t i = pos; i + n.size() <= h.size(); ++i) {
    std::size_t k = 0;
    while (k < n.size() && diacase::upper(static_cast<unsigned char>(h[i + k])) ==
                               diacase::upper(static_cast<unsigned char>(n[k]))) {
      ++k;
    }
    if (k == n.size()) return i;
  }
  return diacase::npos;
}

std::size_t MemFind(std::string_view h, std::string_view n) {
  const void* p = memdiacasemem(h.data(), h.size(), n.data(), n.size());
  return p == nullptr ? diacase::npos
                      : static_cast<std::size_t>(static_cast<const char*>(p) - h.data());
}

std::size_t StrFind(const std::string& h, const std::string& n) {
  const char* p = strdiacasestr(h.c_str(), n.c_str());
  return p == nullptr ? diacase::npos : static_cast<std::size_t>(p - h.c_str());
}

// Random text over a small alphabet, so that matches and near-matches are
// frequent: case pairs of ASCII and of the upper half, and bytes without a
// partner.
std::string RandomText(std::size_t len, std::mt19937& rng, std::string_view alphabet) {
  std::string s(len, '\0');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

std::string FlipCase(std::string s, std::mt19937& rng) {
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    const unsigned char other = diacase::upper(u) == u ? diacase::lower(u) : diacase::upper(u);
    if (rng() % 2 != 0) c = static_cast<char>(other);
  }
  return s;
}

class SearchTest : public diacase_test::OverKernels {};

// The filters test two bytes a needle byte may be: the fold of a byte has
// exactly those two preimages.
TEST(SearchByteClass, HoldsEveryByteThatFoldsAlike) {
  for (int a = 0; a < 256; ++a) {
    const auto cls = diacase::internal::search::ClassOf(static_cast<unsigned char>(a));
    for (int b = 0; b < 256; ++b) {
      const bool alike = _diacasemap[a] == _diacasemap[b];
      EXPECT_EQ(alike, b == cls.upper || b == cls.lower) << a << " " << b;
    }
  }
}

TEST_P(SearchTest, AgreesWithTheModelOnRandomText) {
  std::mt19937 rng(1234);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  // 0x00 only for the counted forms.
  const std::string alphabets[] = {"aAb", "aAbB\x8E\x83\xBF\xAF", std::string("aA\0\x8E\x83", 5)};
  for (const std::string& alphabet : alphabets) {
    const bool has_nul = alphabet.find('\0') != std::string::npos;
    for (int round = 0; round < 3000; ++round) {
      const std::size_t hlen = rng() % (round % 10 == 0 ? 400 : 90);
      const std::size_t nlen = 1 + rng() % (round % 3 == 0 ? 20 : 5);
      const std::string h = RandomText(hlen, rng, alphabet);
      // Half the needles are cut from the haystack in another case.
      std::string n = RandomText(nlen, rng, alphabet);
      if (round % 2 == 0 && hlen >= nlen) {
        n = FlipCase(h.substr(rng() % (hlen - nlen + 1), nlen), rng);
      }
      SCOPED_TRACE(testing::Message() << "haystack " << testing::PrintToString(h) << " needle "
                                      << testing::PrintToString(n));
      const std::size_t want = NaiveFind(h, n);
      ASSERT_EQ(MemFind(h, n), want);
      ASSERT_EQ(diacase::find(h, n), want);
      ASSERT_EQ(diacase::contains(h, n), want != diacase::npos);
      if (!has_nul) {
        ASSERT_EQ(StrFind(h, n), want);
      }
      // Every later match, from every position.
      const std::size_t pos = rng() % (hlen + 2);
      ASSERT_EQ(diacase::find(h, n, pos), NaiveFind(h, n, pos)) << "pos " << pos;
    }
  }
}

// Needles whose first and last bytes pass the filter at every position of
// a haystack that almost matches everywhere: the checks run out of budget
// and Two-Way finishes the search, which must still find the first match.
TEST_P(SearchTest, NearMatchesEverywhereStillFindTheFirstMatch) {
  struct Case {
    std::string needle;
    std::string unit;  // the haystack repeats it
    std::string tail;  // then ends with it
  };
  const std::string a100(100, 'a');
  const std::string A99(99, 'A');
  const Case cases[] = {
      {a100 + "b" + a100, "a", "B" + a100},    // a^k b a^k in a's
      {a100, A99 + "b", A99 + "a"},            // a^k in (a^(k-1) b)*
      {"\x8E" + A99 + "x", "a", "X"},          // é a^k x: never matches
      {std::string(50, 'a') + "b", "a", "A"},  // a^k b: absent
      {"ab" + std::string(60, 'a') + "ab", "ab" + std::string(59, 'A'),
       "AB" + std::string(60, 'A') + "Ab"},
  };
  for (const Case& c : cases) {
    std::string h;
    while (h.size() < 50000) h += c.unit;
    h += c.tail;
    SCOPED_TRACE(testing::Message() << "needle " << c.needle.size() << " bytes");
    const std::size_t want = NaiveFind(h, c.needle);
    EXPECT_EQ(MemFind(h, c.needle), want);
    EXPECT_EQ(StrFind(h, c.needle), want);
    EXPECT_EQ(diacase::find(h, c.needle, 7), NaiveFind(h, c.needle, 7));
  }
}

// Two-Way on its own, from every start, against the model.
TEST(SearchTwoWay, AgreesWithTheModel) {
  std::mt19937 rng(99);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int round = 0; round < 20000; ++round) {
    const std::string h = RandomText(rng() % 60, rng, round % 2 == 0 ? "aA" : "aAbB\x8E\x83");
    const std::string n = RandomText(1 + rng() % 8, rng, round % 4 < 2 ? "aA" : "abAB");
    const std::size_t start = h.empty() ? 0 : rng() % (h.size() + 1);
    const auto* hp = reinterpret_cast<const unsigned char*>(h.data());
    const auto* np = reinterpret_cast<const unsigned char*>(n.data());
    std::size_t got = diacase::internal::search::TwoWay(hp, h.size(), np, n.size(), start);
    if (got == h.size()) got = diacase::npos;
    ASSERT_EQ(got, NaiveFind(h, n, start))
        << testing::PrintToString(h) << " / " << testing::PrintToString(n) << " from " << start;
  }
}

// strdiacasestr learns the haystack's length a chunk at a time: matches
// that straddle the chunks' edges, long needles and long haystacks.
TEST_P(SearchTest, StrdiacasestrFindsMatchesAcrossItsChunks) {
  std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (std::size_t nlen : {1U, 6U, 16U, 1023U, 1500U, 70000U}) {
    const std::string needle = RandomText(nlen, rng, "xyZ\x8E");
    for (std::size_t at : {0U, 1000U, 1020U, 1024U, 3070U, 7168U, 65530U, 200000U}) {
      std::string h = RandomText(at, rng, "abc");
      h += FlipCase(needle, rng);
      h += RandomText(100, rng, "abc");
      EXPECT_EQ(StrFind(h, needle), at) << nlen << " at " << at;
      h.resize(at + nlen - 1);  // the match cut short by the terminator
      EXPECT_EQ(StrFind(h, needle), diacase::npos) << nlen << " at " << at;
    }
  }
}

TEST_P(SearchTest, EmptyNeedlesAndShortHaystacks) {
  EXPECT_EQ(StrFind("", ""), 0U);
  EXPECT_EQ(StrFind("abc", ""), 0U);
  EXPECT_EQ(StrFind("", "a"), diacase::npos);
  EXPECT_EQ(StrFind("ab", "abc"), diacase::npos);
  const char hay[] = "abc";
  EXPECT_EQ(memdiacasemem(hay, 3, "x", 0), hay);
  EXPECT_EQ(memdiacasemem(nullptr, 0, nullptr, 0), nullptr);  // the start of nothing
  EXPECT_EQ(memdiacasemem(hay, 0, "a", 1), nullptr);
  EXPECT_EQ(memdiacasemem(hay, 2, "abc", 3), nullptr);
  EXPECT_EQ(diacase::find("abc", "", 3), 3U);
  EXPECT_EQ(diacase::find("abc", "", 4), diacase::npos);
  EXPECT_EQ(diacase::find("abc", "C", 3), diacase::npos);
  EXPECT_EQ(diacase::find("abc", "C", 2), 2U);
  // Mon RÉSUMÉ 2024.txt finds résumé; accents count (résume is not there).
  const std::string name = "Mon R\x83SUM\x83 2024.txt";
  EXPECT_EQ(diacase::find(name, "r\x8Esum\x8E"), 4U);
  EXPECT_FALSE(diacase::contains(name, "r\x8Esume"));
  EXPECT_EQ(StrFind(name, "\x8E 2024.TXT"), 9U);
}

// The reading rule, between guard pages: each string ends at the last
// readable byte (or begins at the first), so one byte read outside crashes.
TEST_P(SearchTest, ReadsOnlyInsideBothStrings) {
  GuardedBuffer hb(1 << 17);
  GuardedBuffer nb(1 << 12);
  std::mt19937 rng(5);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 80; ++len) lengths.push_back(len);
  for (std::size_t len : {127U, 128U, 129U, 1000U, 1025U, 5000U, 70000U}) lengths.push_back(len);
  for (std::size_t hlen : lengths) {
    for (std::size_t nlen : {1U, 2U, 3U, 7U, 16U, 33U, 64U, 65U, 200U}) {
      const std::string h = RandomText(hlen, rng, "aAbB\x8E\x83");
      std::string n = RandomText(nlen, rng, "aAbB\x8E\x83");
      if (hlen >= nlen && rng() % 2 == 0) n = FlipCase(h.substr(hlen - nlen), rng);  // at the end
      const std::size_t want = NaiveFind(h, n);
      SCOPED_TRACE(testing::Message() << hlen << " / " << nlen);
      for (bool at_start : {false, true}) {
        const char* hp = at_start ? hb.PlaceAtStart(h) : hb.Place(h);
        const char* np = at_start ? nb.PlaceAtStart(n) : nb.Place(n);
        const void* got = memdiacasemem(hp, h.size(), np, n.size());
        ASSERT_EQ(got == nullptr ? diacase::npos
                                 : static_cast<std::size_t>(static_cast<const char*>(got) - hp),
                  want);
        ASSERT_EQ(diacase::find(std::string_view(hp, h.size()), std::string_view(np, n.size())),
                  want);
        const char* hs = at_start ? hb.PlaceAtStart(h + '\0') : hb.Place(h + '\0');
        const char* ns = at_start ? nb.PlaceAtStart(n + '\0') : nb.Place(n + '\0');
        const char* sgot = strdiacasestr(hs, ns);
        ASSERT_EQ(sgot == nullptr ? diacase::npos : static_cast<std::size_t>(sgot - hs), want);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// UTF-8: text built from pieces whose unit boundaries are known, so that the
// model needs only utf8::equal() over the pieces' boundaries.

struct Piece {
  const char* bytes;
  bool ends_ascii;  // the piece's last byte is ASCII (a mark after it would pair)
};

const Piece kPieces[] = {
    {"e", true},
    {"E", true},
    {"\xC3\xA9", false},  // é
    {"\xC3\x89", false},
    {"e\xCC\x81", false},
    {"E\xCC\x81", false},  // É, é and É decomposed
    {"k", true},
    {"K", true},
    {"\xE2\x84\xAA", false},  // Kelvin sign = K
    {"\xC5\x82", false},
    {"z", true},
    {"\xFF", false},  // ł, z, an invalid byte
    {"\xC3\x85", false},
    {"\xE2\x84\xAB", false},
    {"a\xCC\x8A", false},  // Å three ways
    {"\xC3\xA5", false},
};
const char* const kLoneMark = "\xCC\x81";  // U+0301 on its own: only after a non-ASCII byte

struct Built {
  std::string text;
  std::vector<std::size_t> boundaries;  // every unit boundary, 0 and the end included
};

Built BuildText(std::size_t pieces, std::mt19937& rng, std::size_t range) {
  Built b;
  b.boundaries.push_back(0);
  bool last_ascii = false;
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t pick = rng() % (range + 1);
    if (pick == range) {
      if (last_ascii || b.text.empty()) continue;
      b.text += kLoneMark;
      last_ascii = false;
    } else {
      b.text += kPieces[pick].bytes;
      last_ascii = kPieces[pick].ends_ascii;
    }
    b.boundaries.push_back(b.text.size());
  }
  return b;
}

diacase::utf8::match NaiveUtf8Find(const Built& h, std::string_view needle, std::size_t pos) {
  for (std::size_t i : h.boundaries) {
    if (i < pos) continue;
    for (std::size_t j : h.boundaries) {
      if (j < i) continue;
      if (diacase::utf8::equal(std::string_view(h.text).substr(i, j - i), needle)) {
        return {i, j - i};
      }
    }
  }
  return {diacase::npos, 0};
}

TEST_P(SearchTest, Utf8AgreesWithTheModelOnPieces) {
  std::mt19937 rng(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::size_t all = sizeof kPieces / sizeof kPieces[0];
  for (int round = 0; round < 6000; ++round) {
    // The e/é pieces only, those with z and k, or all.
    const std::size_t range =
        round % 3 == 0 ? 6 : (round % 3 == 1 ? 11 : all);  // the e/é pieces only, or all
    const Built h = BuildText(rng() % 40, rng, range);
    const Built n = BuildText(1 + rng() % (round % 3 == 0 ? 7 : 4), rng, range);
    const std::size_t pos = h.text.empty() ? 0 : rng() % (h.text.size() + 1);
    SCOPED_TRACE(testing::Message() << testing::PrintToString(h.text) << " / "
                                    << testing::PrintToString(n.text) << " from " << pos);
    const auto want = NaiveUtf8Find(h, n.text, pos);
    const auto got = diacase::utf8::find_match(h.text, n.text, pos);
    ASSERT_EQ(got.offset, want.offset);
    if (want.offset != diacase::npos) {
      ASSERT_EQ(got.length, want.length);
    }
    ASSERT_EQ(diacase::utf8::contains(h.text, n.text),
              NaiveUtf8Find(h, n.text, 0).offset != diacase::npos);
  }
}

TEST_P(SearchTest, Utf8MatchesWholeUnits) {
  struct Case {
    const char* haystack;
    const char* needle;
    std::size_t offset;
    std::size_t length;
  };
  const std::size_t none = diacase::npos;
  const Case cases[] = {
      {"caf"
       "e\xCC\x81",
       "e", none, 0},  // e is not found inside é
      {"caf"
       "e\xCC\x81"
       "e",
       "e", 6, 1},  // but after it
      {"caf"
       "e\xCC\x81",
       "\xC3\xA9", 3, 3},                  // é composed finds é decomposed
      {"caf\xC3\xA9", "E\xCC\x81", 3, 2},  // and the other way round
      {"Mon R\xC3\x89SUM\xC3\x89 2024.txt", "r\xC3\xA9sum\xC3\xA9", 4, 8},
      {"\xE2\x84\xAA"
       "elvin",
       "KELVIN", 0, 8},                        // the Kelvin sign is K
      {"a\xCC\x8A", "a", none, 0},             // å decomposed is one unit
      {"\xC5\x82\xCC\x81", "\xCC\x81", 2, 2},  // a lone mark after ł is a unit
      {"x\xE2\x84", "\xE2", 1, 1},             // a cut character: invalid bytes
      {"x\xE2\x84", "\x84", 2, 1},
      {"\xC3\xA9", "\xA9", none, 0},  // never inside a character
      {"abc", "", 0, 0},
  };
  for (const Case& c : cases) {
    const auto got = diacase::utf8::find_match(c.haystack, c.needle);
    EXPECT_EQ(got.offset, c.offset) << testing::PrintToString(std::string(c.haystack)) << " / "
                                    << testing::PrintToString(std::string(c.needle));
    if (c.offset != none) {
      EXPECT_EQ(got.length, c.length) << c.haystack;
    }
  }
  // pos inside a unit moves on to the next boundary.
  EXPECT_EQ(diacase::utf8::find("e\xCC\x81xe", "", 1), 3U);
  EXPECT_EQ(diacase::utf8::find("e\xCC\x81xe", "E", 1), 4U);
  EXPECT_EQ(diacase::utf8::find("abc", "", 4), diacase::npos);
}

// Near-matches everywhere: the unit checks run out of budget and the unit
// scan finishes; long needles keep the checks.
TEST_P(SearchTest, Utf8NearMatchesEverywhere) {
  for (std::size_t k : {3U, 100U, 600U}) {
    std::string needle;
    for (std::size_t i = 0; i < k; ++i) needle += "\xC3\xA9";  // é^k x, composed
    needle += "x";
    std::string h;
    for (int i = 0; i < 10000; ++i) h += "e\xCC\x81";  // é decomposed
    const std::size_t end = h.size();
    h += "X";
    const auto got = diacase::utf8::find_match(h, needle);
    EXPECT_EQ(got.offset, end - 3 * k) << k;
    EXPECT_EQ(got.length, 3 * k + 1) << k;
    EXPECT_EQ(diacase::utf8::find(h, needle + "y"), diacase::npos) << k;
  }
}

TEST_P(SearchTest, Utf8ReadsOnlyInsideTheViews) {
  GuardedBuffer hb(1 << 12);
  GuardedBuffer nb(1 << 12);
  const char* const texts[] = {"e",           "e\xCC",        "\xC3",    "\xE2\x84",
                               "caf\xC3\xA9", "cafe\xCC\x81", "\xF0\x9F"};
  for (const char* ht : texts) {
    for (const char* nt : texts) {
      for (bool at_start : {false, true}) {
        const std::string h = ht;
        const std::string n = nt;
        const char* hp = at_start ? hb.PlaceAtStart(h) : hb.Place(h);
        const char* np = at_start ? nb.PlaceAtStart(n) : nb.Place(n);
        const auto got = diacase::utf8::find_match({hp, h.size()}, {np, n.size()});
        const auto want = diacase::utf8::find_match(h, n);
        EXPECT_EQ(got.offset, want.offset);
      }
    }
  }
}

DIACASE_TEST_OVER_KERNELS(SearchTest);

}  // namespace
