// Runs every kernel this CPU supports against the scalar kernel, the
// reference: the same results on every byte value, length, position and
// alignment, and no read outside the ranges given.  Linked against the
// static library, which keeps the internal names visible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diacase.hpp"
#include "guarded_buffer.h"
#include "kernels/hash_mix.h"
#include "kernels/kernel.h"
#include "kernels/swar.h"
#include "kernels/utf8_latin.h"

namespace {

using diacase::internal::HashSizeClass;
using diacase::internal::Kernel;
using diacase::internal::kHashFold;
using diacase::internal::kScalarKernel;

std::vector<const Kernel*> Kernels() {
  const auto list = diacase::internal::SupportedKernels();
  return {list.kernels, list.kernels + list.count};
}

const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string CaseVariant(const std::string& s, std::mt19937& rng) {
  std::string out = s;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    const unsigned char other = diacase::upper(u) == u ? diacase::lower(u) : diacase::upper(u);
    if (rng() % 2 != 0) c = static_cast<char>(other);
  }
  return out;
}

std::string RandomText(std::size_t len, std::mt19937& rng) {
  std::string s(len, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 26);
  return s;
}

class KernelTest : public testing::TestWithParam<const Kernel*> {
 protected:
  const Kernel& kernel() const { return *GetParam(); }
};

TEST_P(KernelTest, FoldsEveryByteAtEveryOffset) {
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  }
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (std::size_t len : {std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{16},
                            std::size_t{31}, std::size_t{33}, std::size_t{256}}) {
      std::string out(len, '\0');
      auto* o = reinterpret_cast<unsigned char*>(out.data());
      kernel().fold(U(all) + offset, o, len);
      for (std::size_t i = 0; i < len; ++i) {
        const auto in = static_cast<unsigned char>(all[offset + i]);
        ASSERT_EQ(o[i], _diacasemap[in]) << "byte " << int{in} << " len " << len;
      }
      // In place, too.
      std::string inplace = all.substr(offset, len);
      auto* p = reinterpret_cast<unsigned char*>(inplace.data());
      kernel().fold(p, p, len);
      ASSERT_EQ(inplace, out);
    }
    // The hash's fold, at the same lengths and in place, and at one that
    // ends in a step overlapping the one before it.
    for (std::size_t len : {std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{16},
                            std::size_t{31}, std::size_t{33}, std::size_t{100}, std::size_t{256}}) {
      std::string out(len, '\0');
      auto* o = reinterpret_cast<unsigned char*>(out.data());
      kernel().hash_fold(U(all) + offset, o, len);
      for (std::size_t i = 0; i < len; ++i) {
        const auto in = static_cast<unsigned char>(all[offset + i]);
        ASSERT_EQ(o[i], kHashFold.map[in]) << "byte " << int{in} << " len " << len;
      }
      std::string inplace = all.substr(offset, len);
      auto* p = reinterpret_cast<unsigned char*>(inplace.data());
      kernel().hash_fold(p, p, len);
      ASSERT_EQ(inplace, out);
    }
    // The hash's short form, at every length it takes, is that of the
    // bytes through the hash's table.
    for (std::size_t len = 1; len <= diacase::internal::kShortLimit; ++len) {
      unsigned char folded[diacase::internal::kShortLimit];
      for (std::size_t i = 0; i < len; ++i) folded[i] = kHashFold.map[U(all)[offset + i]];
      for (const std::uint64_t s : {diacase::internal::HashSeedState(0), std::uint64_t{42}}) {
        const std::uint64_t want = diacase::internal::HashShortFolded(folded, len, s);
        ASSERT_EQ(kernel().hash_short(U(all) + offset, len, s), want)
            << "offset " << offset << " short len " << len;
        if (s == diacase::internal::kHashDefaultState) {
          ASSERT_EQ(kernel().hash_short_zero[HashSizeClass(len)](U(all) + offset, len), want)
              << "offset " << offset << " short len " << len;
        }
      }
    }
  }
}

// Every pair of byte values, at every lane of a vector-sized window.
TEST_P(KernelTest, AgreesOnEveryBytePairAtEveryLane) {
  for (std::size_t len : {std::size_t{1}, std::size_t{4}, std::size_t{9}, std::size_t{16},
                          std::size_t{32}, std::size_t{64}}) {
    for (std::size_t lane = 0; lane < len; lane += (len > 16 ? 7 : 1)) {
      std::string a(len, 'q');
      std::string b(len, 'Q');
      for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
          a[lane] = static_cast<char>(x);
          b[lane] = static_cast<char>(y);
          const std::size_t want = _diacasemap[x] == _diacasemap[y] ? len : lane;
          ASSERT_EQ(kernel().mismatch(U(a), U(b), len), want)
              << "len " << len << " lane " << lane << " bytes " << x << "," << y;
        }
      }
    }
  }
}

// Several differences at once: the answer is the first of them, in memory
// order, whichever other bytes of the word (or vector) differ too.  A word
// path that read the byte order backwards would find the last one instead.
// Every first position, with a second difference at each later position and
// with every later byte different; ASCII letters (folded in the register)
// and upper-half letters (through the table); lengths that take one or two
// 4-byte words, one or two 8-byte words and longer runs.
TEST_P(KernelTest, FindsTheFirstOfSeveralDifferences) {
  struct Alphabet {
    char base_a, base_b, other;  // base_a and base_b fold alike; other does not
  };
  const Alphabet kAlphabets[] = {{'q', 'Q', 'z'}, {'\x8A', '\x80', '\x8E'}};  // ä Ä é
  for (const Alphabet& alphabet : kAlphabets) {
    for (std::size_t len = 2; len <= 40; ++len) {
      const std::string a(len, alphabet.base_a);
      for (std::size_t first = 0; first < len; ++first) {
        for (std::size_t second = first + 1; second <= len; ++second) {
          std::string b(len, alphabet.base_b);
          b[first] = alphabet.other;
          if (second < len) {
            b[second] = alphabet.other;
          } else {
            for (std::size_t k = first; k < len; ++k) b[k] = alphabet.other;
          }
          ASSERT_EQ(kernel().mismatch(U(a), U(b), len), first)
              << "len " << len << " first " << first << " second " << second;
          ASSERT_EQ(diacase::internal::swar::MismatchByWords(U(a), U(b), len), first)
              << "len " << len << " first " << first << " second " << second;
        }
      }
    }
  }
}

// Lengths 0-130; a difference at each position of a 64-byte window, with
// every byte value there; equal case variants elsewhere.
TEST_P(KernelTest, MatchesScalarOnAdversarialData) {
  std::mt19937 rng(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (std::size_t len = 0; len <= 130; ++len) {
    const std::string a = RandomText(len, rng);
    std::string b = CaseVariant(a, rng);
    ASSERT_EQ(kernel().mismatch(U(a), U(b), len), len);
    const std::size_t window = len > 64 ? rng() % (len - 63) : 0;
    for (std::size_t pos = window; pos < std::min(len, window + 64); ++pos) {
      const char saved = b[pos];
      for (int v = 0; v < 256; ++v) {
        b[pos] = static_cast<char>(v);
        ASSERT_EQ(kernel().mismatch(U(a), U(b), len), kScalarKernel.mismatch(U(a), U(b), len))
            << "len " << len << " pos " << pos << " byte " << v;
      }
      b[pos] = saved;
    }
  }
}

TEST_P(KernelTest, MatchesScalarOnRandomData) {
  std::mt19937 rng(4242);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int round = 0; round < 20000; ++round) {
    const std::size_t len = round % 100 == 0 ? rng() % 9000 : rng() % 300;
    const std::string a = RandomText(len, rng);
    std::string b = CaseVariant(a, rng);
    const int differences = static_cast<int>(rng() % 3);
    for (int d = 0; d < differences && len != 0; ++d) b[rng() % len] = static_cast<char>(rng());
    const std::size_t offset = rng() % 32;  // misalign one side
    const std::string shifted = std::string(offset, 'x') + b;
    ASSERT_EQ(kernel().mismatch(U(a), U(shifted) + offset, len),
              kScalarKernel.mismatch(U(a), U(b), len))
        << "round " << round;
  }
}

TEST_P(KernelTest, ReadsOnlyInsideTheRanges) {
  diacase_test::GuardedBuffer buf1(16384);
  diacase_test::GuardedBuffer buf2(16384);
  diacase_test::GuardedBuffer out(16384);
  std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 130; ++len) lengths.push_back(len);
  for (std::size_t len : {255U, 256U, 257U, 1000U, 4096U, 9001U}) lengths.push_back(len);
  for (std::size_t len : lengths) {
    const std::string a = RandomText(len, rng);
    const std::string b = CaseVariant(a, rng);
    const std::string folded = diacase::to_upper(a);
    for (int at_start = 0; at_start < 2; ++at_start) {
      const auto* pa = reinterpret_cast<const unsigned char*>(at_start != 0 ? buf1.PlaceAtStart(a)
                                                                            : buf1.Place(a));
      const auto* pb = reinterpret_cast<const unsigned char*>(at_start != 0 ? buf2.PlaceAtStart(b)
                                                                            : buf2.Place(b));
      ASSERT_EQ(kernel().mismatch(pa, pb, len), len) << len;
      auto* po = const_cast<unsigned char*>(  // NOLINT(*-const-cast): the buffer is writable
          reinterpret_cast<const unsigned char*>(at_start != 0 ? out.PlaceAtStart(a)
                                                               : out.Place(a)));
      kernel().fold(pa, po, len);
      ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(po), len), folded) << len;
      kernel().hash_fold(pa, po, len);
      for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(po[i], kHashFold.map[pa[i]]) << len;
      if (len - 1 < diacase::internal::kShortLimit) {
        // The default seed's state too: kernels give it constant lanes.
        for (const std::uint64_t s : {diacase::internal::kHashDefaultState, std::uint64_t{7}}) {
          const std::uint64_t want = diacase::internal::HashShortFolded(po, len, s);
          ASSERT_EQ(kernel().hash_short(pa, len, s), want) << len;
          if (s == diacase::internal::kHashDefaultState) {
            ASSERT_EQ(kernel().hash_short_zero[HashSizeClass(len)](pa, len), want) << len;
          }
        }
      }
    }
  }
}

// The public functions give the same answers whichever kernel runs, the
// hash included.
TEST_P(KernelTest, PublicFunctionsAgreeAcrossKernels) {
  std::mt19937 rng(99);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  struct Result {
    int compare;
    bool equal, starts, ends;
    std::size_t hash;
    std::string upper;
  };
  auto run = [](const std::string& a, const std::string& b) {
    return Result{diacase::compare(a, b),   diacase::equal(a, b), diacase::starts_with(a, b),
                  diacase::ends_with(a, b), diacase::hash{}(a),   diacase::to_upper(a)};
  };
  for (int round = 0; round < 3000; ++round) {
    const std::size_t len = rng() % 200;
    const std::string a = RandomText(len, rng);
    std::string b = CaseVariant(a, rng);
    if (rng() % 2 != 0 && len != 0) b[rng() % len] = static_cast<char>(rng());
    if (rng() % 3 == 0) b = b.substr(rng() % (len + 1));
    diacase::internal::SetKernelForTesting(&kScalarKernel);
    const Result want = run(a, b);
    diacase::internal::SetKernelForTesting(&kernel());
    const Result got = run(a, b);
    diacase::internal::SetKernelForTesting(nullptr);
    ASSERT_EQ(got.compare, want.compare) << round;
    ASSERT_EQ(got.equal, want.equal) << round;
    ASSERT_EQ(got.starts, want.starts) << round;
    ASSERT_EQ(got.ends, want.ends) << round;
    ASSERT_EQ(got.hash, want.hash) << round;
    ASSERT_EQ(got.upper, want.upper) << round;
  }
}

// The UTF-8 step against the rule read byte by byte (utf8_latin::ByteAgree).

// Latin UTF-8 text: ASCII, the letters U+00C0-U+00FF, some other leads
// (a mark, a 3-byte character) and stray bytes; b is a case variant of a.
void Utf8Pair(std::size_t len, std::mt19937& rng, std::string* a, std::string* b) {
  static const char* const kPieces[] = {
      "a",        "Z",        " ",        "\xC3\xA9", "\xC3\x89", "\xC3\xB7",     "\xC3\x97",
      "\xC3\xB0", "\xC3\x90", "\xC3\xBF", "\xC2\xA0", "\xCC\x81", "\xE2\x88\x82", "\x80",
      "\xC3"};
  a->clear();
  b->clear();
  while (a->size() < len) {
    std::string p = kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    std::string q = p;
    // The other case: bit 0x20 of an ASCII letter or of a C3 trail byte.
    const std::size_t last = q.size() - 1;
    const auto c = static_cast<unsigned char>(q[last]);
    if (rng() % 2 != 0 && (std::isalpha(c) != 0 || (q.size() == 2 && q[0] == '\xC3'))) {
      q[last] = static_cast<char>(c ^ 0x20U);
    }
    *a += p;
    *b += q;
  }
  a->resize(len);
  b->resize(len);
}

// Every pair of byte values at the first, second, middle and last lane, after
// each kind of byte before them (the start of the range takes `before`).
TEST_P(KernelTest, Utf8StepAgreesOnEveryBytePairAtEveryLane) {
  const unsigned char kBefore[] = {0x00, 'a', 0xC3, 0xC2, 0xE3, 0x83};
  for (std::size_t len :
       {std::size_t{1}, std::size_t{5}, std::size_t{9}, std::size_t{16}, std::size_t{17},
        std::size_t{32}, std::size_t{40}, std::size_t{64}, std::size_t{70}}) {
    for (std::size_t lane : {std::size_t{0}, std::size_t{1}, len / 2, len - 1}) {
      if (lane >= len) continue;
      for (const unsigned char prev : kBefore) {
        std::string a(len, 'q');
        std::string b(len, 'Q');
        unsigned char before = 0;
        if (lane == 0) {
          before = prev;
        } else {
          a[lane - 1] = static_cast<char>(prev);
          b[lane - 1] = static_cast<char>(prev);
        }
        for (int x = 0; x < 256; ++x) {
          for (int y = 0; y < 256; ++y) {
            a[lane] = static_cast<char>(x);
            b[lane] = static_cast<char>(y);
            ASSERT_EQ(kernel().utf8_agree(U(a), U(b), len, before),
                      diacase::internal::utf8_latin::ByteAgree(U(a), U(b), len, before))
                << "len " << len << " lane " << lane << " before " << int{prev} << " bytes " << x
                << "," << y;
          }
        }
      }
    }
  }
}

TEST_P(KernelTest, Utf8StepMatchesTheRuleOnLatinText) {
  std::mt19937 rng(1612);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::string a;
  std::string b;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t len = round % 100 == 0 ? rng() % 5000 : rng() % 200;
    Utf8Pair(len, rng, &a, &b);
    if (rng() % 2 != 0 && len != 0) b[rng() % len] = static_cast<char>(rng());
    const auto before = static_cast<unsigned char>(rng() % 3 == 0 ? 0xC3 : rng());
    // Both sides at every alignment: the vector steps may go on from a
    // boundary of one of them.
    const std::size_t offset = rng() % 32;
    const std::size_t offset_a = rng() % 32;
    const std::string shifted = std::string(offset, 'x') + b;
    const std::string shifted_a = std::string(offset_a, 'x') + a;
    ASSERT_EQ(kernel().utf8_agree(U(shifted_a) + offset_a, U(shifted) + offset, len, before),
              diacase::internal::utf8_latin::ByteAgree(U(a), U(b), len, before))
        << "round " << round;
  }
}

// Long runs that agree (ASCII and letters of U+00C0-U+00FC, each in either
// case), with at most one real difference: the vector steps' loops over
// many windows, ASCII-only windows and windows of letters alike, with both
// sides at every alignment.
TEST_P(KernelTest, Utf8StepCrossesLongRunsThatAgree) {
  static const char* const kPieces[] = {"a",        "Z",        " ",        "7",
                                        "\xC3\xA9", "\xC3\xBC", "\xC3\xA0", "\xC3\x87"};
  std::mt19937 rng(2112);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int round = 0; round < 2000; ++round) {
    const std::size_t len = 64 + rng() % 600;
    const std::size_t ascii_run = rng() % 3 == 0 ? rng() % len : 0;  // ASCII windows first
    std::string a;
    std::string b;
    while (a.size() < len) {
      std::string p = kPieces[rng() % (a.size() < ascii_run ? 4 : 8)];
      std::string q = p;
      const auto c = static_cast<unsigned char>(q.back());
      if (rng() % 2 != 0 && (std::isalpha(c) != 0 || q.size() == 2)) {
        q.back() = static_cast<char>(c ^ 0x20U);
      }
      a += p;
      b += q;
    }
    a.resize(len);
    b.resize(len);
    if (rng() % 2 != 0) b[rng() % len] = static_cast<char>(rng());
    const std::size_t offset_a = rng() % 32;
    const std::size_t offset_b = rng() % 32;
    const std::string shifted_a = std::string(offset_a, 'x') + a;
    const std::string shifted_b = std::string(offset_b, 'x') + b;
    ASSERT_EQ(kernel().utf8_agree(U(shifted_a) + offset_a, U(shifted_b) + offset_b, len, 0),
              diacase::internal::utf8_latin::ByteAgree(U(a), U(b), len, 0))
        << "round " << round;
  }
}

TEST_P(KernelTest, Utf8StepReadsOnlyInsideTheRanges) {
  diacase_test::GuardedBuffer buf1(16384);
  diacase_test::GuardedBuffer buf2(16384);
  std::mt19937 rng(16);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 130; ++len) lengths.push_back(len);
  for (std::size_t len : {255U, 256U, 257U, 1000U, 4096U, 9001U}) lengths.push_back(len);
  std::string a;
  std::string b;
  for (std::size_t len : lengths) {
    Utf8Pair(len, rng, &a, &b);
    const std::size_t want = diacase::internal::utf8_latin::ByteAgree(U(a), U(b), len, 0);
    for (int at_start = 0; at_start < 2; ++at_start) {
      const auto* pa = reinterpret_cast<const unsigned char*>(at_start != 0 ? buf1.PlaceAtStart(a)
                                                                            : buf1.Place(a));
      const auto* pb = reinterpret_cast<const unsigned char*>(at_start != 0 ? buf2.PlaceAtStart(b)
                                                                            : buf2.Place(b));
      ASSERT_EQ(kernel().utf8_agree(pa, pb, len, 0), want) << len;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Supported, KernelTest, testing::ValuesIn(Kernels()),
                         [](const testing::TestParamInfo<const Kernel*>& param) {
                           return std::string(param.param->name);
                         });

TEST(Dispatch, ChoosesTheLastSupportedKernel) {
  const auto list = diacase::internal::SupportedKernels();
  ASSERT_GE(list.count, 1U);
  EXPECT_EQ(list.kernels[0], &kScalarKernel);
  EXPECT_EQ(&diacase::internal::BestKernel(), list.kernels[list.count - 1]);
}

// DIACASE_KERNEL names the kernel the first call settles on; an unknown or
// unsupported name leaves the automatic choice.
TEST(Dispatch, HonoursDiacaseKernel) {
  const char* saved = std::getenv("DIACASE_KERNEL");  // NOLINT(concurrency-mt-unsafe)
  const std::string restore = saved != nullptr ? saved : "";
  for (const Kernel* kernel : Kernels()) {
    ASSERT_EQ(setenv("DIACASE_KERNEL", kernel->name, 1), 0);  // NOLINT(concurrency-mt-unsafe)
    diacase::internal::SetKernelForTesting(nullptr);
    EXPECT_EQ(&diacase::internal::ActiveKernel(), kernel);
  }
  for (const char* name : {"", "no-such-kernel", "SCALAR", "scalar "}) {
    ASSERT_EQ(setenv("DIACASE_KERNEL", name, 1), 0);  // NOLINT(concurrency-mt-unsafe)
    diacase::internal::SetKernelForTesting(nullptr);
    EXPECT_EQ(&diacase::internal::ActiveKernel(), &diacase::internal::BestKernel()) << name;
  }
  if (saved != nullptr) {
    ASSERT_EQ(setenv("DIACASE_KERNEL", restore.c_str(), 1), 0);  // NOLINT(concurrency-mt-unsafe)
  } else {
    ASSERT_EQ(unsetenv("DIACASE_KERNEL"), 0);  // NOLINT(concurrency-mt-unsafe)
  }
  diacase::internal::SetKernelForTesting(nullptr);
}

// The vector kernels every CPU of the build's architecture has are always
// there, so the tests above run them.  Decided from the compiler's own
// macros, not the library's, so a wrong macro in the library shows here.
TEST(Dispatch, ListsTheKernelsOfThisArchitecture) {
  const auto list = diacase::internal::SupportedKernels();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.count; ++i) names.emplace_back(list.kernels[i]->name);
  auto has = [&names](const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(has("scalar"));
#if !defined(DIACASE_FORCE_SCALAR) && defined(__x86_64__)
  EXPECT_TRUE(has("sse2"));
#endif
#if !defined(DIACASE_FORCE_SCALAR) && defined(__aarch64__) && !defined(__AARCH64EB__)
  EXPECT_TRUE(has("neon"));
#endif
}

// The hash's fold keeps the classes of _diacasemap: two bytes take the same
// value exactly when they fold alike, each takes a member of its own class,
// and once is enough.  The UTF-8 hash's map of key bytes is one-to-one and
// agrees with it on every capital.
TEST(HashFold, KeepsTheClassesOfTheTable) {
  using diacase::internal::kHashKeyMap;
  bool taken[256] = {};
  for (int x = 0; x < 256; ++x) {
    const unsigned char h = kHashFold.map[x];
    EXPECT_EQ(_diacasemap[h], _diacasemap[x]) << x;
    EXPECT_EQ(kHashFold.map[h], h) << x;
    for (int y = 0; y < 256; ++y) {
      ASSERT_EQ(h == kHashFold.map[y], _diacasemap[x] == _diacasemap[y]) << x << " " << y;
    }
    const unsigned char k = kHashKeyMap.map[x];
    EXPECT_FALSE(taken[k]) << x;
    taken[k] = true;
    if (_diacasemap[x] == x) {
      EXPECT_EQ(k, h) << x;
    }
  }
}

// The word code chooses its paths by the byte order it believes in; on a
// big-endian machine (the s390x build) it must take the big-endian ones.
TEST(Swar, ByteOrderIsTheMachines) {
  const std::uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  EXPECT_EQ(diacase::internal::swar::kLittleEndian, first == 1);
  EXPECT_EQ(diacase::internal::swar::kBigEndian, first == 0);
}

// The byte-order helpers on a word with one nonzero byte at each position,
// and with every byte from that position on nonzero.
TEST(Swar, FindsBytesInMemoryOrder) {
  using diacase::internal::FirstNonzeroByteInMemory;
  using diacase::internal::swar::Load4;
  using diacase::internal::swar::Load8;
  const unsigned char low_half[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  for (std::size_t k = 0; k < 8; ++k) {
    unsigned char one[8] = {};
    unsigned char from[8] = {};
    one[k] = 0x80;
    for (std::size_t j = k; j < 8; ++j) from[j] = static_cast<unsigned char>(0x11 * (j + 1));
    EXPECT_EQ(FirstNonzeroByteInMemory(Load8(one)), k);
    EXPECT_EQ(FirstNonzeroByteInMemory(Load8(from)), k);
    EXPECT_EQ(diacase::internal::LittleEndianValue(Load8(one)), std::uint64_t{0x80} << (8 * k));
    if (k < 4) {
      EXPECT_EQ(FirstNonzeroByteInMemory(Load4(one)), k);
      EXPECT_EQ(Load4(from), Load8(from) & Load8(low_half));  // where Load8 puts them
    }
  }
  EXPECT_EQ(diacase::internal::CountLeadingZeros(1), 63U);
  EXPECT_EQ(diacase::internal::CountLeadingZeros(~std::uint64_t{0}), 0U);
  EXPECT_EQ(diacase::internal::ByteSwap64(0x0102030405060708ULL), 0x0807060504030201ULL);
}

}  // namespace
