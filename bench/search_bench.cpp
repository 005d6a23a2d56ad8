// search_bench.cpp -- finding a needle in 1 MB of text: diacase's searches
// against glibc's memmem (exact bytes) and strcasestr (ASCII case), on the
// same bytes, and the UTF-8 search against the byte search on the Mac OS
// Roman form of the same text.
//
//   search/<candidate>/<text>/<needle>
//
// <text>: ascii (English words, mixed case) or accented (Mac OS Roman file
// names); <needle>: absent6, absent16 (not in the text) or end12 (12 bytes
// near the end: in another case for diacase, as written for memmem).
// Throughput counts the bytes of the haystack searched.
//
//   search/<candidate>/nearmiss/a30ba30
//
// The hard case: a^30 b a^30 in (a^20 b)*, where every position passes the
// first- and last-byte filter and almost matches: the search must stay
// linear (it hands over to Two-Way).

#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "diacase.hpp"

namespace diacase_bench {
namespace {

constexpr std::size_t kHaystack = 1 << 20;

std::string AsciiText() {
  static const char* const kWords[] = {
      "the",   "of",     "and",    "to",     "in",     "a",       "is",      "that",
      "for",   "it",     "as",     "was",    "with",   "be",      "by",      "on",
      "not",   "he",     "this",   "are",    "or",     "his",     "from",    "at",
      "which", "but",    "have",   "an",     "had",    "they",    "you",     "were",
      "Paris", "London", "Martin", "report", "Budget", "project", "names",   "catalogue",
      "entry", "file",   "search", "window", "people", "between", "through", "during"};
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < kHaystack) {
    std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    if (rng() % 8 == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    s += w;
    s += rng() % 12 == 0 ? ". " : " ";
  }
  s.resize(kHaystack);
  return s;
}

std::string AccentedText() {
  std::mt19937 rng(12);
  return MakeText(Shape::kFileNames, kHaystack, rng);
}

struct Case {
  std::string text;    // the haystack, NUL-free
  std::string needle;  // as written in the text (memmem's needle)
  std::string folded;  // the same in another case (diacase's needle)
};

std::string OtherCase(std::string s) {
  for (std::size_t i = 0; i < s.size(); i += 2) s[i] = Flip(s[i]);
  return s;
}

Case MakeCase(bool accented, const std::string& needle_kind) {
  Case c;
  c.text = accented ? AccentedText() : AsciiText();
  if (needle_kind == "absent6") {
    c.needle = accented ? "Z\x8E"
                          "brax"
                        : "zebrax";
  } else if (needle_kind == "absent16") {
    c.needle = accented ? "Qu\x8E"
                          "bec \x83t\x8E 2199"
                        : "Quebec summer 99";
  } else {  // end12
    c.needle = accented ? "Caf\x8E \x83t\x8E 99X" : "Martin 2099X";
    c.text.replace(c.text.size() - 100, c.needle.size(), c.needle);
  }
  c.folded = OtherCase(c.needle);
  return c;
}

const Case& NearMiss() {
  static const Case c = [] {
    Case n;
    while (n.text.size() < kHaystack) n.text += std::string(20, 'a') + "b";
    n.needle = std::string(30, 'a') + "b" + std::string(30, 'a');
    n.folded = OtherCase(n.needle);
    return n;
  }();
  return c;
}

const Case& GetCase(bool accented, const std::string& kind) {
  if (kind == "a30ba30") return NearMiss();
  static std::vector<std::pair<std::string, Case>> cache;
  const std::string key = (accented ? "a" : "s") + kind;
  for (auto& [k, v] : cache) {
    if (k == key) return v;
  }
  cache.emplace_back(key, MakeCase(accented, kind));
  return cache.back().second;
}

void Finish(benchmark::State& state, const Case& c) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c.text.size()));
}

void Memdiacasemem(benchmark::State& state, bool accented, std::string kind) {
  const Case& c = GetCase(accented, kind);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        memdiacasemem(c.text.data(), c.text.size(), c.folded.data(), c.folded.size()));
  }
  Finish(state, c);
}

void Find(benchmark::State& state, bool accented, std::string kind) {
  const Case& c = GetCase(accented, kind);
  for (auto _ : state) benchmark::DoNotOptimize(diacase::find(c.text, c.folded));
  Finish(state, c);
}

void Strdiacasestr(benchmark::State& state, bool accented, std::string kind) {
  const Case& c = GetCase(accented, kind);
  for (auto _ : state) benchmark::DoNotOptimize(strdiacasestr(c.text.c_str(), c.folded.c_str()));
  Finish(state, c);
}

void Memmem(benchmark::State& state, bool accented, std::string kind) {
  const Case& c = GetCase(accented, kind);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        memmem(c.text.data(), c.text.size(), c.needle.data(), c.needle.size()));
  }
  Finish(state, c);
}

void Strcasestr(benchmark::State& state, bool accented, std::string kind) {
  const Case& c = GetCase(accented, kind);
  for (auto _ : state) benchmark::DoNotOptimize(strcasestr(c.text.c_str(), c.folded.c_str()));
  Finish(state, c);
}

// utf8::find on the UTF-8 form of the text, needle in another case.
void Utf8Find(benchmark::State& state, bool accented, std::string kind) {
  const Case& c = GetCase(accented, kind);
  const std::string text = diacase::mac_roman_to_utf8(c.text);
  const std::string needle = diacase::mac_roman_to_utf8(c.folded);
  for (auto _ : state) benchmark::DoNotOptimize(diacase::utf8::find(text, needle));
  Finish(state, c);  // bytes of the Mac OS Roman form, so the rates compare
}

void Register() {
  struct Candidate {
    const char* name;
    void (*fn)(benchmark::State&, bool, std::string);
  };
  const Candidate candidates[] = {
      {"memdiacasemem", Memdiacasemem}, {"find", Find},
      {"strdiacasestr", Strdiacasestr}, {"memmem", Memmem},
      {"strcasestr", Strcasestr},       {"utf8_find", Utf8Find},
  };
  for (const Candidate& cand : candidates) {
    const std::string name = std::string("search/") + cand.name + "/nearmiss/a30ba30";
    benchmark::RegisterBenchmark(name.c_str(), cand.fn, false, std::string("a30ba30"));
  }
  for (const bool accented : {false, true}) {
    for (const char* kind : {"absent6", "absent16", "end12"}) {
      for (const Candidate& cand : candidates) {
        const std::string name = std::string("search/") + cand.name + "/" +
                                 (accented ? "accented" : "ascii") + "/" + kind;
        benchmark::RegisterBenchmark(name.c_str(), cand.fn, accented, std::string(kind));
      }
    }
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
}  // namespace diacase_bench
