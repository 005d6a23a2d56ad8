// The reading rule: neither comparison reads a byte past the position where
// it stops.  Every string here ends right before an inaccessible page (its
// terminator, or for the counted form its n-th byte, is the last readable
// byte), so a single byte read too far crashes the test.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "diacase.h"
#include "guarded_buffer.h"
#include "over_kernels.h"
#include "plain_compare.h"

namespace {

using diacase_test::GuardedBuffer;

// Text of `len` bytes in three shapes, with its case variant: identical,
// every letter in the other case, and case runs that come and go.
struct Variant {
  std::string text;
  std::string other;
};

std::vector<Variant> Variants(std::size_t len) {
  const std::string alphabet =
      "aB\x8E\x83z\x9A"
      "Q\xB9\xD8"
      "e_1";
  auto flip = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return static_cast<char>(_diacasemap[b] == b ? _dialowermap[b] : _diacasemap[b]);
  };
  std::vector<Variant> out(3);
  for (std::size_t i = 0; i < len; ++i) {
    const char c = alphabet[i % alphabet.size()];
    for (Variant& v : out) v.text += c;
    out[0].other += c;
    out[1].other += flip(c);
    out[2].other += (i / 7) % 2 != 0 ? flip(c) : c;
  }
  return out;
}

std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 64; ++len) lengths.push_back(len);
  for (std::size_t len : {100U, 255U, 1000U, 4097U, 9000U}) lengths.push_back(len);
  return lengths;
}

std::string Terminated(const std::string& s) { return s + '\0'; }

// Each test once with every kernel this CPU has.
class ReadingRule : public diacase_test::OverKernels {};
DIACASE_TEST_OVER_KERNELS(ReadingRule);

TEST_P(ReadingRule, StrdiacasecmpStopsAtTheTerminator) {
  GuardedBuffer buf1(16384);
  GuardedBuffer buf2(16384);
  for (std::size_t len : Lengths()) {
    for (const Variant& v : Variants(len)) {
      SCOPED_TRACE(testing::Message() << "len " << len);
      // Equal after folding: both strings are read to their terminators.
      EXPECT_EQ(strdiacasecmp(buf1.Place(Terminated(v.text)), buf2.Place(Terminated(v.other))), 0);
      // s1 ends first, then s2 ends first.
      const std::string longer = v.other + "x";
      const int want = diacase_reference::Compare(v.text.c_str(), longer.c_str());
      EXPECT_LT(want, 0);
      EXPECT_EQ(strdiacasecmp(buf1.Place(Terminated(v.text)), buf2.Place(Terminated(longer))),
                want);
      EXPECT_EQ(strdiacasecmp(buf1.Place(Terminated(longer)), buf2.Place(Terminated(v.text))),
                -want);
    }
  }
}

TEST_P(ReadingRule, StrndiacasecmpReadsAtMostN) {
  GuardedBuffer buf1(16384);
  GuardedBuffer buf2(16384);
  for (std::size_t len : Lengths()) {
    const int n = static_cast<int>(len);
    for (const Variant& v : Variants(len)) {
      SCOPED_TRACE(testing::Message() << "len " << len);
      // Unterminated buffers of exactly n bytes; for n = 0 the pointers point
      // at the guard page itself.
      EXPECT_EQ(strndiacasecmp(buf1.Place(v.text), buf2.Place(v.other), n), 0);
      // One unterminated buffer of n bytes against a longer string.
      EXPECT_EQ(strndiacasecmp(buf1.Place(v.text), buf2.Place(Terminated(v.other + "xyz")), n), 0);
      EXPECT_EQ(strndiacasecmp(buf1.Place(Terminated(v.other + "xyz")), buf2.Place(v.text), n), 0);
      // Terminated strings with n past the terminators.
      EXPECT_EQ(
          strndiacasecmp(buf1.Place(Terminated(v.text)), buf2.Place(Terminated(v.other)), n + 10),
          0);
      // s1 or s2 ends first, within n.
      const std::string longer = v.other + "x";
      const int want = diacase_reference::Compare(v.text.c_str(), longer.c_str());
      EXPECT_EQ(
          strndiacasecmp(buf1.Place(Terminated(v.text)), buf2.Place(Terminated(longer)), n + 1),
          want);
      EXPECT_EQ(
          strndiacasecmp(buf1.Place(Terminated(longer)), buf2.Place(Terminated(v.text)), n + 5),
          -want);
    }
  }
}

// memdiacasecmp() may read all n bytes, but none outside them: buffers of
// exactly n bytes against the guard page after them and before them.
TEST_P(ReadingRule, MemdiacasecmpReadsOnlyTheNBytes) {
  GuardedBuffer buf1(16384);
  GuardedBuffer buf2(16384);
  for (std::size_t len : Lengths()) {
    for (const Variant& v : Variants(len)) {
      SCOPED_TRACE(testing::Message() << "len " << len);
      EXPECT_EQ(memdiacasecmp(buf1.Place(v.text), buf2.Place(v.other), len), 0);
      EXPECT_EQ(memdiacasecmp(buf1.PlaceAtStart(v.text), buf2.PlaceAtStart(v.other), len), 0);
      if (len == 0) continue;
      std::string differs = v.other;
      differs.back() = '\xFF';
      const int want = diacase_reference::MemCompare(v.text.data(), differs.data(), len);
      EXPECT_LT(want, 0);
      EXPECT_EQ(memdiacasecmp(buf1.Place(v.text), buf2.PlaceAtStart(differs), len), want);
      EXPECT_EQ(memdiacasecmp(buf1.PlaceAtStart(differs), buf2.Place(v.text), len), -want);
    }
  }
}

TEST_P(ReadingRule, StopsAtTheFirstDifference) {
  // Bytes after the difference lie on the guard page: the strings are cut
  // right after the differing byte, with no terminator.
  GuardedBuffer buf1;
  GuardedBuffer buf2;
  for (std::size_t len = 1; len <= 64; ++len) {
    for (const Variant& v : Variants(len)) {
      std::string a = v.text;
      std::string b = v.other;
      a.back() = 'a';
      b.back() = 'b';
      EXPECT_EQ(strdiacasecmp(buf1.Place(a), buf2.Place(b)), -1) << len;
      EXPECT_EQ(strndiacasecmp(buf1.Place(a), buf2.Place(b), INT_MAX), -1) << len;
    }
  }
}

}  // namespace
