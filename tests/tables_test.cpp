// Checks both folding tables against the case pairs of Mac OS Roman, written
// out here as data independently of the library's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "diacase.h"

namespace {

struct Pair {
  std::uint8_t small;
  std::uint8_t capital;
};

// The 31 pairs of the upper half; the 26 ASCII pairs are added in AllPairs().
constexpr Pair kUpperHalfPairs[] = {
    {0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80},  // á à â ä
    {0x8B, 0xCC}, {0x8C, 0x81}, {0x8D, 0x82}, {0x8E, 0x83},  // ã å ç é
    {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8}, {0x92, 0xEA},  // è ê ë í
    {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84},  // ì î ï ñ
    {0x97, 0xEE}, {0x98, 0xF1}, {0x99, 0xEF}, {0x9A, 0x85},  // ó ò ô ö
    {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3},  // õ ú ù û
    {0x9F, 0x86}, {0xB6, 0xC6}, {0xB9, 0xB8}, {0xBE, 0xAE},  // ü ∂ π æ
    {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9},                // ø œ ÿ
};

std::vector<Pair> AllPairs() {
  std::vector<Pair> pairs;
  for (int c = 'a'; c <= 'z'; ++c) {
    pairs.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c - 0x20)});
  }
  for (const Pair& p : kUpperHalfPairs) pairs.push_back(p);
  return pairs;
}

TEST(Tables, MatchTheCasePairsAndMapEveryOtherByteToItself) {
  const std::vector<Pair> pairs = AllPairs();
  ASSERT_EQ(pairs.size(), 57U);

  int want_upper[256];
  int want_lower[256];
  for (int b = 0; b < 256; ++b) want_upper[b] = want_lower[b] = b;
  std::set<int> seen;
  for (const Pair& p : pairs) {
    EXPECT_TRUE(seen.insert(p.small).second) << "byte listed twice: " << int{p.small};
    EXPECT_TRUE(seen.insert(p.capital).second) << "byte listed twice: " << int{p.capital};
    want_upper[p.small] = p.capital;
    want_lower[p.capital] = p.small;
  }

  int upper_moved = 0;
  int lower_moved = 0;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(_diacasemap[b], want_upper[b]) << "_diacasemap[" << b << "]";
    EXPECT_EQ(_dialowermap[b], want_lower[b]) << "_dialowermap[" << b << "]";
    upper_moved += _diacasemap[b] != b ? 1 : 0;
    lower_moved += _dialowermap[b] != b ? 1 : 0;
  }
  EXPECT_EQ(upper_moved, 57);
  EXPECT_EQ(lower_moved, 57);
}

TEST(Tables, NamedEntries) {
  struct Entry {
    int byte, upper, lower;
  };
  const Entry entries[] = {
      {0x00, 0x00, 0x00},  // terminator
      {0x8E, 0x83, 0x8E},  // é -> É
      {0x83, 0x83, 0x8E},  // É stays; lowers to é
      {0x65, 0x45, 0x65},  // e -> E, never É
      {0x84, 0x84, 0x96},  // Ñ lowers to ñ
      {0x96, 0x84, 0x96},  // ñ
      {0xB6, 0xC6, 0xB6},  // ∂ -> ∆
      {0xC6, 0xC6, 0xB6},  // ∆ lowers to ∂
      {0xD8, 0xD9, 0xD8},  // ÿ -> Ÿ
      {0xD9, 0xD9, 0xD8},  // Ÿ
      {0xB9, 0xB8, 0xB9},  // π -> ∏, one below
      {0xB8, 0xB8, 0xB9},  // ∏
      {0xA7, 0xA7, 0xA7},  // ß has no capital
      {0xB5, 0xB5, 0xB5},  // µ
      {0xBD, 0xBD, 0xBD},  // Ω
      {0xC4, 0xC4, 0xC4},  // ƒ
      {0xF5, 0xF5, 0xF5},  // ı
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(_diacasemap[e.byte], e.upper) << "byte " << e.byte;
    EXPECT_EQ(_dialowermap[e.byte], e.lower) << "byte " << e.byte;
  }
  for (int b : {0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F}) {
    EXPECT_EQ(_diacasemap[b], b);
    EXPECT_EQ(_dialowermap[b], b);
  }
}

TEST(Tables, Invariants) {
  for (int b = 0; b < 256; ++b) {
    // Only the terminator folds to 0x00.
    EXPECT_EQ(_diacasemap[b] == 0, b == 0) << b;
    EXPECT_EQ(_dialowermap[b] == 0, b == 0) << b;
    // Idempotent.
    EXPECT_EQ(_diacasemap[_diacasemap[b]], _diacasemap[b]) << b;
    EXPECT_EQ(_dialowermap[_dialowermap[b]], _dialowermap[b]) << b;
    // Both tables join the same bytes.
    EXPECT_EQ(_diacasemap[_dialowermap[b]], _diacasemap[b]) << b;
    EXPECT_EQ(_dialowermap[_diacasemap[b]], _dialowermap[b]) << b;
  }
}

TEST(TablesDeathTest, AreReadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto write = [](const unsigned char* table) {
    // Cast away const to prove that the storage itself rejects the write.
    volatile unsigned char* p = const_cast<unsigned char*>(table);  // NOLINT(*-const-cast)
    p[0x61] = 0x61;
  };
  EXPECT_DEATH(write(_diacasemap), "");
  EXPECT_DEATH(write(_dialowermap), "");
}

}  // namespace
