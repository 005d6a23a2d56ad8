// utf8_test.cpp -- diacase::utf8, the C forms strdiacasecmp_utf8 and
// strndiacasecmp_utf8, and the conversions, against a model of the rule
// written here on ICU's tables (its "macintosh" converter and NFC), against
// the byte functions on text of the set, and between guard pages.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "diacase.h"
#include "diacase.hpp"
#include "guarded_buffer.h"
#include "over_kernels.h"

namespace {

using diacase_test::GuardedBuffer;

int Sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// ---------------------------------------------------------------------------
// The model: the rule read literally, on ICU's data.

// Apple's table as ICU has it, code point -> byte, with the two additions
// made on purpose (U+0394 and U+E01E, as glibc's iconv writes 0xC6 and 0xF0).
// NOLINTBEGIN(misc-non-private-member-variables-in-classes): a plain bundle of ICU's data
struct Model {
  std::vector<UChar32> to_unicode = std::vector<UChar32>(256);
  std::map<UChar32, int> to_byte;
  const icu::Normalizer2* nfc = nullptr;

  Model() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("macintosh", &status);
    if (U_FAILURE(status) != 0) std::abort();
    for (int b = 0; b < 256; ++b) {
      const char in = static_cast<char>(b);
      UChar out[4];
      status = U_ZERO_ERROR;
      const int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &status);
      to_unicode[static_cast<std::size_t>(b)] = icu::UnicodeString(out, n).char32At(0);
      to_byte[to_unicode[static_cast<std::size_t>(b)]] = b;
    }
    ucnv_close(cnv);
    status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) != 0) std::abort();
  }

  // The byte that NFC of `s` stands for, or -1.
  [[nodiscard]] int ByteOfNfc(const icu::UnicodeString& s) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString r = nfc->normalize(s, status);
    if (r.countChar32() != 1) return -1;
    auto it = to_byte.find(r.char32At(0));
    return it == to_byte.end() ? -1 : it->second;
  }

  // A well-formed UTF-8 character at i: its code point and size, or 0.
  static std::size_t Char(std::string_view s, std::size_t i, UChar32* cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF7 || i + len > s.size()) return 0;
    std::uint32_t v = len == 1 ? c : c & (0x7FU >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return 0;
      v = v << 6 | (d & 0x3FU);
    }
    static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = static_cast<UChar32>(v);
    return len;
  }

  enum Kind { kSet = 0, kOutside = 1, kInvalid = 2 };
  struct Unit {
    Kind kind;
    std::uint32_t value;  // byte, code point or invalid byte
    std::size_t size;
  };

  [[nodiscard]] Unit At(std::string_view s, std::size_t i) const {
    UChar32 c1 = 0;
    const std::size_t n1 = Char(s, i, &c1);
    if (n1 == 0) return {kInvalid, static_cast<unsigned char>(s[i]), 1};
    UChar32 c2 = 0;
    const std::size_t n2 = i + n1 < s.size() ? Char(s, i + n1, &c2) : 0;
    if (n2 != 0) {
      const auto gc = u_charType(c2);
      if (gc == U_NON_SPACING_MARK || gc == U_COMBINING_SPACING_MARK || gc == U_ENCLOSING_MARK) {
        icu::UnicodeString pair(c1);
        pair.append(c2);
        const int b = ByteOfNfc(pair);
        if (b >= 0) return {kSet, static_cast<std::uint32_t>(b), n1 + n2};
      }
    }
    if (auto it = to_byte.find(c1); it != to_byte.end()) {
      return {kSet, static_cast<std::uint32_t>(it->second), n1};
    }
    if (c1 == 0x0394) return {kSet, 0xC6, n1};
    if (c1 == 0xE01E) return {kSet, 0xF0, n1};
    const int b = ByteOfNfc(icu::UnicodeString(c1));
    if (b >= 0) return {kSet, static_cast<std::uint32_t>(b), n1};
    return {kOutside, static_cast<std::uint32_t>(c1), n1};
  }

  [[nodiscard]] std::vector<Unit> Units(std::string_view s) const {
    std::vector<Unit> out;
    for (std::size_t i = 0; i < s.size(); i += out.back().size) out.push_back(At(s, i));
    return out;
  }

  static std::uint64_t Rank(const Unit& u) {
    if (u.kind == kSet) return _diacasemap[u.value];
    return (static_cast<std::uint64_t>(u.kind) << 32) + u.value;
  }

  // compare() by the rule: the folded difference where both units stand for
  // bytes (the end of a text counting as 0x00, or -1/1 at U+0000), else -1/1.
  [[nodiscard]] int Compare(std::string_view a, std::string_view b) const {
    const std::vector<Unit> ua = Units(a);
    const std::vector<Unit> ub = Units(b);
    for (std::size_t k = 0;; ++k) {
      if (k == ua.size() && k == ub.size()) return 0;
      if (k == ua.size() || k == ub.size()) {
        const Unit& u = k == ua.size() ? ub[k] : ua[k];
        const int d = u.kind == kSet && _diacasemap[u.value] != 0 ? _diacasemap[u.value] : 1;
        return k == ua.size() ? -d : d;
      }
      const std::uint64_t ra = Rank(ua[k]);
      const std::uint64_t rb = Rank(ub[k]);
      if (ra == rb) continue;
      if (ua[k].kind == kSet && ub[k].kind == kSet) {
        return static_cast<int>(ra) - static_cast<int>(rb);
      }
      return ra < rb ? -1 : 1;
    }
  }

  [[nodiscard]] std::string Utf8OfByte(int b) const {
    std::string out;
    icu::UnicodeString(to_unicode[static_cast<std::size_t>(b)]).toUTF8String(out);
    return out;
  }

  // The NFD form of byte b's character, when it is an ASCII letter and one
  // mark; empty otherwise.
  [[nodiscard]] std::string DecomposedOfByte(int b) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::UnicodeString d =
        nfd->normalize(icu::UnicodeString(to_unicode[static_cast<std::size_t>(b)]), status);
    std::string out;
    if (d.countChar32() == 2 && d.char32At(0) < 0x80) d.toUTF8String(out);
    return out;
  }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

const Model& TheModel() {
  static const Model* model = new Model();
  return *model;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    UChar32 cp = 0;
    const std::size_t n = Model::Char(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Random texts: pieces of every kind, and a second text made from the first
// with case variants, composed/decomposed swaps and changed pieces.

struct Piece {
  std::string text;
  std::vector<std::string> variants;  // equal to `text` by the rule
};

// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<std::string> kOutside = {"\xC5\x82",     "\xE5\x9B\xBD",    "\xF0\x9F\x98\x80",
                                           "\xCC\x81",     "\xCC\xA3",        "\xC4\x80",
                                           "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF"};
// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<std::string> kInvalid = {
    "\x80",     "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
    "\xE2\x82", "\xFF",     "\xC3",         "\xF0\x9F\x98"};
// Aliases with the texts they equal.
// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<std::vector<std::string>> kAliases = {
    {"\xE2\x84\xA6", "\xCE\xA9"},                           // OHM SIGN, Ω
    {"\xE2\x84\xAA", "K", "k"},                             // KELVIN SIGN
    {"\xE2\x84\xAB", "\xC3\x85", "\xC3\xA5", "A\xCC\x8A"},  // ANGSTROM SIGN, Å, å
    {"\xCD\xBE", ";"},                                      // GREEK QUESTION MARK
    {"\xCE\x87", "\xC2\xB7"},                               // GREEK ANO TELEIA, ·
    {"\xE1\xBF\xAF", "`"},                                  // GREEK VARIA
    {"\xE1\xBF\xBD", "\xC2\xB4"},                           // GREEK OXIA, ´
    {"\xCE\x94", "\xE2\x88\x86", "\xE2\x88\x82"},           // U+0394, ∆, ∂
    {"\xEE\x80\x9E", "\xEF\xA3\xBF"},                       // U+E01E, U+F8FF
    {"e\xCD\x81", "\xC3\xA9", "E\xCC\x81"},                 // e + U+0341 = é
    {"=\xCC\xB8", "\xE2\x89\xA0"},                          // = + U+0338 = ≠
};

Piece RandomPiece(std::mt19937& rng) {
  const Model& m = TheModel();
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  Piece p;
  switch (pick(10)) {
    case 0:
    case 1:
    case 2: {  // ASCII, letters mostly
      const int c = pick(4) != 0 ? static_cast<int>("aeAEnNyYcCzZ=_1 "[pick(16)])
                                 : 1 + static_cast<int>(pick(127));
      p.text = std::string(1, static_cast<char>(c));
      for (const unsigned char* map : {_diacasemap, _dialowermap}) {
        p.variants.emplace_back(1, static_cast<char>(map[c]));
      }
      break;
    }
    case 3:
    case 4:
    case 5: {  // the upper half, composed or decomposed, in either case
      const int b = 0x80 + static_cast<int>(pick(128));
      std::vector<std::string> forms;
      for (const int v : {b, int{_diacasemap[b]}, int{_dialowermap[b]}}) {
        forms.push_back(m.Utf8OfByte(v));
        const std::string d = m.DecomposedOfByte(v);
        if (!d.empty()) forms.push_back(d);
      }
      p.text = forms[pick(forms.size())];
      p.variants = forms;
      break;
    }
    case 6: {
      const std::vector<std::string>& a = kAliases[pick(kAliases.size())];
      p.text = a[pick(a.size())];
      p.variants = a;
      break;
    }
    case 7:
    case 8:
      p.text = kOutside[pick(kOutside.size())];
      break;
    default:
      p.text = kInvalid[pick(kInvalid.size())];
      break;
  }
  p.variants.push_back(p.text);
  return p;
}

struct TextPair {
  std::string a;
  std::string b;
};

TextPair RandomPair(std::mt19937& rng) {
  TextPair t;
  const std::size_t pieces = rng() % 12;
  for (std::size_t k = 0; k < pieces; ++k) {
    const Piece p = RandomPiece(rng);
    t.a += p.text;
    const unsigned r = rng() % 16;
    if (r == 0) {
      t.b += RandomPiece(rng).text;  // a changed piece
    } else if (r == 1 && k + 1 == pieces) {
      // b ends early
    } else {
      t.b += p.variants[rng() % p.variants.size()];
    }
  }
  if (rng() % 8 == 0) t.b += RandomPiece(rng).text;
  return t;
}

// ---------------------------------------------------------------------------

// The comparisons run once with each kernel this CPU has: each kernel's
// UTF-8 step is what skips ahead in them.
class Utf8Compare : public diacase_test::OverKernels {};
class Utf8ReadingRule : public diacase_test::OverKernels {};
DIACASE_TEST_OVER_KERNELS(Utf8Compare);
DIACASE_TEST_OVER_KERNELS(Utf8ReadingRule);

// The faults the rule fixes, and its corners, with exact results.
struct Case {
  const char* a;
  const char* b;
  int expected;
};

TEST_P(Utf8Compare, Cases) {
  const Case cases[] = {
      {"\xC3\x8A", "\xC3\x80", 0xE6 - 0xCB},  // Ê vs À: different letters
      {"\xC3\xB9", "\xC3\xB8", 0xF4 - 0xAF},  // ù vs ø
      {"\xC3\xA9", "\xC3\x89", 0},            // é = É
      {"Zo\xC3\xA9", "ZO\xC3\x89", 0},        // Zoé = ZOÉ
      {"e\xCC\x81", "\xC3\x89", 0},           // e + U+0301 = É
      {"\xC3\xA9", "e", 0x83 - 0x45},         // é after e
      {"e", "e\xCC\x81", 0x45 - 0x83},        // e before é
      {"\xC3\x87", "\xC3\xA7", 0},            // Ç = ç
      {"\xE2\x88\x82", "\xE2\x88\x86", 0},    // ∂ = ∆
      {"\xCE\x94", "\xE2\x88\x82", 0},        // U+0394 = ∂
      {"\xE2\x84\xAA", "k", 0},               // KELVIN SIGN = k
      {"\xE2\x84\xAB", "\xC3\xA5", 0},        // ANGSTROM SIGN = å
      {"\xE2\x84\xA6", "\xCE\xA9", 0},        // OHM SIGN = Ω
      {"=\xCC\xB8", "\xE2\x89\xA0", 0},       // = + U+0338 = ≠
      {"e\xCC\x81\xCC\x81", "\xC3\xA9", 1},   // a second mark is its own unit
      {"e\xCC\xA3", "e", 1},                  // e + U+0323: e, then U+0323
      {"\xC5\x82", "\xCB\x87", 1},            // ł after ˇ 0xFF, the last byte
      {"\xC5\x82", "\xE5\x9B\xBD", -1},       // outside the set: by code point
      {"\xF4\x8F\xBF\xBF", "\x80", -1},       // U+10FFFF before an invalid byte
      {"\x80", "\x81", -1},                   // invalid bytes by value
      {"\xC0\xAF", "/", 1},                   // overlong /: two invalid bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD", 1},    // a surrogate is invalid
      {"a\xC3", "a\xC3\xA9", 1},              // cut short: invalid after é
      {"abc", "ABCD", -0x44},                 // the shorter first
      {"abc\xC3\xA9", "ABC", 0x83},           //
      {"abc", "abc\xC5\x82", -1},             //
      {"", "", 0},                            //
      {"[", "z", 0x5B - 0x5A},                // as the byte order: [ after Z
      {"\xCB\x87", "\xC3\xBF", 0xFF - 0xD9},  // ˇ 0xFF vs ÿ (folds to Ÿ 0xD9)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
    EXPECT_EQ(diacase::utf8::compare(c.a, c.b), c.expected);
    EXPECT_EQ(diacase::utf8::compare(c.b, c.a), -c.expected);
    EXPECT_EQ(strdiacasecmp_utf8(c.a, c.b), c.expected);
    EXPECT_EQ(TheModel().Compare(c.a, c.b), c.expected);
    EXPECT_EQ(diacase::utf8::equal(c.a, c.b), c.expected == 0);
  }
}

TEST_P(Utf8Compare, NulInsideViews) {
  using namespace std::string_literals;
  EXPECT_EQ(diacase::utf8::compare("a"s, "a\0"s), -1);
  EXPECT_EQ(diacase::utf8::compare("a\0b"s, "A\0B"s), 0);
  EXPECT_EQ(diacase::utf8::compare("a\0"s, "a\x01"s), -1);
  EXPECT_EQ(diacase::compare("a"s, "a\0"s), -1);  // as the byte form
}

TEST_P(Utf8Compare, CountedForm) {
  EXPECT_EQ(strndiacasecmp_utf8("abcX", "ABCy", 3), 0);
  EXPECT_EQ(strndiacasecmp_utf8("abcX", "ABCy", 4), 'X' - 'Y');
  // A character cut by the limit is invalid bytes.
  EXPECT_EQ(strndiacasecmp_utf8("\xC3\xA9", "\xC3\xA9", 1), 0);
  EXPECT_EQ(strndiacasecmp_utf8("\xC3\xA9", "e", 1), 1);
  // A mark past the limit is not seen: e and e.
  EXPECT_EQ(strndiacasecmp_utf8("e\xCC\x81", "e", 1), 0);
  EXPECT_EQ(strndiacasecmp_utf8("e\xCC\x81", "e", 2), 1);
  EXPECT_EQ(strndiacasecmp_utf8("e\xCC\x81", "E\xCC\x81", 3), 0);
  // A terminator before the limit ends the text.
  EXPECT_EQ(strndiacasecmp_utf8("ab", "AB", 100), 0);
  EXPECT_EQ(strndiacasecmp_utf8("a", "ab", 100), -'B');
  EXPECT_EQ(strndiacasecmp_utf8(nullptr, nullptr, 0), 0);
  EXPECT_EQ(strndiacasecmp_utf8(nullptr, nullptr, -5), 0);
}

TEST_P(Utf8Compare, RandomTextsMatchTheModel) {
  std::mt19937 rng(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const Model& m = TheModel();
  for (int iter = 0; iter < 20000; ++iter) {
    const TextPair t = RandomPair(rng);
    SCOPED_TRACE(testing::PrintToString(t.a) + " vs " + testing::PrintToString(t.b));
    const int expected = m.Compare(t.a, t.b);
    ASSERT_EQ(diacase::utf8::compare(t.a, t.b), expected);
    ASSERT_EQ(diacase::utf8::equal(t.a, t.b), expected == 0);
    ASSERT_EQ(diacase::utf8::less()(t.a, t.b), expected < 0);
    // The texts hold no 0x00, so the C form gives the same.
    ASSERT_EQ(strdiacasecmp_utf8(t.a.c_str(), t.b.c_str()), expected);
    const int n = static_cast<int>(rng() % (std::max(t.a.size(), t.b.size()) + 2));
    ASSERT_EQ(strndiacasecmp_utf8(t.a.c_str(), t.b.c_str(), n),
              n == 0 ? 0
                     : m.Compare(std::string_view(t.a).substr(0, static_cast<std::size_t>(n)),
                                 std::string_view(t.b).substr(0, static_cast<std::size_t>(n))));
    const std::string ka = diacase::utf8::sort_key(t.a);
    const std::string kb = diacase::utf8::sort_key(t.b);
    ASSERT_EQ(Sign(ka.compare(kb)), Sign(expected));
    if (expected == 0) {
      ASSERT_EQ(diacase::utf8::hash()(t.a), diacase::utf8::hash()(t.b));
    }
  }
}

// Long texts: runs of ASCII of every length (the word, window and kernel
// paths) between pieces of every kind, with case variants and a change at a
// random place.
TextPair LongPair(std::mt19937& rng) {
  TextPair t;
  const std::size_t parts = 1 + rng() % 6;
  for (std::size_t k = 0; k < parts; ++k) {
    const std::size_t run = rng() % 4 == 0 ? rng() % 2000 : rng() % 80;
    for (std::size_t n = 0; n < run; ++n) {
      const char c = static_cast<char>(rng() % 8 == 0 ? ' ' : 'a' + rng() % 26);
      t.a += c;
      t.b += rng() % 2 != 0 ? static_cast<char>(_diacasemap[static_cast<unsigned char>(c)]) : c;
    }
    const Piece p = RandomPiece(rng);
    t.a += p.text;
    t.b += p.variants[rng() % p.variants.size()];
  }
  if (rng() % 2 != 0 && !t.b.empty()) {
    const std::size_t at = rng() % t.b.size();
    t.b[at] = rng() % 2 != 0 ? static_cast<char>(rng() % 128) : RandomPiece(rng).text[0];
  }
  if (rng() % 4 == 0) t.b.resize(rng() % (t.b.size() + 1));
  return t;
}

TEST_P(Utf8Compare, LongTextsMatchTheModel) {
  std::mt19937 rng(99);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const Model& m = TheModel();
  for (int iter = 0; iter < 400; ++iter) {
    const TextPair t = LongPair(rng);
    SCOPED_TRACE(testing::Message() << "iteration " << iter);
    const int expected = m.Compare(t.a, t.b);
    ASSERT_EQ(diacase::utf8::compare(t.a, t.b), expected);
    ASSERT_EQ(diacase::utf8::compare(t.b, t.a), -expected);
    ASSERT_EQ(strdiacasecmp_utf8(t.a.c_str(), t.b.c_str()), expected);
    ASSERT_EQ(Sign(diacase::utf8::sort_key(t.a).compare(diacase::utf8::sort_key(t.b))),
              Sign(expected));
    if (expected == 0) {
      ASSERT_EQ(diacase::utf8::hash()(t.a), diacase::utf8::hash()(t.b));
    }
    // Mac OS Roman text compares as its bytes do, at any length.
    const auto ma = diacase::utf8_to_mac_roman(t.a);
    const auto mb = diacase::utf8_to_mac_roman(t.b);
    if (ma && mb) {
      ASSERT_EQ(diacase::compare(*ma, *mb), expected);
    }
  }
}

// On text of the set, the UTF-8 functions give what the byte functions give
// on the Mac OS Roman bytes, and the conversions go both ways.
TEST_P(Utf8Compare, SetTextMatchesTheByteFunctions) {
  std::mt19937 rng(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::string alphabet = "aAeEzZ[_\x8E\x83\x87\xE7\xB6\xC6\xB9\xB8\xD8\xD9\xFF\xF0\xBD\x81";
  for (int iter = 0; iter < 20000; ++iter) {
    std::string x;
    std::string y;
    const std::size_t len = rng() % 10;
    for (std::size_t k = 0; k < len; ++k) {
      const char c =
          rng() % 2 != 0 ? alphabet[rng() % alphabet.size()] : static_cast<char>(1 + rng() % 255);
      x += c;
      const auto u = static_cast<unsigned char>(c);
      const unsigned r = rng() % 8;
      y += r == 0  ? static_cast<char>(1 + rng() % 255)
           : r < 4 ? static_cast<char>(_dialowermap[u])
           : r < 6 ? static_cast<char>(_diacasemap[u])
                   : c;
    }
    if (rng() % 4 == 0) y.resize(rng() % (y.size() + 1));
    const std::string ux = diacase::mac_roman_to_utf8(x);
    const std::string uy = diacase::mac_roman_to_utf8(y);
    SCOPED_TRACE(testing::PrintToString(x) + " vs " + testing::PrintToString(y));
    ASSERT_TRUE(ValidUtf8(ux));
    ASSERT_EQ(diacase::utf8::compare(ux, uy), diacase::compare(x, y));
    ASSERT_EQ(strdiacasecmp_utf8(ux.c_str(), uy.c_str()), strdiacasecmp(x.c_str(), y.c_str()));
    ASSERT_EQ(diacase::utf8_to_mac_roman(ux), x);
    ASSERT_EQ(diacase::utf8::to_upper(ux), diacase::mac_roman_to_utf8(diacase::to_upper(x)));
    ASSERT_EQ(diacase::utf8::to_lower(ux), diacase::mac_roman_to_utf8(diacase::to_lower(x)));
    if (x.find('\xFF') == std::string::npos) {
      ASSERT_EQ(diacase::utf8::sort_key(ux), diacase::to_upper(x));
    }
  }
}

TEST(Utf8SortKey, Encoding) {
  using namespace std::string_literals;
  EXPECT_EQ(diacase::utf8::sort_key("Zo\xC3\xA9"), "ZO\x83");
  EXPECT_EQ(diacase::utf8::sort_key("Zoe\xCC\x81"), "ZO\x83");
  EXPECT_EQ(diacase::utf8::sort_key("\xCB\x87"), "\xFF\x00"s);              // ˇ
  EXPECT_EQ(diacase::utf8::sort_key("\xC5\x82"), "\xFF\x01\x00\x01\x42"s);  // ł U+0142
  EXPECT_EQ(diacase::utf8::sort_key("\xF4\x8F\xBF\xBF"), "\xFF\x01\x10\xFF\xFF"s);
  EXPECT_EQ(diacase::utf8::sort_key("\x80"), "\xFF\x02\x80"s);
  EXPECT_EQ(diacase::utf8::sort_key(""), "");
  EXPECT_EQ(diacase::utf8::sort_key("a\0b"s), "A\0B"s);
}

TEST(Utf8Fold, Cases) {
  const struct {
    const char* in;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"Zo\xC3\xA9", "ZO\xC3\x89", "zo\xC3\xA9"},
      {"e\xCC\x81t\xC3\xA9", "E\xCC\x81T\xC3\x89", "e\xCC\x81t\xC3\xA9"},  // stays decomposed
      {"\xE2\x84\xAA", "\xE2\x84\xAA", "k"},                               // KELVIN SIGN
      {"\xE2\x84\xAB", "\xE2\x84\xAB", "\xC3\xA5"},                        // ANGSTROM SIGN
      {"\xCE\x94", "\xCE\x94", "\xE2\x88\x82"},                            // U+0394 -> ∂
      {"\xE2\x88\x82", "\xE2\x88\x86", "\xE2\x88\x82"},                    // ∂ -> ∆ U+2206
      {"\xCF\x80", "\xE2\x88\x8F", "\xCF\x80"},                            // π -> ∏
      {"\xC3\xBF", "\xC5\xB8", "\xC3\xBF"},                                // ÿ -> Ÿ
      {"\xC5\x82\xC5\x81", "\xC5\x82\xC5\x81", "\xC5\x82\xC5\x81"},        // ł Ł untouched
      {"a\x80"
       "b\xC3",
       "A\x80"
       "B\xC3",
       "a\x80"
       "b\xC3"},                             // invalid bytes kept
      {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},  // ß has no capital
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diacase::utf8::to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(diacase::utf8::to_lower(c.in), c.lower) << c.in;
  }
}

TEST(Utf8Fold, KeepsValidTextValidAndEqual) {
  std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int iter = 0; iter < 5000; ++iter) {
    const TextPair t = RandomPair(rng);
    for (const std::string& s : {t.a, t.b}) {
      for (const std::string& f : {diacase::utf8::to_upper(s), diacase::utf8::to_lower(s)}) {
        if (ValidUtf8(s)) {
          ASSERT_TRUE(ValidUtf8(f)) << testing::PrintToString(s);
        }
        ASSERT_TRUE(diacase::utf8::equal(f, s)) << testing::PrintToString(s);
        ASSERT_EQ(TheModel().Units(f).size(), TheModel().Units(s).size());
      }
    }
  }
}

TEST(Utf8Convert, MacRomanToUtf8IsApplesTable) {
  const Model& m = TheModel();
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(diacase::mac_roman_to_utf8(std::string(1, static_cast<char>(b))), m.Utf8OfByte(b));
  }
  EXPECT_EQ(diacase::mac_roman_to_utf8("\xC6\xF0"), "\xE2\x88\x86\xEF\xA3\xBF");
}

TEST(Utf8Convert, Utf8ToMacRoman) {
  using namespace std::string_literals;
  EXPECT_EQ(diacase::utf8_to_mac_roman("Zoe\xCC\x81 \xC3\xA9"), "Zo\x8E \x8E");
  EXPECT_EQ(diacase::utf8_to_mac_roman("\xCE\x94\xEE\x80\x9E\xE2\x84\xA6"), "\xC6\xF0\xBD");
  EXPECT_EQ(diacase::utf8_to_mac_roman(""), "");
  EXPECT_EQ(diacase::utf8_to_mac_roman("a\0b"s), "a\0b"s);
  for (const auto& [text, offset] : std::vector<std::pair<std::string, std::size_t>>{
           {"ab\xC5\x82", 2}, {"\xC3\xA9\x80", 2}, {"e\xCC\x81\xCC\x81", 3}, {"\xC3", 0}}) {
    std::size_t at = 999;
    EXPECT_EQ(diacase::utf8_to_mac_roman(text, &at), std::nullopt) << text;
    EXPECT_EQ(at, offset) << text;
    EXPECT_EQ(diacase::utf8_to_mac_roman(text), std::nullopt);
  }
  // Long text crosses the chunks the conversion works in.
  std::string bytes;
  for (int k = 0; k < 5000; ++k) bytes += static_cast<char>(k % 256);
  EXPECT_EQ(diacase::utf8_to_mac_roman(diacase::mac_roman_to_utf8(bytes)), bytes);
  std::size_t at = 0;
  EXPECT_EQ(diacase::utf8_to_mac_roman(diacase::mac_roman_to_utf8(bytes) + "\xC5\x82", &at),
            std::nullopt);
  EXPECT_EQ(at, diacase::mac_roman_to_utf8(bytes).size());
}

TEST(Utf8Containers, SetsAndMaps) {
  std::set<std::string, diacase::utf8::less> names = {"Zo\xC3\xA9", "ZOE\xCC\x81", "zoe"};
  EXPECT_EQ(names.size(), 2U);
  EXPECT_EQ(names.count(std::string_view("ZO\xC3\x89")), 1U);
  std::unordered_set<std::string, diacase::utf8::hash, diacase::utf8::equal_to> seen;
  EXPECT_TRUE(seen.insert("\xC3\x85ngstr\xC3\xB6m").second);
  EXPECT_FALSE(seen.insert("\xE2\x84\xAB"
                           "NGSTRO\xCC\x88M")
                   .second);
  EXPECT_TRUE(seen.insert("Angstrom").second);
}

TEST(Utf8Hash, SpreadsDistinctTexts) {
  std::unordered_set<std::size_t> hashes;
  for (int k = 0; k < 10000; ++k) {
    hashes.insert(diacase::utf8::hash()("name \xC3\xA9" + std::to_string(k)));
  }
  EXPECT_EQ(hashes.size(), 10000U);
}

// ---------------------------------------------------------------------------
// The reading rule, between guard pages.

// Texts that end where a decoder might look further: in a letter that could
// take a mark, in a lead byte, in a cut character, in a mark's first byte.
// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<std::string> kEdgeTexts = {
    "", "e", "E", "abce", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "e\xCC", "e\xCC\x81", "x\xE2\x88\x82",
    "\xC5\x82", "=", "A\xCC\x8A", "\xF4\x8F\xBF\xBF", "\x80", "name \xC3\xA9 e",
    // Long enough for the windows and
    // the kernel, ending where a mark
    // or a continuation could follow.
    std::string(100, 'e'), std::string(4097, 'a') + "E", std::string(63, 'x') + "\xC3",
    std::string(40, 'Q') + "\xC3\xA9" + std::string(30, 'q') + "e"};

TEST_P(Utf8ReadingRule, ViewsFlushAgainstGuardPages) {
  GuardedBuffer end1;
  GuardedBuffer end2;
  GuardedBuffer start1;
  for (const std::string& x : kEdgeTexts) {
    for (const std::string& y : kEdgeTexts) {
      const std::string_view a(end1.Place(x), x.size());
      const std::string_view b(end2.Place(y), y.size());
      const std::string_view c(start1.PlaceAtStart(x), x.size());
      const int expected = TheModel().Compare(x, y);
      EXPECT_EQ(diacase::utf8::compare(a, b), expected);
      EXPECT_EQ(diacase::utf8::compare(c, b), expected);
      EXPECT_EQ(diacase::utf8::equal(a, b), expected == 0);
    }
    const std::string_view a(end1.Place(x), x.size());
    const std::string_view c(start1.PlaceAtStart(x), x.size());
    for (const std::string_view v : {a, c}) {
      EXPECT_EQ(diacase::utf8::hash()(v), diacase::utf8::hash()(x));
      EXPECT_EQ(diacase::utf8::to_upper(v), diacase::utf8::to_upper(std::string(x)));
      EXPECT_EQ(diacase::utf8::to_lower(v), diacase::utf8::to_lower(std::string(x)));
      EXPECT_EQ(diacase::utf8::sort_key(v), diacase::utf8::sort_key(std::string(x)));
      EXPECT_EQ(diacase::mac_roman_to_utf8(v).size() >= v.size(), true);
      (void)diacase::utf8_to_mac_roman(v);
    }
  }
}

TEST_P(Utf8ReadingRule, CFormsStopAtTheTerminatorAndTheLimit) {
  GuardedBuffer buf1;
  GuardedBuffer buf2;
  for (const std::string& x : kEdgeTexts) {
    for (const std::string& y : kEdgeTexts) {
      SCOPED_TRACE(testing::PrintToString(x) + " vs " + testing::PrintToString(y));
      const int expected = TheModel().Compare(x, y);
      // The terminator is the last readable byte.
      EXPECT_EQ(strdiacasecmp_utf8(buf1.Place(x + '\0'), buf2.Place(y + '\0')), expected);
      // The n-th byte is the last readable byte; no terminator at all.
      if (x.size() == y.size() && !x.empty()) {
        const int n = static_cast<int>(x.size());
        EXPECT_EQ(strndiacasecmp_utf8(buf1.Place(x), buf2.Place(y), n), expected);
      }
      // Each text cut by n, the n-th byte last.
      for (std::size_t n = 1; n <= std::min(x.size(), y.size()); ++n) {
        const std::string xs = x.substr(0, n);
        const std::string ys = y.substr(0, n);
        EXPECT_EQ(strndiacasecmp_utf8(buf1.Place(xs), buf2.Place(ys), static_cast<int>(n)),
                  TheModel().Compare(xs, ys));
      }
    }
  }
  // n <= 0 reads neither pointer: here both are the guard page itself.
  EXPECT_EQ(strndiacasecmp_utf8(buf1.Place(""), buf2.Place(""), 0), 0);
  EXPECT_EQ(strndiacasecmp_utf8(buf1.Place(""), buf2.Place(""), -1), 0);
}

// ---------------------------------------------------------------------------
// The C builders of diacase.h (which the C++ string functions wrap): against
// the model, at every cap, and between guard pages.

// What each builder gives by the rule, from the model's units.
std::string ModelSortKey(std::string_view s) {
  std::string key;
  for (const Model::Unit& u : TheModel().Units(s)) {
    if (u.kind == Model::kSet) {
      key += static_cast<char>(_diacasemap[u.value]);
      if (_diacasemap[u.value] == 0xFF) key += '\0';
    } else if (u.kind == Model::kOutside) {
      key += "\xFF\x01";
      for (const int shift : {16, 8, 0}) key += static_cast<char>((u.value >> shift) & 0xFF);
    } else {
      key += "\xFF\x02";
      key += static_cast<char>(u.value);
    }
  }
  return key;
}

// A unit of the set that `map` changes becomes its new byte's UTF-8 form, or
// for a letter and mark the new letter and the same mark; all else is kept.
std::string ModelFold(std::string_view s, const unsigned char* map) {
  std::string out;
  std::size_t i = 0;
  for (const Model::Unit& u : TheModel().Units(s)) {
    const std::string_view text = s.substr(i, u.size);
    i += u.size;
    if (u.kind != Model::kSet || map[u.value] == u.value) {
      out += text;
    } else if (u.size > 1 && static_cast<unsigned char>(text[0]) < 0x80) {
      out += static_cast<char>(map[static_cast<unsigned char>(text[0])]);
      out += text.substr(1);
    } else {
      out += TheModel().Utf8OfByte(map[u.value]);
    }
  }
  return out;
}

// The bytes, or the offset of the first unit outside the set.
std::optional<std::string> ModelToMacRoman(std::string_view s, std::size_t* error_offset) {
  std::string out;
  std::size_t i = 0;
  for (const Model::Unit& u : TheModel().Units(s)) {
    if (u.kind != Model::kSet) {
      *error_offset = i;
      return std::nullopt;
    }
    out += static_cast<char>(u.value);
    i += u.size;
  }
  return out;
}

std::string ModelToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += TheModel().Utf8OfByte(static_cast<unsigned char>(c));
  return out;
}

// A builder of diacase.h with the model's result for an input.
using Builder = std::size_t (*)(char*, std::size_t, const char*, std::size_t);
struct BuilderCase {
  const char* name;
  Builder build;
  std::string (*model)(std::string_view);
};

std::size_t ToMacRomanNoOffset(char* dst, std::size_t cap, const char* src, std::size_t n) {
  return diacase_utf8_to_mac_roman(dst, cap, src, n, nullptr);
}

// NOLINTNEXTLINE(cert-err58-cpp): test data; a failed allocation ends the test anyway
const std::vector<BuilderCase> kBuilders = {
    {"diacase_utf8_upper", diacase_utf8_upper,
     [](std::string_view s) { return ModelFold(s, _diacasemap); }},
    {"diacase_utf8_lower", diacase_utf8_lower,
     [](std::string_view s) { return ModelFold(s, _dialowermap); }},
    {"diacase_utf8_sort_key", diacase_utf8_sort_key, ModelSortKey},
    {"diacase_mac_roman_to_utf8", diacase_mac_roman_to_utf8, ModelToUtf8},
    // Only on text that converts; the failing form has its own tests.
    {"diacase_utf8_to_mac_roman", ToMacRomanNoOffset,
     [](std::string_view s) {
       std::size_t at = 0;
       return ModelToMacRoman(s, &at).value_or("");
     }},
};

// Texts for the builders: random mixes of every kind of piece, long texts,
// and the edge texts of the reading-rule tests below.
std::vector<std::string> BuilderTexts(std::mt19937& rng, int count) {
  std::vector<std::string> texts;
  for (int k = 0; k < count; ++k) {
    const TextPair t = RandomPair(rng);
    texts.push_back(t.a);
    texts.push_back(t.b);
  }
  return texts;
}

bool Converts(std::string_view s) {
  std::size_t at = 0;
  return ModelToMacRoman(s, &at).has_value();
}

// The full result by the C function: sized by one call, filled by the next.
std::string BuildInTwoCalls(Builder build, std::string_view in) {
  const std::size_t length = build(nullptr, 0, in.data(), in.size());
  std::string out(length, '\0');
  EXPECT_EQ(build(out.data(), out.size(), in.data(), in.size()), length);
  return out;
}

TEST(Utf8CBuilders, MatchTheModelAndTheCppFunctions) {
  std::mt19937 rng(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::string> texts = BuilderTexts(rng, 3000);
  for (int k = 0; k < 20; ++k) texts.push_back(LongPair(rng).a);
  for (const std::string& s : texts) {
    SCOPED_TRACE(testing::PrintToString(s));
    ASSERT_EQ(BuildInTwoCalls(diacase_utf8_upper, s), ModelFold(s, _diacasemap));
    ASSERT_EQ(BuildInTwoCalls(diacase_utf8_lower, s), ModelFold(s, _dialowermap));
    ASSERT_EQ(BuildInTwoCalls(diacase_utf8_sort_key, s), ModelSortKey(s));
    ASSERT_EQ(BuildInTwoCalls(diacase_mac_roman_to_utf8, s), ModelToUtf8(s));
    ASSERT_EQ(diacase::utf8::to_upper(s), ModelFold(s, _diacasemap));
    ASSERT_EQ(diacase::utf8::to_lower(s), ModelFold(s, _dialowermap));
    ASSERT_EQ(diacase::utf8::sort_key(s), ModelSortKey(s));
    ASSERT_EQ(diacase::mac_roman_to_utf8(s), ModelToUtf8(s));
    std::size_t want_at = 0;
    const std::optional<std::string> want = ModelToMacRoman(s, &want_at);
    std::string out(s.size(), '\0');
    std::size_t at = 12345;
    const std::size_t length =
        diacase_utf8_to_mac_roman(out.data(), out.size(), s.data(), s.size(), &at);
    if (want) {
      ASSERT_EQ(length, want->size());
      ASSERT_EQ(out.substr(0, length), *want);
      ASSERT_EQ(at, 12345U);  // untouched on success
    } else {
      ASSERT_EQ(length, static_cast<std::size_t>(-1));
      ASSERT_EQ(at, want_at);
      // The bytes of the units before the one that has none.
      std::size_t prefix_at = 0;
      const std::optional<std::string> before = ModelToMacRoman(s.substr(0, want_at), &prefix_at);
      ASSERT_TRUE(before.has_value());
      ASSERT_EQ(out.substr(0, before->size()), *before);
      ASSERT_EQ(diacase_utf8_to_mac_roman(out.data(), out.size(), s.data(), s.size(), nullptr),
                static_cast<std::size_t>(-1));
    }
    at = 0;
    ASSERT_EQ(diacase::utf8_to_mac_roman(s, &at), want);
    if (!want) {
      ASSERT_EQ(at, want_at);
    }
  }
}

// Every cap from 0 to past the whole length: the same length returned, the
// first min(cap, length) bytes written, and no other byte of the buffer.
TEST(Utf8CBuilders, EveryCapWritesOnlyTheFirstCapBytes) {
  std::mt19937 rng(12);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::string> texts = BuilderTexts(rng, 150);
  texts.insert(texts.end(), {"", "a", "\xC3\xA9", "e\xCC\x81", "\xE2\x84\xAA\xE2\x88\x82\xCE\x94",
                             "\xC5\x82\xF0\x9F\x98\x80\x80\xCB\x87",
                             "abcdefghijklmnopqrstuvwxyz\xC3\xA9\xC3\xA9"
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"});
  constexpr char kCanary = '\x5A';
  constexpr std::size_t kSlack = 16;
  for (const BuilderCase& b : kBuilders) {
    for (const std::string& s : texts) {
      const bool converts = Converts(s);
      if (b.build == ToMacRomanNoOffset && !converts) continue;
      SCOPED_TRACE(std::string(b.name) + " on " + testing::PrintToString(s));
      const std::string full = b.model(s);
      // dst may be NULL when cap is 0.
      ASSERT_EQ(b.build(nullptr, 0, s.data(), s.size()), full.size());
      for (std::size_t cap = 0; cap <= full.size() + 2; ++cap) {
        std::string buf(cap + kSlack, kCanary);
        ASSERT_EQ(b.build(buf.data(), cap, s.data(), s.size()), full.size()) << "cap " << cap;
        const std::size_t written = std::min(cap, full.size());
        ASSERT_EQ(buf.substr(0, written), full.substr(0, written)) << "cap " << cap;
        ASSERT_EQ(buf.substr(written), std::string(buf.size() - written, kCanary)) << "cap " << cap;
      }
    }
  }
  // The conversion that fails writes the units before the failing one, as
  // far as cap allows, and nothing more.
  const std::string failing = "Zo\xC3\xA9 e\xCC\x81\xC5\x82 tail";  // ł at offset 8
  const std::string before = "Zo\x8E \x8E";
  for (std::size_t cap = 0; cap <= failing.size(); ++cap) {
    std::string buf(cap + kSlack, kCanary);
    std::size_t at = 0;
    ASSERT_EQ(diacase_utf8_to_mac_roman(buf.data(), cap, failing.data(), failing.size(), &at),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(at, 8U);
    const std::size_t written = std::min(cap, before.size());
    EXPECT_EQ(buf.substr(0, written), before.substr(0, written)) << "cap " << cap;
    EXPECT_EQ(buf.substr(written), std::string(buf.size() - written, kCanary)) << "cap " << cap;
  }
}

// The input flush against a guard page on either side, and the output too:
// a byte read or written outside the buffers crashes the test.
TEST(Utf8CBuilders, ReadAndWriteOnlyTheirBuffers) {
  GuardedBuffer in_end(16384);
  GuardedBuffer in_start(16384);
  GuardedBuffer out(32768);
  std::mt19937 rng(13);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::string> texts = kEdgeTexts;
  for (const std::string& s : BuilderTexts(rng, 40)) texts.push_back(s);
  for (const BuilderCase& b : kBuilders) {
    for (const std::string& s : texts) {
      if (b.build == ToMacRomanNoOffset && !Converts(s)) continue;
      SCOPED_TRACE(std::string(b.name) + " on " + testing::PrintToString(s));
      const std::string full = b.model(s);
      for (const char* src : {in_end.Place(s), in_start.PlaceAtStart(s)}) {
        // The whole result, ending at the guard page, then starting at one.
        char* dst = out.RoomAtEnd(full.size());
        ASSERT_EQ(b.build(dst, full.size(), src, s.size()), full.size());
        EXPECT_EQ(std::string(dst, full.size()), full);
        dst = out.RoomAtStart();
        ASSERT_EQ(b.build(dst, full.size(), src, s.size()), full.size());
        EXPECT_EQ(std::string(dst, full.size()), full);
        // A cap short of the length, with the guard page right after it.
        for (std::size_t cap : {std::size_t{1}, std::size_t{7}, full.size() / 2}) {
          if (cap >= full.size()) continue;
          dst = out.RoomAtEnd(cap);
          ASSERT_EQ(b.build(dst, cap, src, s.size()), full.size());
          EXPECT_EQ(std::string(dst, cap), full.substr(0, cap));
        }
      }
    }
  }
  // The failing conversion stops at the unit it cannot convert, and reads
  // no further than that unit needs.
  for (const std::string& s :
       {std::string("ab\xC5\x82"), std::string("\xC3"), std::string(40, 'e') + "\xE2\x82"}) {
    std::size_t at = 0;
    char* dst = out.RoomAtEnd(s.size());
    EXPECT_EQ(diacase_utf8_to_mac_roman(dst, s.size(), in_end.Place(s), s.size(), &at),
              static_cast<std::size_t>(-1));
    std::size_t want_at = 0;
    ModelToMacRoman(s, &want_at);
    EXPECT_EQ(at, want_at);
  }
}

// diacase_upper() and diacase_lower() on every byte, in place and into
// another buffer, at the lengths where the kernels change paths.
TEST(ByteFolds, InPlaceAndCopyingAgreeWithTheTables) {
  GuardedBuffer in_end(8192);
  GuardedBuffer out(8192);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::mt19937 rng(14);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (std::size_t n : {255U, 256U, 257U, 1000U, 4097U}) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += all[rng() % 256];
    using ByteFold = void (*)(char*, const char*, std::size_t);
    using FoldAndTable = std::pair<ByteFold, const unsigned char*>;
    for (const auto& [fold, map] :
         {FoldAndTable{diacase_upper, _diacasemap}, FoldAndTable{diacase_lower, _dialowermap}}) {
      std::string want = s;
      for (char& c : want) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
      // In place: dst == src, in a buffer flush against a guard page.
      char* p = out.RoomAtEnd(n);
      if (n != 0) std::memcpy(p, s.data(), n);
      fold(p, p, n);
      ASSERT_EQ(std::string(p, n), want) << n;
      p = out.RoomAtStart();
      if (n != 0) std::memcpy(p, s.data(), n);
      fold(p, p, n);
      ASSERT_EQ(std::string(p, n), want) << n;
      // Copying, both buffers against the guard pages after them, then
      // against those before them.
      char* dst = out.RoomAtEnd(n);
      fold(dst, in_end.Place(s), n);
      ASSERT_EQ(std::string(dst, n), want) << n;
      dst = out.RoomAtStart();
      fold(dst, in_end.PlaceAtStart(s), n);
      ASSERT_EQ(std::string(dst, n), want) << n;
    }
    ASSERT_EQ(diacase::to_upper(s),
              BuildInTwoCalls(
                  [](char* d, std::size_t cap, const char* src, std::size_t len) {
                    if (cap >= len) diacase_upper(d, src, len);
                    return len;
                  },
                  s));
  }
  // n = 0 touches neither pointer.
  diacase_upper(nullptr, nullptr, 0);
  diacase_lower(nullptr, nullptr, 0);
}

// diacase_utf8_char() against the model's decoder: every sequence of one
// and two bytes, and sequences of three and four bytes around the limits
// of each form, whole and cut short.
TEST(Utf8Char, DecodesAsTheModelDoes) {
  std::vector<std::string> seqs;
  for (int a = 0; a < 256; ++a) {
    seqs.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) seqs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const unsigned char seconds[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
  const unsigned char thirds[] = {0x7F, 0x80, 0xBF, 0xC0};
  const unsigned char fourths[] = {0x41, 0x80, 0xBF};
  for (int a = 0xE0; a < 0x100; ++a) {
    for (const unsigned char b : seconds) {
      for (const unsigned char c : thirds) {
        seqs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        for (const unsigned char d : fourths) {
          seqs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                          static_cast<char>(d)});
        }
      }
    }
  }
  GuardedBuffer end(64);
  GuardedBuffer start(64);
  for (const std::string& s : seqs) {
    SCOPED_TRACE(testing::PrintToString(s));
    UChar32 cp = 0;
    const std::size_t n = Model::Char(s, 0, &cp);
    const std::int32_t want = n == 0 ? -1 : static_cast<std::int32_t>(cp);
    const std::size_t want_length = n == 0 ? 1 : n;
    // Flush against the guard page after it (so nothing past n is read) and
    // the one before it, and with a longer text after it.
    for (const char* p : {end.Place(s), start.PlaceAtStart(s)}) {
      std::size_t length = 99;
      ASSERT_EQ(diacase_utf8_char(p, s.size(), &length), want);
      ASSERT_EQ(length, want_length);
      ASSERT_EQ(diacase_utf8_char(p, s.size(), nullptr), want);
    }
    // A well-formed character is read to its end and no further; one cut
    // short by n is an invalid byte, however the bytes after n go on.
    if (n != 0) {
      const std::string longer = s + "\x80\x80\x80";
      std::size_t length = 0;
      ASSERT_EQ(diacase_utf8_char(longer.data(), longer.size(), &length), want);
      ASSERT_EQ(length, n);
      if (n > 1) {
        ASSERT_EQ(diacase_utf8_char(s.data(), n - 1, &length), -1);
        ASSERT_EQ(length, 1U);
      }
    }
  }
  // n = 0: no character, no byte read.
  std::size_t length = 7;
  EXPECT_EQ(diacase_utf8_char(end.Place(""), 0, &length), -1);
  EXPECT_EQ(length, 0U);
}

// The sort-key prefixes of diacase.h against the whole key.

// Bytes [from, from + 8) of `key` as a big-endian number, zero-padded.
std::uint64_t KeyWord(const std::string& key, std::size_t from) {
  std::uint64_t v = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    v = v << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
  }
  return v;
}

// Reads the whole key of `text` (placed between guard pages both ways) with
// diacase_utf8_key_next and checks every step against sort_key().
void ExpectKeySteps(const std::string& text) {
  static GuardedBuffer end(1 << 16);
  static GuardedBuffer start(1 << 16);
  const std::string key = diacase::utf8::sort_key(text);
  for (const char* src : {end.Place(text), start.PlaceAtStart(text)}) {
    EXPECT_EQ(diacase_utf8_key_prefix(src, text.size()), KeyWord(key, 0));
    diacase_key_cursor cursor = {0, 0};
    std::size_t from = 0;
    for (;;) {
      // The same step from a pointer to the cursor's offset.
      diacase_key_cursor moved = {0, cursor.taken};
      std::uint64_t moved_word = 1;
      const std::size_t moved_got = diacase_utf8_key_next(
          src + cursor.offset, text.size() - cursor.offset, &moved, &moved_word);
      std::uint64_t word = 1;
      const std::size_t got = diacase_utf8_key_next(src, text.size(), &cursor, &word);
      EXPECT_EQ(moved_got, got);
      EXPECT_EQ(moved_word, word);
      EXPECT_EQ(got, std::min<std::size_t>(8, key.size() - from));
      EXPECT_EQ(word, KeyWord(key, from));
      EXPECT_LE(cursor.offset, text.size());
      if (got == 0 || testing::Test::HasFailure()) break;
      from += got;
    }
    EXPECT_EQ(from, key.size());
    EXPECT_EQ(cursor.offset, text.size());
  }
}

TEST(Utf8KeyPrefix, StepsMatchTheWholeKeyOnRandomTexts) {
  std::mt19937 rng(20261224);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int round = 0; round < 3000 && !HasFailure(); ++round) {
    const TextPair t = RandomPair(rng);
    SCOPED_TRACE(testing::PrintToString(t.a) + " / " + testing::PrintToString(t.b));
    ExpectKeySteps(t.a);
    ExpectKeySteps(t.b);
    // Where the prefixes differ they order the texts as compare() does.
    const std::uint64_t pa = diacase_utf8_key_prefix(t.a.data(), t.a.size());
    const std::uint64_t pb = diacase_utf8_key_prefix(t.b.data(), t.b.size());
    if (pa != pb) {
      EXPECT_EQ(pa < pb, diacase::utf8::compare(t.a, t.b) < 0);
    }
  }
  for (const std::string& x : kEdgeTexts) ExpectKeySteps(x);
  // Units cut by every 8-byte boundary: 5-byte keys of characters outside
  // the set, FF 00 of folded 0xFF, a pair at the end.
  for (std::size_t lead = 0; lead < 9; ++lead) {
    ExpectKeySteps(std::string(lead, 'a') + "\xE5\x9B\xBD\xC5\x82\xCB\x87\xCB\x87" + "e\xCC\x81");
    ExpectKeySteps(std::string(lead, 'a') + "\xFF\xFF" + std::string(12, 'b') + "\xC3");
  }
  // Every two-byte character U+0080-U+00FF at every place of the 16-byte
  // window, among ASCII letters, with a mark or a cut trail at its end.
  for (int lead = 0xC2; lead <= 0xC3; ++lead) {
    for (int trail = 0x80; trail <= 0xBF; ++trail) {
      const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
      for (std::size_t place = 0; place < 18; ++place) {
        const std::string before(place, 'q');
        ExpectKeySteps(before + c + "xyzwvutsr");
        ExpectKeySteps(before + c + c + c + "e\xCC\x81");
        ExpectKeySteps(before + c + "ab" + c.substr(0, 1));
      }
    }
  }
}

// Names of every length up to 24 bytes, cut anywhere (inside a unit too),
// from units that the 16-byte window settles and units that send it to the
// unit-by-unit path, at every place of the window and just past it.
TEST(Utf8KeyPrefix, WindowsOfNamesCutAnywhere) {
  // ASCII and a NUL; é É ß ÿ, no-break space, ¬; × Ð (keys of 5 bytes);
  // pairs and a lone mark; the caron (folded 0xFF, 2 key bytes); ł, € and a
  // 4-byte form; invalid bytes.
  static const char* const kUnits[] = {
      "a",
      "Z",
      " ",
      "7",
      "\x00",
      "\xC3\xA9",
      "\xC3\x89",
      "\xC3\x9F",
      "\xC3\xBF",
      "\xC2\xA0",
      "\xC2\xAC",
      "\xC3\x97",
      "\xC3\x90",
      "e\xCC\x81",
      "A\xCC\x8A",
      "\xCC\x81",
      "\xCB\x87",
      "\xC5\x82",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xC3",
      "\x80",
      "\xFF",
      "\xC0\x80",
      "\xC1\xBF",
  };
  std::mt19937 rng(1224);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int round = 0; round < 600 && !HasFailure(); ++round) {
    std::string text;
    // Mostly letters, so that the window is often all settled.
    while (text.size() < 24) {
      const std::size_t pick = rng() % 4 == 0 ? rng() % std::size(kUnits) : rng() % 8;
      text.append(kUnits[pick], pick == 4 ? 1 : std::strlen(kUnits[pick]));
    }
    for (std::size_t n = 0; n <= text.size(); ++n) {
      SCOPED_TRACE(testing::PrintToString(text.substr(0, n)));
      ExpectKeySteps(text.substr(0, n));
    }
  }
}

TEST(MacRomanKeyPrefix, IsTheFoldedBytesAndReadsNoFurther) {
  GuardedBuffer buf;
  const std::string text(
      "z\x8E\xBF"
      "ab\xFF\x00q"
      "Rs",
      10);  // é ø, a 0x00 byte
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string part = text.substr(0, n);
    const std::string folded = diacase::to_upper(part);
    EXPECT_EQ(diacase_key_prefix(buf.Place(part), n), KeyWord(folded, 0)) << n;
    EXPECT_EQ(diacase_key_prefix(buf.PlaceAtStart(part), n), KeyWord(folded, 0)) << n;
  }
  EXPECT_EQ(diacase_key_prefix(nullptr, 0), 0U);
  EXPECT_EQ(diacase_utf8_key_prefix(nullptr, 0), 0U);
}

}  // namespace
