// Sixteen threads make their first calls into diacase at the same moment,
// so the kernel is chosen by all of them at once, then keep comparing,
// hashing and reading the tables.  Built into its own program so that
// nothing calls diacase before the threads do; run under ThreadSanitizer
// (the tsan preset) with the library instrumented too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "diacase.hpp"
#include "plain_compare.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 2000;

struct Pair {
  std::string a, b;
  int want;  // the folded difference, from the step-by-step reference
};

std::vector<Pair> MakePairs() {
  const std::vector<std::string> words = {"\x83t\x83",
                                          "\x8Et\x8E",
                                          "ete",
                                          "Zo\x8E",
                                          "ZO\x83",
                                          "\x85sterberg" + std::string(40, 'x'),
                                          "\x9Asterberg" + std::string(40, 'X'),
                                          "",
                                          "a",
                                          "_",
                                          "\xB9",
                                          "\xB8"};
  std::vector<Pair> pairs;
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      pairs.push_back({a, b, diacase_reference::Compare(a.c_str(), b.c_str())});
    }
  }
  return pairs;
}

TEST(Concurrency, FirstCallsAtOnce) {
  const std::vector<Pair> pairs = MakePairs();
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::size_t> hashes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < kRounds; ++round) {
        const Pair& p = pairs[static_cast<std::size_t>(round + t) % pairs.size()];
        const bool ok = diacase::compare(p.a, p.b) == p.want &&
                        strdiacasecmp(p.a.c_str(), p.b.c_str()) == p.want &&
                        strndiacasecmp(p.a.c_str(), p.b.c_str(), 1000) == p.want &&
                        diacase::equal(p.a, p.b) == (p.want == 0) && _diacasemap[0x8E] == 0x83 &&
                        _dialowermap[0x83] == 0x8E;
        if (!ok) failures.fetch_add(1);
        if (p.want == 0 && diacase::hash{}(p.a) != diacase::hash{}(p.b)) failures.fetch_add(1);
      }
      hashes[static_cast<std::size_t>(t)] = diacase::hash{}(pairs[5].a);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (std::size_t h : hashes) EXPECT_EQ(h, hashes[0]);
}

}  // namespace
