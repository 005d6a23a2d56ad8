// utf8_words_test.cpp -- the word-at-a-time paths of diacase::utf8 (runs of
// ASCII taken eight bytes at a time), against the unit-by-unit answers and
// the byte functions.  Needs no ICU, so it runs on every build, the cross
// builds under emulation included: the big-endian one is where a word path
// that reads its bytes in the wrong order shows.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "diacase.hpp"
#include "over_kernels.h"

namespace {

// Each test once with every kernel this CPU has.
class Utf8Words : public diacase_test::OverKernels {};
DIACASE_TEST_OVER_KERNELS(Utf8Words);

// Prefixes that leave 0, 1, 2 and 5 key bytes before the ASCII run, so that
// the run's words land at every alignment of the hash's 8-byte words: ASCII
// (its own key byte), é (one key byte) and U+4E2D, outside the set (five).
const char* const kPrefixes[] = {"", "x", "\xC3\xA9", "x\xC3\xA9", "\xE4\xB8\xAD"};

// The KELVIN SIGN is the letter K of the set, so a text that spells K with it
// is equal() to the one that spells it in ASCII, and must hash alike; but its
// three bytes keep the eight-byte path off the words around it, which are
// then hashed a unit at a time.  K at each position of two words.
TEST_P(Utf8Words, HashIsTheSameWordByWordAndUnitByUnit) {
  for (const char* prefix : kPrefixes) {
    for (std::size_t len = 1; len <= 26; ++len) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string ascii(len, 'm');
        for (std::size_t k = 0; k < len; ++k) ascii[k] = static_cast<char>('a' + k % 26);
        std::string kelvin = ascii;
        ascii[at] = 'K';
        kelvin.replace(at, 1, "\xE2\x84\xAA");
        const std::string a = prefix + ascii;
        const std::string b = prefix + kelvin;
        ASSERT_TRUE(diacase::utf8::equal(a, b)) << a;
        ASSERT_EQ(diacase::utf8::hash()(a), diacase::utf8::hash()(b)) << a;
        ASSERT_EQ(diacase::utf8::sort_key(a), diacase::utf8::sort_key(b)) << a;
      }
    }
  }
}

// A long run of ASCII, taken by the word scan and the kernel, then a letter
// with a combining mark at every position of a word: å (a, U+030A, bytes CC
// 8A) against à (a, U+0300, bytes CC 80).  The marks' last bytes fold alike
// as Mac OS Roman bytes (ä, Ä), so a scan for the first byte >= 0x80 that
// stopped late would let the byte kernel call the two texts equal.  The
// result is the byte functions' on the Mac OS Roman bytes (å 0x8C, à 0x88).
// Texts that differ at the end of one hash word and the start of the next
// get different hashes: a mix that carries differences only upward lets the
// second word cancel the first (these very names collided that way), and
// sequential keys must not collide either.
TEST_P(Utf8Words, HashSpreadsDifferencesAcrossWords) {
  EXPECT_NE(diacase::utf8::hash()("Zoe DupDAAAZ"), diacase::utf8::hash()("Zoe DupFAAAA"));
  std::unordered_set<std::size_t> seen;
  std::size_t texts = 0;
  std::string name = "Zoe Dupont, ";
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) {
      for (char c = 'A'; c <= 'Z'; ++c) {
        name[7] = a;
        name[8] = b;
        name[11] = c;
        seen.insert(diacase::utf8::hash()(name));
        ++texts;
      }
    }
  }
  char key[24];  // room for any int, as the compiler cannot see i < 200000 at every -O
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(key, sizeof key, "item-%07d", i);
    seen.insert(diacase::utf8::hash()(key));
    ++texts;
  }
  EXPECT_EQ(seen.size(), texts);
}

TEST_P(Utf8Words, CompareStopsAtTheFirstByteAboveAscii) {
  for (std::size_t run = 0; run <= 90; ++run) {
    std::string lower(run, 'a');
    for (std::size_t k = 0; k < run; ++k) lower[k] = static_cast<char>('a' + k % 26);
    const std::string upper = diacase::to_upper(lower);
    for (const char* tail : {"", "y", "yz0123456789"}) {
      const std::string a = lower + "a\xCC\x8A" + tail;
      const std::string b = upper + "A\xCC\x80" + tail;
      const int want = diacase::compare(lower + "\x8C" + tail, upper + "\x88" + tail);
      ASSERT_NE(want, 0);
      ASSERT_EQ(diacase::utf8::compare(a, b), want) << "run " << run << " tail " << tail;
      ASSERT_EQ(diacase::utf8::compare(b, a), -want) << "run " << run << " tail " << tail;
      ASSERT_FALSE(diacase::utf8::equal(a, b)) << "run " << run;
    }
  }
}

// ASCII text of every length up to a few words: the eight-byte paths of the
// folds and the sort key give what the byte functions give.
TEST_P(Utf8Words, AsciiFoldsMatchTheByteFunctions) {
  for (const char* prefix : kPrefixes) {
    for (std::size_t len = 0; len <= 40; ++len) {
      std::string text(len, 'a');
      for (std::size_t k = 0; k < len; ++k) {
        text[k] = "aZ@[`{zA m09~"[k % 13];
      }
      const std::string p = prefix;
      const std::string t = p + text;
      EXPECT_EQ(diacase::utf8::to_upper(t), diacase::utf8::to_upper(p) + diacase::to_upper(text));
      EXPECT_EQ(diacase::utf8::to_lower(t), diacase::utf8::to_lower(p) + diacase::to_lower(text));
      EXPECT_EQ(diacase::utf8::sort_key(t), diacase::utf8::sort_key(p) + diacase::to_upper(text));
    }
  }
}

}  // namespace
