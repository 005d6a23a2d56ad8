// The quality of diacase_hash and diacase_utf8_hash, in the manner of
// SMHasher: key families that weak hashes collide on (numbered names, short
// strings, sparse keys, long keys differing in one byte, case variants),
// avalanche of single-bit changes, and independence of seeds.
//
// Each family is counted against what a random function would give: no full
// 64-bit collision between keys that are not equal, and on each 32-bit half
// no more collisions than chance allows (the expected count plus six
// standard deviations).  Keys that are equal (case variants) must collide.
//
// The sizes are the full ones natively; under the emulators and sanitizers,
// which run every test a few dozen times slower, they shrink (with the
// tolerances widened to match) so that the program still ends in seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diacase.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DIACASE_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DIACASE_SLOW_BUILD 1
#endif
#endif
#if !defined(DIACASE_SLOW_BUILD) && defined(DIACASE_EMULATED)
#define DIACASE_SLOW_BUILD 1
#endif

namespace {

#ifdef DIACASE_SLOW_BUILD
constexpr int kScale = 10;  // sizes divided by this
#else
constexpr int kScale = 1;
#endif

// i in decimal, with zeros in front to `width` digits.
std::string Digits(int i, std::size_t width = 0) {
  std::string d = std::to_string(i);
  return d.size() < width ? std::string(width - d.size(), '0') + d : d;
}

std::uint64_t Hash(std::string_view s, std::uint64_t seed = 0) {
  return diacase_hash(s.data(), s.size(), seed);
}
std::uint64_t Utf8Hash(std::string_view s, std::uint64_t seed = 0) {
  return diacase_utf8_hash(s.data(), s.size(), seed);
}

// The most collisions among `n` distinct keys on `bits` bits of a random
// function that chance allows: the expected n(n-1)/2^(bits+1) plus six
// standard deviations, plus one for the smallest counts.
double AllowedCollisions(std::size_t n, int bits) {
  const double expected =
      static_cast<double>(n) * static_cast<double>(n - 1) / std::ldexp(2.0, bits);
  return expected + 6 * std::sqrt(expected) + 1;
}

// One key of a family: its hash, and an id that is equal exactly for keys
// that must hash alike (their folded form, or an index of it).
struct Entry {
  std::uint64_t hash;
  std::uint64_t id;
};

// Collisions among the distinct ids of a family, on all 64 bits and on each
// 32-bit half; keys of one id whose hashes differ are counted apart.
struct Collisions {
  std::size_t distinct = 0;
  std::size_t full = 0;
  std::size_t low = 0;
  std::size_t high = 0;
  std::size_t unequal_alike = 0;  // keys of one id with different hashes
};

std::size_t CountCollisions(std::vector<std::uint64_t>* values) {
  std::sort(values->begin(), values->end());
  std::size_t n = 0;
  for (std::size_t i = 1; i < values->size(); ++i) n += (*values)[i] == (*values)[i - 1] ? 1U : 0U;
  return n;
}

// `distinct_ids`: the caller knows every id is distinct (no sort needed).
Collisions Count(std::vector<Entry> entries, bool distinct_ids = false) {
  Collisions c;
  if (!distinct_ids) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.id < y.id; });
  }
  std::vector<std::uint64_t> hashes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].id == entries[i - 1].id) {
      if (entries[i].hash != entries[i - 1].hash) ++c.unequal_alike;
      continue;
    }
    hashes.push_back(entries[i].hash);
  }
  c.distinct = hashes.size();
  std::vector<std::uint64_t> low(hashes.size());
  std::vector<std::uint64_t> high(hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    low[i] = hashes[i] & 0xFFFFFFFFU;
    high[i] = hashes[i] >> 32;
  }
  c.full = CountCollisions(&hashes);
  c.low = CountCollisions(&low);
  c.high = CountCollisions(&high);
  return c;
}

void ExpectRandomLike(const Collisions& c, const char* family) {
  const double allowed = AllowedCollisions(c.distinct, 32);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the family's figures, for the log
  std::printf("%-34s %9zu keys: %zu full, %zu low-32 (%zu high-32) collisions, %.0f allowed\n",
              family, c.distinct, c.full, c.low, c.high, allowed);
  EXPECT_EQ(c.unequal_alike, 0U) << family;
  EXPECT_EQ(c.full, 0U) << family;
  EXPECT_LE(static_cast<double>(c.low), allowed) << family;
  EXPECT_LE(static_cast<double>(c.high), allowed) << family;
}

// The id of a key that is its own folded form: its bytes, when they fit in
// eight, else a 64-bit digest of them that tests compare only with distinct
// keys (a second, unrelated function: FNV-1a).
std::uint64_t Fnv(std::string_view s) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return h;
}

// A family of keys of the byte hash, given through `each(add)`; keys that
// are equal when folded get one id.
void ExpectByteFamily(const char* family,
                      const std::function<void(const std::function<void(std::string_view)>&)>& each,
                      std::uint64_t seed = 0) {
  std::vector<Entry> entries;
  each([&](std::string_view key) {
    entries.push_back({Hash(key, seed), Fnv(diacase::to_upper(key))});
  });
  ExpectRandomLike(Count(std::move(entries)), family);
}

// ---------------------------------------------------------------------------
// Key families

TEST(HashQuality, NumberedNames) {
  const int count = 1000000 / kScale;
  ExpectByteFamily("item-%07d", [&](const auto& add) {
    for (int i = 0; i < count; ++i) add("item-" + Digits(i, 7));
  });
  ExpectByteFamily("%d", [&](const auto& add) {
    for (int i = 0; i < count; ++i) add(Digits(i));
  });
  const char* const prefixes[] = {"",      "DCIM/",  "DCIM/100APPLE/",  "Holiday ",
                                  "Rome/", "Paris/", "2024-07-",        "Backup of ",
                                  "a",     "IMG_",   "Photos/Caf\x8E/", "Z"};
  ExpectByteFamily("prefix + IMG_%04d.JPG", [&](const auto& add) {
    for (const char* prefix : prefixes) {
      for (int i = 0; i < 10000 / kScale; ++i) {
        add(prefix + ("IMG_" + Digits(i, 4)) + ".JPG");
      }
    }
  });
  ExpectByteFamily("Photo %d of album %d.jpg", [&](const auto& add) {
    for (int album = 0; album < 1000 / kScale; ++album) {
      for (int photo = 0; photo < 1000; ++photo) {
        add("Photo " + Digits(photo) + " of album " + Digits(album) + ".jpg");
      }
    }
  });
}

// Every string of one to three bytes that is its own folded form (the
// others fold to one of these and must hash as it does: checked below).
TEST(HashQuality, AllShortStrings) {
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 256; ++b) {
    if (_diacasemap[b] == b) bytes.push_back(static_cast<unsigned char>(b));
  }
  const std::size_t third = kScale == 1 ? bytes.size() : bytes.size() / 4;
  std::vector<Entry> entries;
  for (unsigned char x : bytes) {
    const char k1[] = {static_cast<char>(x)};
    entries.push_back({Hash({k1, 1}), 0x1000000U | x});
    for (unsigned char y : bytes) {
      const char k2[] = {static_cast<char>(x), static_cast<char>(y)};
      entries.push_back({Hash({k2, 2}), 0x2000000U | static_cast<std::uint64_t>(x) << 8 | y});
      for (std::size_t z = 0; z < third; ++z) {
        const char k3[] = {static_cast<char>(x), static_cast<char>(y), static_cast<char>(bytes[z])};
        entries.push_back({Hash({k3, 3}), 0x3000000U | static_cast<std::uint64_t>(x) << 16 |
                                              static_cast<std::uint64_t>(y) << 8 | bytes[z]});
      }
    }
  }
  // The empty string too.
  entries.push_back({Hash({}), 0});
  ExpectRandomLike(Count(std::move(entries), true), "all 1-3 byte strings");
  // Each short string hashes as its folded form.
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      const char k[] = {static_cast<char>(x), static_cast<char>(y)};
      const char f[] = {static_cast<char>(_diacasemap[x]), static_cast<char>(_diacasemap[y])};
      ASSERT_EQ(Hash({k, 2}), Hash({f, 2})) << x << " " << y;
    }
  }
}

// Zero keys with one or two bits set, of 16 to 256 bytes, and the zero
// keys themselves.  Distinct keys of a length have distinct folded forms (the
// one small letter with two bits set, 0x88, folds to 0xCB, which has five),
// so each key is its own id.
TEST(HashQuality, SparseKeys) {
  for (std::size_t len : {16U, 32U, 64U, 256U}) {
    const std::size_t bits = len * 8;
    const std::size_t step = len == 256 && kScale != 1 ? 7 : 1;  // second bits
    std::vector<Entry> entries;
    std::string key(len, '\0');
    entries.push_back({Hash(key), 0});
    for (std::size_t i = 0; i < bits; ++i) {
      key[i / 8] = static_cast<char>(key[i / 8] ^ (1 << (i % 8)));
      entries.push_back({Hash(key), 1 + i});
      for (std::size_t j = i + 1; j < bits; j += step) {
        key[j / 8] = static_cast<char>(key[j / 8] ^ (1 << (j % 8)));
        entries.push_back({Hash(key), 1 + bits + i * bits + j});
        key[j / 8] = static_cast<char>(key[j / 8] ^ (1 << (j % 8)));
      }
      key[i / 8] = static_cast<char>(key[i / 8] ^ (1 << (i % 8)));
    }
    ExpectRandomLike(Count(std::move(entries), true),
                     ("sparse, " + std::to_string(len) + " bytes").c_str());
  }
}

// A random 4 KiB key, and copies of it with one byte changed, at every
// position, to each of several values.
TEST(HashQuality, LongKeysDifferingInOneByte) {
  std::mt19937_64 rng(4096);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::string key(4096, '\0');
  for (char& c : key) c = static_cast<char>(rng() % 256);
  const unsigned char values[] = {0x00, 0x01, 0x20, 0x41, 0x61, 0x7F, 0x80, 0x8E, 0x83, 0xFF};
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < key.size(); i += kScale) {
    const char old = key[i];
    for (unsigned char v : values) {
      key[i] = static_cast<char>(v);
      // Keys equal when folded: the same folded byte at the same place, or
      // the byte folded as it was, which leaves the key as it was.
      const bool same = _diacasemap[v] == _diacasemap[static_cast<unsigned char>(old)];
      entries.push_back({Hash(key), same ? ~std::uint64_t{0} : i << 8 | _diacasemap[v]});
    }
    key[i] = old;
  }
  ExpectRandomLike(Count(std::move(entries)), "4 KiB keys, one byte changed");
}

// Distinct names and random case variants of each: variants collide with
// their name, exactly, and with nothing else.
TEST(HashQuality, CaseVariantsCollideAsTheirFoldedForms) {
  std::mt19937_64 rng(17);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::string letters = "abcdefghijklmnopqrstuvwxyz\x8E\x8A\x9A\x9F\xBE\xBF\xCF\xB9\xB6";
  std::vector<std::string> names;
  for (int i = 0; i < 100000 / kScale; ++i) {
    std::string name;
    const std::size_t len = 1 + rng() % 30;
    for (std::size_t k = 0; k < len; ++k) name += letters[rng() % letters.size()];
    names.push_back(name + std::to_string(i));
  }
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (int variant = 0; variant < 3; ++variant) {
      std::string v = names[i];
      for (char& c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (rng() % 2 != 0) {
          c = static_cast<char>(variant == 2 ? diacase::lower(u) : diacase::upper(u));
        }
      }
      entries.push_back({Hash(v), i});
    }
  }
  ExpectRandomLike(Count(std::move(entries)), "names and their case variants");
}

// ---------------------------------------------------------------------------
// Avalanche

// Over `keys` random keys of `len` bytes: for each input bit whose flip
// changes the key (`changes` says), and each output bit, how often the output
// bit flips.  Returns the worst distance from 1/2 of any (input, output) pair.
template <class HashFn, class Changes, class Fill>
double WorstAvalanche(std::size_t len, int keys, std::uint64_t seed, HashFn hash, Changes changes,
                      Fill fill) {
  const std::size_t bits = len * 8;
  // Per input bit, the flips of each output bit: counted eight at a time in
  // the bytes of a word (each output byte spread over eight counter bytes),
  // and moved into 32-bit counts before a counter byte can overflow.
  std::vector<std::array<std::uint32_t, 64>> flips(bits);
  std::vector<std::array<std::uint64_t, 8>> packed(bits);
  std::vector<std::uint32_t> trials(bits);
  std::array<std::uint64_t, 256> spread{};
  for (std::size_t v = 0; v < 256; ++v) {
    for (std::size_t b = 0; b < 8; ++b) {
      spread[v] |= static_cast<std::uint64_t>((v >> b) & 1U) << (8 * b);
    }
  }
  const auto unpack = [&] {
    for (std::size_t i = 0; i < bits; ++i) {
      for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t b = 0; b < 8; ++b) {
          flips[i][8 * k + b] += static_cast<std::uint32_t>((packed[i][k] >> (8 * b)) & 0xFFU);
        }
        packed[i][k] = 0;
      }
    }
  };
  std::mt19937_64 rng(seed);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::string key(len, '\0');
  for (int k = 0; k < keys; ++k) {
    fill(&key, &rng);
    const std::uint64_t h = hash(key);
    for (std::size_t i = 0; i < bits; ++i) {
      key[i / 8] = static_cast<char>(key[i / 8] ^ (1 << (i % 8)));
      if (changes(key, i / 8)) {
        const std::uint64_t d = hash(key) ^ h;
        ++trials[i];
        for (std::size_t b = 0; b < 8; ++b) packed[i][b] += spread[(d >> (8 * b)) & 0xFFU];
      }
      key[i / 8] = static_cast<char>(key[i / 8] ^ (1 << (i % 8)));
    }
    if (k % 255 == 254) unpack();
  }
  unpack();
  double worst = 0;
  for (std::size_t i = 0; i < bits; ++i) {
    // Bits that rarely change the text (a letter's case bit) are left out.
    if (trials[i] < static_cast<std::uint32_t>(keys / 2)) continue;
    for (std::size_t j = 0; j < 64; ++j) {
      worst = std::max(worst, std::abs(static_cast<double>(flips[i][j]) / trials[i] - 0.5));
    }
  }
  return worst;
}

// 0.02 for 100,000 keys is twelve standard deviations of one cell; the
// smaller runs keep the same margin.
double AvalancheTolerance(int keys) { return 0.02 * std::sqrt(100000.0 / keys); }

void FillRandom(std::string* key, std::mt19937_64* rng) {
  for (char& c : *key) c = static_cast<char>((*rng)() % 256);
}

TEST(HashQuality, AvalancheOfTheByteHash) {
  const int keys = 100000 / kScale;
  for (std::size_t len : {8U, 16U, 24U, 64U}) {
    // Random bytes; a flip that only changes a letter's case leaves the
    // folded text as it was, and is skipped.
    std::string before;
    const auto changes = [&](const std::string& key, std::size_t at) {
      return _diacasemap[static_cast<unsigned char>(key[at])] !=
             _diacasemap[static_cast<unsigned char>(before[at])];
    };
    const auto hash = [](std::string_view s) { return Hash(s); };
    const auto fill = [&](std::string* key, std::mt19937_64* rng) {
      FillRandom(key, rng);
      before = *key;
    };
    const double worst = WorstAvalanche(len, keys, len, hash, changes, fill);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the figure, for the log
    std::printf("avalanche, %2zu-byte keys: worst bias %.4f (allowed %.4f)\n", len, worst,
                AvalancheTolerance(keys));
    EXPECT_LE(worst, AvalancheTolerance(keys)) << len;
  }
}

TEST(HashQuality, AvalancheOfTheUtf8Hash) {
  // Fewer keys than for the bytes, for each flip is checked against the
  // UTF-8 equality; the tolerance keeps the same margin.
  const int keys = 25000 / kScale;
  for (std::size_t len : {8U, 16U, 24U, 64U}) {
    std::string before;
    const auto changes = [&](const std::string& key, std::size_t) {
      return !diacase::utf8::equal(key, before);
    };
    const auto hash = [&](std::string_view s) { return Utf8Hash(s); };
    // Latin text in UTF-8: ASCII and two-byte letters, so flips make
    // other letters, marks, invalid bytes and characters outside the set.
    const auto fill = [&](std::string* key, std::mt19937_64* rng) {
      for (std::size_t i = 0; i < key->size();) {
        if (i + 2 <= key->size() && (*rng)() % 3 == 0) {
          (*key)[i++] = '\xC3';
          (*key)[i++] = static_cast<char>(0x80 + (*rng)() % 64);
        } else {
          (*key)[i++] = static_cast<char>(0x20 + (*rng)() % 95);
        }
      }
      before = *key;
    };
    const double worst = WorstAvalanche(len, keys, len + 1, hash, changes, fill);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the figure, for the log
    std::printf("utf8 avalanche, %2zu-byte texts: worst bias %.4f (allowed %.4f)\n", len, worst,
                AvalancheTolerance(keys));
    EXPECT_LE(worst, AvalancheTolerance(keys)) << len;
  }
}

// ---------------------------------------------------------------------------
// Seeds

// The same keys under two seeds: neither the XOR nor the difference of the
// two values repeats (a fixed offset between seeds would repeat it for every
// key), and each output bit agrees between the seeds half the time.  And a
// seed that differs in one bit changes each output bit half the time.
TEST(HashQuality, SeedsGiveUnrelatedValues) {
  const int count = 100000 / kScale;
  for (const auto& hash : {Hash, Utf8Hash}) {
    for (const auto& seeds : {std::pair<std::uint64_t, std::uint64_t>{0, 1},
                              {1, 2},
                              {0, 0x8000000000000000ULL},
                              {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL}}) {
      std::vector<std::uint64_t> xors;
      std::vector<std::uint64_t> diffs;
      std::array<int, 64> agree{};
      for (int i = 0; i < count; ++i) {
        const std::string key = "item-" + Digits(i, 7);
        const std::uint64_t a = hash(key, seeds.first);
        const std::uint64_t b = hash(key, seeds.second);
        xors.push_back(a ^ b);
        diffs.push_back(a - b);
        for (std::size_t j = 0; j < 64; ++j) agree[j] += static_cast<int>(((a ^ b) >> j & 1U) == 0);
      }
      const double allowed = AllowedCollisions(xors.size(), 64);
      EXPECT_LE(static_cast<double>(CountCollisions(&xors)), allowed) << seeds.first;
      EXPECT_LE(static_cast<double>(CountCollisions(&diffs)), allowed) << seeds.first;
      for (std::size_t j = 0; j < 64; ++j) {
        EXPECT_NEAR(agree[j] / static_cast<double>(count), 0.5, AvalancheTolerance(count)) << j;
      }
    }
    // Every bit of the seed matters to every bit of the value.
    std::array<std::array<int, 64>, 64> flips{};
    const int keys = 20000 / kScale;
    for (int i = 0; i < keys; ++i) {
      const std::string key = "Photo " + Digits(i) + ".jpg";
      const std::uint64_t h = hash(key, 0x5EED);
      for (std::size_t s = 0; s < 64; ++s) {
        const std::uint64_t d = hash(key, 0x5EED ^ (std::uint64_t{1} << s)) ^ h;
        for (std::size_t j = 0; j < 64; ++j) flips[s][j] += static_cast<int>(d >> j & 1U);
      }
    }
    for (std::size_t s = 0; s < 64; ++s) {
      for (std::size_t j = 0; j < 64; ++j) {
        ASSERT_NEAR(flips[s][j] / static_cast<double>(keys), 0.5, AvalancheTolerance(keys))
            << "seed bit " << s << ", output bit " << j;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The UTF-8 hash

// Numbered names with letters outside ASCII, composed and decomposed, and
// their capitals: each name's forms hash alike, and distinct names as a
// random function would.
TEST(HashQuality, Utf8NumberedNamesInAllTheirForms) {
  struct Form {
    const char* lead;  // the first letter, in this form
  };
  // é composed, decomposed, capital composed and decomposed; Å as U+212B
  // ANGSTROM SIGN, composed, decomposed; ∆ as U+2206 and U+0394.
  const std::vector<std::vector<std::string>> letters = {
      {"\xC3\xA9", "e\xCC\x81", "\xC3\x89", "E\xCC\x81"},
      {"\xE2\x84\xAB", "\xC3\x85", "A\xCC\x8A", "a\xCC\x8A"},
      {"\xE2\x88\x86", "\xCE\x94", "\xE2\x88\x82"},
      {"\xC5\x82", "\xC5\x82"},  // ł, outside the set: one form
  };
  std::vector<Entry> entries;
  const int count = 100000 / kScale;
  for (std::size_t l = 0; l < letters.size(); ++l) {
    for (int i = 0; i < count; ++i) {
      const std::string rest = "-" + Digits(i, 6) + ".txt";
      for (const std::string& form : letters[l]) {
        entries.push_back({Utf8Hash(form + rest),
                           static_cast<std::uint64_t>(l) << 32 | static_cast<std::uint64_t>(i)});
      }
    }
  }
  ExpectRandomLike(Count(std::move(entries)), "utf8 names, every form");
}

// Text of Mac OS Roman characters hashes as its bytes do: one hash.  The
// UTF-8 hash streams its key through a buffer while the byte hash takes
// short views in registers and long ones through the kernel's fold, so this
// also holds the two ways of computing it to each other at every length.
TEST(HashQuality, Utf8TextHashesAsItsMacRomanBytes) {
  std::mt19937_64 rng(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (std::size_t len = 0; len <= 600; ++len) {
    std::string bytes(len, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 255);  // not 0xFF, whose key is FF 00
    const std::uint64_t seed = len % 2 == 0 ? 0 : rng();
    ASSERT_EQ(Utf8Hash(diacase::mac_roman_to_utf8(bytes), seed), Hash(bytes, seed)) << len;
    ASSERT_EQ(Hash(diacase::to_lower(bytes), seed), Hash(bytes, seed)) << len;
  }
}

}  // namespace
