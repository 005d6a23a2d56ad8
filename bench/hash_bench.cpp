// hash_bench.cpp -- the hashes against their peers on the same bytes:
//
//   hash_len/<candidate>/<length>   one hash of a string of that length
//   hash_set/<candidate>/<op>       insert or find 1,000,000 numbered names
//                                   in a std::unordered_set
//
// std::hash<std::string_view> is what a case-sensitive table would use;
// XXH3 (when the build finds libxxhash) is a fast hash that folds nothing,
// so the gap to it is what case folding and the seed cost.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "corpus.h"
#include "diacase.hpp"

#ifdef DIACASE_BENCH_XXHASH
#include <xxhash.h>
#endif

namespace diacase_bench {
namespace {

// Strings of `len` bytes from the file-name words (Mac OS Roman, most with
// an accented letter) or from ASCII words, case flipped at random, `count`
// of them, to rotate through.
std::vector<std::string> StringsOfLength(std::size_t len, std::size_t count, bool ascii) {
  static const std::vector<std::string> kAscii = {"Photo",   "IMG",    "report", "draft", "item",
                                                  "Invoice", "backup", "notes",  "DSC",   "final"};
  const std::vector<std::string>& words = ascii ? kAscii : Words();
  std::mt19937 rng(static_cast<unsigned>(len));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string s;
    while (s.size() < len) {
      s += words[rng() % words.size()];
      s += rng() % 2 != 0 ? ' ' : '_';
      s += std::to_string(rng() % 1000);
    }
    s.resize(len);
    for (char& c : s) c = rng() % 5 == 0 ? Flip(c) : c;
    out.push_back(s);
  }
  return out;
}

template <typename Hash>
void HashStrings(benchmark::State& state, const std::vector<std::string>& strings, Hash hash) {
  std::vector<std::string_view> views(strings.begin(), strings.end());
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hash(views[k]));
    k = k + 1 == views.size() ? 0 : k + 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(strings[0].size()));
}

void RegisterLengths() {
  for (const bool ascii : {true, false}) {
    for (std::size_t len : {8U, 16U, 24U, 64U, 4096U}) {
      auto strings = std::make_shared<std::vector<std::string>>(
          StringsOfLength(len, len >= 4096 ? 64 : 1024, ascii));
      const std::string suffix =
          std::string(ascii ? "/ascii/" : "/accented/") + std::to_string(len);
      benchmark::RegisterBenchmark(
          ("hash_len/diacase::hash" + suffix).c_str(),
          [strings](benchmark::State& s) { HashStrings(s, *strings, diacase::hash{}); });
      benchmark::RegisterBenchmark(("hash_len/diacase::hash{seed}" + suffix).c_str(),
                                   [strings](benchmark::State& s) {
                                     HashStrings(s, *strings, diacase::hash{0x9E3779B97F4A7C15ULL});
                                   });
      // The same text in UTF-8 (longer where it has accents; the bytes
      // counted are those of the Mac OS Roman form).
      auto utf8 = std::make_shared<std::vector<std::string>>();
      for (const std::string& t : *strings) utf8->push_back(diacase::mac_roman_to_utf8(t));
      benchmark::RegisterBenchmark(("hash_len/diacase::utf8::hash" + suffix).c_str(),
                                   [utf8, len](benchmark::State& s) {
                                     HashStrings(s, *utf8, diacase::utf8::hash{});
                                     s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) *
                                                         static_cast<std::int64_t>(len));
                                   });
      benchmark::RegisterBenchmark(("hash_len/std::hash" + suffix).c_str(),
                                   [strings](benchmark::State& s) {
                                     HashStrings(s, *strings, std::hash<std::string_view>{});
                                   });
#ifdef DIACASE_BENCH_XXHASH
      benchmark::RegisterBenchmark(
          ("hash_len/XXH3_64bits" + suffix).c_str(), [strings](benchmark::State& s) {
            HashStrings(s, *strings,
                        [](std::string_view v) { return XXH3_64bits(v.data(), v.size()); });
          });
#endif
    }
  }
}

// "item-0000000" ... "item-0999999".
const std::vector<std::string>& NumberedNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    v.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
      const std::string digits = std::to_string(i);
      v.push_back("item-" + std::string(7 - digits.size(), '0') + digits);
    }
    return v;
  }();
  return names;
}

template <typename Set>
void SetInsert(benchmark::State& state) {
  const std::vector<std::string>& names = NumberedNames();
  for (auto _ : state) {
    Set set;
    for (const std::string& name : names) set.insert(name);
    benchmark::DoNotOptimize(set.size());
    state.PauseTiming();
    set = Set();  // the frees are not the insertions' cost
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}

template <typename Set>
void SetFind(benchmark::State& state) {
  const std::vector<std::string>& names = NumberedNames();
  const Set set(names.begin(), names.end());
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& name : names) found += set.count(name);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}

using DiacaseSet = std::unordered_set<std::string, diacase::hash, diacase::equal_to>;
using StdSet = std::unordered_set<std::string>;

void RegisterSets() {
  benchmark::RegisterBenchmark("hash_set/diacase/insert", SetInsert<DiacaseSet>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("hash_set/std/insert", SetInsert<StdSet>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("hash_set/diacase/find", SetFind<DiacaseSet>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("hash_set/std/find", SetFind<StdSet>)->Unit(benchmark::kMillisecond);
}

}  // namespace

void RegisterHashBenchmarks() {
  RegisterLengths();
  RegisterSets();
}

}  // namespace diacase_bench
