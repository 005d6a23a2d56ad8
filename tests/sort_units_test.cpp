// The units of diacase-sort, reached directly: the thread pool, the size
// and key parsers, field cutting, and the parallel sort of line records.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diacase.hpp"
#include "sort/failure.h"
#include "sort/fan_in.h"
#include "sort/input.h"
#include "sort/lines.h"
#include "sort/options.h"
#include "sort/order.h"
#include "sort/thread_pool.h"
#include "sort/utf8_text.h"

namespace ds = diacase_sort;

namespace {

TEST(ThreadPool, RunsEveryTaskOnce) {
  std::vector<std::atomic<int>> runs(1000);
  ds::ParallelFor(runs.size(), 8, [&](std::size_t i) { ++runs[i]; });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  ds::ParallelFor(0, 8, [](std::size_t) { FAIL(); });
}

TEST(ThreadPool, AWorkersErrorReachesTheCaller) {
  for (const unsigned threads : {1U, 4U}) {
    std::atomic<int> ran{0};
    try {
      ds::ParallelFor(10000, threads, [&](std::size_t i) {
        ++ran;
        if (i == 3) ds::Fail(ds::kExitTrouble, "task 3 failed");
      });
      ADD_FAILURE() << "no failure";
    } catch (const ds::Failure& f) {
      EXPECT_EQ(f.message, "task 3 failed");
      EXPECT_EQ(f.status, ds::kExitTrouble);
    }
    // Tasks stop being handed out once one fails (with one thread, at once;
    // with more, those already taken still run).
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 4);
    }
  }
}

TEST(ThreadPool, KeptThreadsServeNestedAndSideBySideWork) {
  // Tasks that start work of their own: it runs, on their thread.
  std::vector<std::atomic<int>> runs(64 * 32);
  ds::ParallelFor(64, 8, [&](std::size_t i) {
    ds::ParallelFor(32, 8, [&](std::size_t j) { ++runs[i * 32 + j]; });
  });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  // The caller runs its own part once; the helpers, at most threads - 1 of
  // them, each run theirs once, on other threads.
  for (const unsigned threads : {1U, 2U, 6U}) {
    std::atomic<int> own{0};
    std::atomic<int> helped{0};
    std::atomic<bool> helper_on_caller{false};
    const std::thread::id caller = std::this_thread::get_id();
    ds::RunWithHelpers(
        threads, [&] { ++own; },
        [&] {
          ++helped;
          if (std::this_thread::get_id() == caller) helper_on_caller = true;
        });
    EXPECT_EQ(own.load(), 1);
    EXPECT_LE(helped.load(), static_cast<int>(threads) - 1);
    EXPECT_FALSE(helper_on_caller.load());
  }
  // The caller's failure reaches it once the helpers are done.
  EXPECT_THROW(ds::RunWithHelpers(
                   4, [] { ds::Fail(ds::kExitTrouble, "own failed"); }, [] {}),
               ds::Failure);
}

TEST(Options, ParseSize) {
  const std::size_t physical = 1000;
  struct Case {
    const char* arg;
    bool ok;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"10", true, 10240},
      {"10b", true, 10},
      {"10K", true, 10240},
      {"10k", true, 10240},
      {"3M", true, 3U << 20},
      {"2G", true, std::size_t{2} << 30},
      {"1T", true, std::size_t{1} << 40},
      {"50%", true, 500},
      {"101%", false, 0},
      {"", false, 0},
      {"K", false, 0},
      {"10KB", false, 0},
      {"10x", false, 0},
      {"-1", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    std::size_t bytes = 0;
    EXPECT_EQ(ds::ParseSize(c.arg, physical, &bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

ds::Options Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "diacase-sort");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ds::ParseOptions(static_cast<int>(args.size()), argv.data());
}

// A parse that stopped inside a bundle of short options leaves nothing behind
// for the next one.
TEST(Options, ASecondParseStartsClean) {
  EXPECT_TRUE(Parse({"-ru"}).reverse);
  const ds::Options opt = Parse({"-k2,2"});
  ASSERT_EQ(opt.keys.size(), 1U);
  EXPECT_EQ(opt.keys[0].start_field, 1U);
  EXPECT_FALSE(opt.reverse);
}

TEST(Options, KeysAndTheirErrors) {
  const ds::Options opt = Parse({"-k", "2.3,4", "-k1", "-k3,3.2", "-t:"});
  ASSERT_EQ(opt.keys.size(), 3U);
  EXPECT_EQ(opt.keys[0].start_field, 1U);
  EXPECT_EQ(opt.keys[0].start_char, 2U);
  EXPECT_EQ(opt.keys[0].end_field, 3U);
  EXPECT_EQ(opt.keys[0].end_char, 0U);
  EXPECT_EQ(opt.keys[1].start_field, ds::KeyRange::kWhole);
  EXPECT_EQ(opt.keys[1].end_field, ds::KeyRange::kWhole);
  EXPECT_EQ(opt.keys[2].end_char, 2U);
  EXPECT_EQ(opt.separator, ':');
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-k0"}, "field number is zero: invalid key '0'"},
      {{"-k1.0"}, "character offset is zero: invalid key '1.0'"},
      {{"-kx"}, "invalid number at field start: invalid key 'x'"},
      {{"-k1,0"}, "field number is zero: invalid key '1,0'"},
      {{"-k2n"}, "ordering options are not supported: invalid key '2n'"},
      {{"-k2f,3fb"}, "ordering options are not supported: invalid key '2f,3fb'"},
      {{"-k2f.3"}, "stray character in key: invalid key '2f.3'"},
      {{"-r", "-k2f", "-k3"},
       "-r with keys of which only some have ordering options is not supported"},
      {{"-k2,3;"}, "stray character in key: invalid key '2,3;'"},
      {{"-tab"}, "multi-character tab 'ab'"},
      {{"-t", ""}, "empty tab"},
      {{"-S", "lots"}, "invalid -S argument 'lots'"},
      {{"--parallel=0"}, "number in parallel must be nonzero"},
      {{"--parallel=x"}, "invalid number after '--parallel=': 'x'"},
      {{"-c", "-o", "x"}, "options '-c' and '-o' are incompatible"},
      {{"-c", "a", "b"}, "extra operand 'b' not allowed with -c"},
      {{"--check=maybe"}, "invalid argument 'maybe' for '--check'"},
      {{"--batch-size=x"}, "invalid --batch-size argument 'x'"},
      {{"--batch-size=1"},
       "invalid --batch-size argument '1'\ndiacase-sort: minimum --batch-size argument is '2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const ds::Failure& f) {
      EXPECT_EQ(f.status, ds::kExitUsage);
      EXPECT_EQ(f.message, c.message);
    }
  }
}

TEST(Options, BatchSizeWithinTheLimitOnOpenFiles) {
  EXPECT_EQ(Parse({"--batch-size=2"}).batch_size, 2U);
  EXPECT_EQ(Parse({}).batch_size, ds::kDefaultBatchSize);
  try {
    Parse({"--batch-size=99999999999999999999"});
    ADD_FAILURE() << "accepted";
  } catch (const ds::Failure& f) {
    EXPECT_EQ(f.status, ds::kExitUsage);
    EXPECT_EQ(f.message,
              "--batch-size argument '99999999999999999999' too large\ndiacase-sort: maximum "
              "--batch-size argument with current rlimit is " +
                  std::to_string(ds::MaxBatchSize()));
  }
  // A merge opens no more than the limit leaves, less its output and one
  // to spare, and never fewer than two.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t open = ds::OpenDescriptors();
  EXPECT_GE(open, 3U);
  for (const std::size_t batch : {std::size_t{2}, std::size_t{16}, std::size_t{1} << 30}) {
    const std::size_t fan_in = ds::MergeFanIn(batch);
    EXPECT_LE(fan_in, batch);
    EXPECT_GE(fan_in, 2U);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > open + 2 + 2) {
      EXPECT_LE(fan_in, limit.rlim_cur - open - 2);
      EXPECT_EQ(fan_in, std::min<std::size_t>(batch, limit.rlim_cur - open - 2));
    }
  }
}

TEST(Order, CutsFieldsAsSortDoes) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      // Without -t a field begins with the blanks before it.
      {{"-k2,2"}, "a  bc d", "  bc"},
      {{"-k2.2,2"}, "a  bc d", " bc"},
      {{"-k2"}, "a  bc d", "  bc d"},
      {{"-k3,3"}, "a b", ""},
      {{"-k1.3,1.2"}, "abcd", ""},
      {{"-k1.2,1.3"}, "abcd", "bc"},
      {{"-k1,1"}, "\tx y", "\tx"},
      // Fields longer than 8 bytes, with bytes below 0x21 that are not
      // blanks (and 0x80 and up) before the blank that ends them.
      {{"-k1,1"},
       "abc\x01\x1F\r!\x80\xA0\xFF"
       "defghij klm",
       "abc\x01\x1F\r!\x80\xA0\xFF"
       "defghij"},
      {{"-k2,2"},
       "x \x02\x02\x02\x02\x02\x02\x02\x02\x02\tz",
       " \x02\x02\x02\x02\x02\x02\x02\x02\x02"},
      {{"-k2,2"}, "x 0123456789abcdef", " 0123456789abcdef"},
      {{"-k1,1"}, "0123456\n89", "0123456"},
      // With -t every separator ends a field, empty fields included.
      {{"-t:", "-k2,2"}, "a::c", ""},
      {{"-t:", "-k3,3"}, "a::c", "c"},
      {{"-t:", "-k2"}, "a:b:c", "b:c"},
      {{"-t:", "-k2.2,3.1"}, "a:bx:cy", "x:c"},
      {{"-t:", "-k5,5"}, "a:b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.line);
    const ds::Options opt = Parse(c.args);
    const ds::Order order(opt);
    EXPECT_EQ(order.Cut(c.line, opt.keys.front()), c.key);
  }
}

TEST(Utf8Text, ValidAgreesWithTheDecoderAtEveryAlignment) {
  // Texts of well-formed and broken pieces (two-byte leads at the end of
  // an 8-byte word, overlong C0/C1 leads, lone continuation bytes, leads
  // cut short, longer forms), read at every offset of a buffer: the word
  // steps must judge as the library's decoder does, character by character.
  auto decoded = [](std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
      std::size_t len = 0;
      if (diacase_utf8_char(t.data() + i, t.size() - i, &len) < 0) return false;
      i += len;
    }
    return true;
  };
  const std::string pieces[] = {"a",
                                "Z",
                                "\xC3\xA9",
                                "\xC2\x80",
                                "\xDF\xBF",
                                "\xC0\xAF",
                                "\xC1\xBF",
                                "\x80",
                                "\xBF",
                                "\xC3",
                                "\xE2\x82\xAC",
                                "\xE2\x82",
                                "\xF0\x9F\x98\x80",
                                "\xED\xA0\x80",
                                "\xFF",
                                "\xC3\xC3",
                                std::string(1, '\0')};
  std::mt19937 rng(8);
  for (int round = 0; round < 20000; ++round) {
    std::string t(rng() % 8, 'x');  // shifts the pieces against the words
    for (auto k = rng() % 12; k > 0; --k) t += pieces[rng() % 17];
    // Mostly valid texts, so that a fault late in the text is reached.
    if (rng() % 2 != 0) {
      std::string valid;
      for (std::size_t i = 0; i < t.size();) {
        std::size_t len = 0;
        const bool ok = diacase_utf8_char(t.data() + i, t.size() - i, &len) >= 0;
        if (ok) valid.append(t, i, len);
        i += len;
      }
      t = valid;
    }
    EXPECT_EQ(ds::utf8_text::Valid(t), decoded(t)) << testing::PrintToString(t);
  }
}

TEST(Lines, CountByte) {
  std::string text(1000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = '\n';
  for (std::size_t len = 0; len < 40; ++len) {
    EXPECT_EQ(ds::CountByte(text.data() + 3, len, '\n'),
              static_cast<std::size_t>(
                  std::count(text.begin() + 3, text.begin() + 3 + static_cast<long>(len), '\n')));
  }
  EXPECT_EQ(ds::CountByte(text.data(), text.size(), '\n'), 143U);
  EXPECT_EQ(ds::CountByte("\x80\x80\x00\x00", 4, '\0'), 2U);
}

// Sorts `text` with the units, on `threads` threads, and returns the lines
// in their new order; on several threads, both from lines in input order
// and from lines split into groups by their first prefix bytes, which must
// agree.
std::vector<std::string> SortWithUnits(const std::string& text, const ds::Options& opt,
                                       unsigned threads) {
  const ds::Order order(opt);
  std::vector<std::string> out[2];
  for (const bool grouped : {false, true}) {
    if (grouped && threads == 1) break;
    ds::Buffer<ds::Line> lines;
    std::vector<std::size_t> groups;
    const std::size_t bad =
        ds::SplitLines(text, '\n', order, false, threads, lines, grouped ? &groups : nullptr);
    EXPECT_EQ(bad, lines.size());
    ds::SortLines(lines.data(), lines.size(), text.data(), order, threads, &groups);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out[grouped].emplace_back(ds::TextOf(text.data(), lines[i]));
    }
  }
  if (threads == 1) return out[0];
  EXPECT_TRUE(out[0] == out[1]) << "split into groups, " << threads << " threads";
  return out[1];
}

TEST(Lines, GroupedSplitFindsTheFirstInvalidUtf8Line) {
  // Large enough to be grouped, in pieces; bad lines in two of them: the
  // first in the text is the one named.
  std::string text;
  for (int i = 0; text.size() <= ds::kGroupedSplitFrom; ++i)
    text += (i % 3 == 0 ? "zeta " : "\xC3\xA9t\xC3\xA9 ") + std::to_string(i) + "\n";
  const std::size_t first_bad = 450001;
  const std::string bad_line = "bad \xFF line";
  std::size_t at = 0;
  for (std::size_t i = 0; i < first_bad; ++i) at = text.find('\n', at) + 1;
  text.insert(at, bad_line + "\n");
  text += "also \xC3 bad\n";
  ds::Options opt;
  opt.utf8 = true;
  const ds::Order order(opt);
  for (const bool grouped : {false, true}) {
    ds::Buffer<ds::Line> lines;
    std::vector<std::size_t> groups;
    const std::size_t bad =
        ds::SplitLines(text, '\n', order, true, 4, lines, grouped ? &groups : nullptr);
    EXPECT_EQ(bad, first_bad) << grouped;
    ASSERT_LT(bad, lines.size());
    EXPECT_EQ(ds::TextOf(text.data(), lines[bad]), bad_line) << grouped;
  }
}

TEST(Lines, GroupedSplitSortsAsInputOrderDoes) {
  // Names large enough to be grouped, a few sharing their first bytes
  // (so that some groups are cut further) and many duplicates: sorted from
  // groups and from input order, whole and by keys, they must agree.  The
  // first 100 KB of names all begin with "ann" (the grouping looks past
  // bytes the lines it samples share), the rest do not (before and after).
  std::mt19937 rng(6);
  static const char* const kFirst[] = {"anna",     "Anne",     "ANNABEL", "bob",
                                       "\x83mile", "\x8Emile", "al"};
  static const char* const kLast[] = {"Martin", "martinez", "MARTIN", "roux", "Lef\x8Fvre"};
  std::string text;
  while (text.size() <= ds::kGroupedSplitFrom) {
    const std::size_t names = text.size() < (std::size_t{100} << 10) ? 3 : 7;
    text += std::string(kFirst[rng() % names]) + " " + kLast[rng() % 5] + " " +
            std::to_string(rng() % 5000) + "\n";
  }
  // Whole lines, -r, -k2,2, -k2,2 -k1,1, -t' ' -k3.
  auto key = [](std::size_t from, std::size_t to) {
    ds::KeyRange k;
    k.start_field = from;
    k.end_field = to;
    return k;
  };
  std::vector<ds::Options> option_sets(5);
  option_sets[1].reverse = true;
  option_sets[2].keys = {key(1, 1)};
  option_sets[3].keys = {key(1, 1), key(0, 0)};
  option_sets[4].separator = ' ';
  option_sets[4].keys = {key(2, ds::KeyRange::kWhole)};
  for (std::size_t set = 0; set < option_sets.size(); ++set) {
    SCOPED_TRACE(set);
    const ds::Options& opt = option_sets[set];
    const ds::Order order(opt);
    std::vector<std::string> out[2];
    for (const bool grouped : {false, true}) {
      ds::Buffer<ds::Line> lines;
      std::vector<std::size_t> groups;
      ds::SplitLines(text, '\n', order, false, 4, lines, grouped ? &groups : nullptr);
      EXPECT_EQ(groups.empty(), !grouped);
      ds::SortLines(lines.data(), lines.size(), text.data(), order, 4, &groups);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        out[grouped].emplace_back(ds::TextOf(text.data(), lines[i]));
      }
    }
    EXPECT_TRUE(out[0] == out[1]);
  }
}

TEST(Lines, ParallelSortOfLinesSharingLongPrefixes) {
  // Lines alike in their first 8, 16, 40 bytes, in case variants, with
  // 0x00 bytes and duplicates: the radix passes run out of prefix bytes and
  // the sort must go on past them, stably, on several threads.
  std::mt19937 rng(3);
  const std::string prefixes[] = {"", "abcdefgh", "ABCDEFGHabcdefgh",
                                  "shared/prefix/of/forty/bytes/in/all/of/"};
  static const char kBytes[] = "aAbB\x8E\x83\x00 z";
  std::string text;
  std::vector<std::string> model;
  for (int i = 0; i < 120000; ++i) {
    std::string line = prefixes[rng() % 4];
    if (rng() % 2 != 0) line = diacase::to_lower(line);
    for (auto k = rng() % 12; k > 0; --k) line += kBytes[rng() % (sizeof kBytes - 1)];
    model.push_back(line);
    text += line + "\n";
  }
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    std::vector<std::string> want = model;
    std::stable_sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) {
      const int c = diacase::compare(a, b);
      return reverse ? c > 0 : c < 0;
    });
    ds::Options opt;
    opt.reverse = reverse;
    for (const unsigned threads : {1U, 4U}) {
      EXPECT_TRUE(SortWithUnits(text, opt, threads) == want) << threads << " threads";
    }
    // Through a key: the comparison sort of equal prefixes, in slices.
    opt.keys.push_back(ds::KeyRange{});
    EXPECT_TRUE(SortWithUnits(text, opt, 4) == want) << "with -k1";
    // Two keys: equal prefixes sorted by comparisons, in slices merged.
    opt.keys.push_back(ds::KeyRange{});
    EXPECT_TRUE(SortWithUnits(text, opt, 4) == want) << "with -k1 -k1";
  }
}

TEST(Lines, SortsAnyBytes) {
  // Every byte, 0x00 included (it folds like the padding of a short line),
  // lines of every length around the 8-byte prefixes.
  std::mt19937 rng(4);
  std::string text;
  std::vector<std::string> model;
  for (int i = 0; i < 50000; ++i) {
    std::string line;
    const auto len = rng() % 20;
    for (unsigned k = 0; k < len; ++k) {
      const auto pick = rng() % 4;
      line += pick == 0 ? '\0' : pick == 1 ? 'a' : static_cast<char>(rng() % 256);
    }
    if (line.find('\n') != std::string::npos) continue;
    model.push_back(line);
    text += line + "\n";
  }
  std::vector<std::string> want = model;
  std::stable_sort(want.begin(), want.end(), diacase::less());
  for (const unsigned threads : {1U, 3U}) {
    EXPECT_TRUE(SortWithUnits(text, ds::Options{}, threads) == want) << threads << " threads";
  }
}

TEST(Lines, KeysAndUtf8PastTheFirst8BytesOnAdversarialShapes) {
  // Groups whose keys agree far beyond the first 8 key bytes (long shared
  // runs, identical lines, keys that end early or lie past the end of the
  // line, trailing 0x00 bytes, UTF-8 units cut by the 8-byte levels), in
  // groups below and above the comparison-sort size, with -k, -t and
  // --utf8, forward and reversed: the key's order, ties in input order.
  std::mt19937 rng(18);
  const std::string pieces[] = {
      "a", "A", "b",   std::string(1, '\0'), "\xC3\xA9", "E\xCC\x81", "\xE5\x9B\xBD", "\xCB\x87",
      ":", " ", "\xC3"};
  const std::string runs[] = {"", std::string(9, 'q'), std::string(70, 'Q'),
                              std::string(200, 'q') + "\xC3\xA9"};
  for (const std::size_t count : {30U, 300U}) {
    std::string text;
    std::vector<std::string> model;
    for (std::size_t i = 0; i < count; ++i) {
      std::string line = runs[rng() % 4];
      if (rng() % 2 != 0) line = diacase::to_lower(line);
      if (rng() % 3 == 0) line += ":" + runs[rng() % 4];
      for (auto k = rng() % 6; k > 0; --k) line += pieces[rng() % 11];
      model.push_back(line);
      text += line + "\n";
    }
    for (int shape = 0; shape < 8; ++shape) {
      ds::Options opt;
      opt.reverse = shape % 2 != 0;
      opt.utf8 = shape >= 4;
      ds::KeyRange key;
      if (shape == 0 || shape == 1) {
        key.start_field = 0;  // -k1,1
        key.end_field = 0;
      } else if (shape == 2 || shape == 3 || shape >= 6) {
        opt.separator = ':';  // -t: -k2
        key.start_field = 1;
      }
      if (shape < 4 || shape >= 6) opt.keys.push_back(key);  // 4, 5: --utf8 on the whole line
      const ds::Order order(opt);
      std::vector<std::string> want = model;
      std::stable_sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) {
        const std::string_view x = order.Cut(a, key);
        const std::string_view y = order.Cut(b, key);
        const int c = opt.utf8 ? diacase::utf8::compare(x, y) : diacase::compare(x, y);
        return opt.reverse ? c > 0 : c < 0;
      });
      for (const unsigned threads : {1U, 4U}) {
        EXPECT_TRUE(SortWithUnits(text, opt, threads) == want)
            << count << " lines, shape " << shape << ", " << threads << " threads";
      }
    }
  }
}

TEST(Lines, PlacesHoldOffsetsAndLengthsOfAnySize) {
  // The packing on its own, at offsets and lengths past 32 bits.
  const std::size_t big = std::size_t{5} << 30;  // 5 GiB
  for (const std::size_t offset : {std::size_t{0}, std::size_t{1} << 32, big, ds::kMaxChunk - 1}) {
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{7}, std::size_t{ds::kLongLine - 1}}) {
      for (const char eol : {'\n', '\0'}) {
        const ds::Line line{0, ds::PlaceOf(offset, length, eol)};
        EXPECT_EQ(ds::OffsetOf(line), offset);
        EXPECT_FALSE(ds::IsLong(line));
        EXPECT_EQ(ds::LengthOf(nullptr, line), length);
      }
    }
    EXPECT_TRUE(ds::IsLong(ds::Line{0, ds::PlaceOf(offset, big, '\n')}));
    EXPECT_EQ(ds::OffsetOf(ds::Line{0, ds::PlaceOf(offset, big, '\0')}), offset);
  }
  // Places order as offsets do: ties keep input order.
  EXPECT_LT(ds::PlaceOf(1, ds::kLongLine + 5, '\n'), ds::PlaceOf(2, 0, '\n'));
}

TEST(Lines, LongLinesAreMeasuredToTheirEnd) {
  // Lines longer than a place's length field, with 0x00 and '\n' bytes
  // inside (each is the other's end of line), sorted whole and by a key.
  const std::size_t long_length = ds::kLongLine + 1000;
  std::string a(long_length, 'b');
  a[ds::kLongLine + 10] = '\0';
  std::string b(long_length + 3, 'a');
  for (const char eol : {'\n', '\0'}) {
    std::string la = a;
    if (eol == '\0') la[ds::kLongLine + 10] = '\n';
    const std::vector<std::string> model = {la, "c", b, "a"};
    std::string text;
    for (const std::string& m : model) text += m + eol;
    for (const bool keyed : {false, true}) {
      ds::Options opt;
      opt.eol = eol;
      if (keyed) opt.keys.push_back(ds::KeyRange{});
      const ds::Order order(opt);
      ds::Buffer<ds::Line> lines;
      ds::SplitLines(text, eol, order, false, 2, lines);
      ASSERT_EQ(lines.size(), 4U);
      ds::SortLines(lines.data(), lines.size(), text.data(), order, 2);
      const std::vector<std::string> want = {"a", b, la, "c"};
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(ds::TextOf(text.data(), lines[i]) == want[i]) << i << " keyed " << keyed;
      }
    }
  }
}

// Reads one line of `line` bytes, with no end-of-line byte yet, as
// InputReader::Fill() does, following PlanRead(), from `start` bytes
// already in the chunk (a line carried over from the chunk before), each
// read giving at most `per_read` bytes (a pipe's).
struct Growth {
  std::uint64_t copied = 0;  // bytes a reallocation had to move
  std::size_t reallocations = 0;
  std::size_t capacity = 0;  // at the end
};
Growth ReadOneLongLine(std::size_t line, std::size_t start, std::size_t budget, bool regular,
                       std::size_t per_read) {
  Growth g;
  std::size_t used = start;
  g.capacity = start;
  while (used < line) {
    // A regular file holds the line, its end-of-line byte and one more line.
    const std::size_t left = regular ? line - used + 3 : ds::kUnknownLeft;
    const ds::ReadPlan plan = ds::PlanRead(used, g.capacity, 0, budget, left);
    EXPECT_GE(plan.capacity, g.capacity);
    if (plan.capacity > g.capacity) {
      g.copied += used;
      ++g.reallocations;
      g.capacity = plan.capacity;
    }
    EXPECT_GT(plan.read, 0U);
    EXPECT_LE(used + plan.read, g.capacity);
    if (plan.read == 0 || used + plan.read > g.capacity) break;
    used += std::min({plan.read, per_read, line - used});
  }
  return g;
}

TEST(Input, ALineLongerThanTheBudgetGrowsTheChunkGeometrically) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::size_t line, start, budget;
    bool regular;
    std::size_t per_read;
  };
  for (const Case& c : {
           Case{16 * kMiB, 0, kMiB, true, static_cast<std::size_t>(-1)},
           Case{16 * kMiB, kMiB, kMiB, true, static_cast<std::size_t>(-1)},  // carried over
           Case{16 * kMiB, kMiB, kMiB, false, 64 << 10},                     // from a pipe
           Case{16 * kMiB, 0, 64 << 10, false, 4096},                        // a slow pipe
           Case{64 * kMiB, 3 * kMiB, 2 * kMiB, false, 64 << 10},
           Case{200 * kMiB, kMiB, kMiB, true, static_cast<std::size_t>(-1)},
       }) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " from " << c.start << ", budget "
                                    << c.budget << (c.regular ? ", file" : ", pipe"));
    const Growth g = ReadOneLongLine(c.line, c.start, c.budget, c.regular, c.per_read);
    // Amortised linear: the copies add up to a small multiple of the line
    // (growing by half again, about twice it), in a number of steps that
    // grows with its logarithm; the room taken stays within twice the line.
    EXPECT_LE(g.copied, 3 * std::uint64_t{c.line});
    EXPECT_LE(g.reallocations, 40U);
    EXPECT_LE(g.capacity, 2 * c.line + kMiB);
  }
}

}  // namespace
