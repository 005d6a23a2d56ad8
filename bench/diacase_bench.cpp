// diacase_bench.cpp -- measures diacase against its peers: the byte loop of
// the definition, the C library's comparisons, and ICU's case-insensitive
// comparison of UTF-16.  Every candidate compares the same rotating pairs.
//
//   compare/<candidate>/<shape>/<length>   one comparison (or hash) of strings
//   hash/<candidate>                       hashing one name
//   sort/<candidate>                       sorting 1,000,000 names
//   hash_len/..., hash_set/...             see hash_bench.cpp
//
// Throughput (bytes_per_second) counts the bytes of one string per
// comparison.  Run bench/report to turn a run into docs/benchmarks.md.

#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "diacase.hpp"
#include "kernels/kernel.h"
#include "plain_compare.h"

#ifdef DIACASE_BENCH_ICU
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#endif

namespace diacase_bench {
namespace {

constexpr std::size_t kLengths[] = {8, 16, 32, 64, 256, 4096};
constexpr Shape kShapes[] = {Shape::kIdentical, Shape::kAsciiCase, Shape::kAccentedCase,
                             Shape::kFileNames, Shape::kEarlyDiff};

#ifdef DIACASE_BENCH_ICU
// Mac OS Roman to UTF-16 through ICU's own converter.
std::u16string ToUtf16(const char* mac) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("macintosh", &status);
  std::u16string out(std::strlen(mac) + 1, u'\0');
  const int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()),
                                  static_cast<int32_t>(out.size()), mac, -1, &status);
  ucnv_close(conv);
  if (U_FAILURE(status) != 0) std::abort();
  out.resize(static_cast<std::size_t>(n));
  return out;
}
#endif

// The baseline: strdiacasecmp() as its definition reads, kept out of line
// like the library's functions, so that it is not fitted to each call site.
__attribute__((noinline)) int BaselineCompare(const char* s1, const char* s2) {
  return diacase_reference::Compare(s1, s2);
}

// Candidates: each compares pair k of a corpus.  They are types, not
// function pointers, so every call is a direct one, as in a user's code; a
// macro keeps the nine of them to a line each.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define DIACASE_CANDIDATE(Type, label, expr)                                          \
  struct Type {                                                                       \
    static constexpr const char* kName = label;                                       \
    static int Run(const Corpus& c, std::size_t k) { return static_cast<int>(expr); } \
  }
DIACASE_CANDIDATE(StrDiacasecmp, "strdiacasecmp", strdiacasecmp(c.a(k), c.b(k)));
DIACASE_CANDIDATE(StrnDiacasecmp, "strndiacasecmp",
                  strndiacasecmp(c.a(k), c.b(k), static_cast<int>(c.length())));
DIACASE_CANDIDATE(Compare, "diacase::compare", diacase::compare(c.va(k), c.vb(k)));
DIACASE_CANDIDATE(Equal, "diacase::equal", diacase::equal(c.va(k), c.vb(k)));
DIACASE_CANDIDATE(StartsWith, "diacase::starts_with", diacase::starts_with(c.va(k), c.vb(k)));
DIACASE_CANDIDATE(Memdiacasecmp, "memdiacasecmp", memdiacasecmp(c.a(k), c.b(k), c.length()));
DIACASE_CANDIDATE(Hash, "diacase::hash", diacase::hash{}(c.va(k)));
DIACASE_CANDIDATE(StdHash, "std::hash", std::hash<std::string_view>{}(c.va(k)));
DIACASE_CANDIDATE(Baseline, "baseline", BaselineCompare(c.a(k), c.b(k)));
DIACASE_CANDIDATE(Strcmp, "strcmp", std::strcmp(c.a(k), c.b(k)));
DIACASE_CANDIDATE(Memcmp, "memcmp", std::memcmp(c.a(k), c.b(k), c.length()));
DIACASE_CANDIDATE(Strcasecmp, "strcasecmp", strcasecmp(c.a(k), c.b(k)));
DIACASE_CANDIDATE(Strncasecmp, "strncasecmp", strncasecmp(c.a(k), c.b(k), c.length()));
#undef DIACASE_CANDIDATE

template <typename C>
void RunPairs(benchmark::State& state, const Corpus& corpus) {
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(C::Run(corpus, k));
    k = k + 1 == corpus.size() ? 0 : k + 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpus.length()));
}

template <typename C>
void Register(const std::shared_ptr<Corpus>& corpus, const std::string& suffix) {
  benchmark::RegisterBenchmark((std::string("compare/") + C::kName + suffix).c_str(),
                               [corpus](benchmark::State& state) { RunPairs<C>(state, *corpus); });
}

void RegisterCompare() {
  const auto kernels = diacase::internal::SupportedKernels();
  for (Shape shape : kShapes) {
    for (std::size_t len : kLengths) {
      auto corpus = std::make_shared<Corpus>(shape, len);
      const std::string suffix = std::string("/") + ShapeName(shape) + "/" + std::to_string(len);
      Register<StrDiacasecmp>(corpus, suffix);
      Register<StrnDiacasecmp>(corpus, suffix);
      Register<Compare>(corpus, suffix);
      Register<Equal>(corpus, suffix);
      Register<StartsWith>(corpus, suffix);
      Register<Memdiacasecmp>(corpus, suffix);
      Register<Hash>(corpus, suffix);
      Register<StdHash>(corpus, suffix);
      Register<Baseline>(corpus, suffix);
      Register<Strcmp>(corpus, suffix);
      Register<Memcmp>(corpus, suffix);
      Register<Strcasecmp>(corpus, suffix);
      Register<Strncasecmp>(corpus, suffix);
      // diacase::compare with each kernel forced, to show what each gives.
      for (std::size_t i = 0; i < kernels.count; ++i) {
        const diacase::internal::Kernel* kernel = kernels.kernels[i];
        benchmark::RegisterBenchmark(
            (std::string("compare/compare[") + kernel->name + "]" + suffix).c_str(),
            [corpus, kernel](benchmark::State& state) {
              diacase::internal::SetKernelForTesting(kernel);
              RunPairs<Compare>(state, *corpus);
              diacase::internal::SetKernelForTesting(nullptr);
            });
      }
#ifdef DIACASE_BENCH_ICU
      auto utf16 = std::make_shared<std::vector<std::pair<std::u16string, std::u16string>>>();
      for (std::size_t k = 0; k < corpus->size(); ++k) {
        utf16->emplace_back(ToUtf16(corpus->a(k)), ToUtf16(corpus->b(k)));
      }
      benchmark::RegisterBenchmark(
          ("compare/icu_u_strcasecmp" + suffix).c_str(), [utf16, len](benchmark::State& state) {
            std::size_t k = 0;
            for (auto _ : state) {
              const auto& [a, b] = (*utf16)[k];
              benchmark::DoNotOptimize(u_strcasecmp(reinterpret_cast<const UChar*>(a.c_str()),
                                                    reinterpret_cast<const UChar*>(b.c_str()),
                                                    U_FOLD_CASE_DEFAULT));
              k = k + 1 == utf16->size() ? 0 : k + 1;
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                    static_cast<int64_t>(len));
          });
#endif
    }
  }
}

// The names of the sort, shared by the benchmarks of containers.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = MakeNames(1000000);
  return names;
}

// Hashing names one after another, as a hash table's insertions do.
template <typename Hash>
void HashNames(benchmark::State& state) {
  static const std::vector<std::string_view> views(Names().begin(), Names().begin() + 4096);
  std::size_t k = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Hash{}(views[k]));
    bytes += static_cast<std::int64_t>(views[k].size());
    k = (k + 1) % views.size();
  }
  state.SetBytesProcessed(bytes);
}

void RegisterHash() {
  benchmark::RegisterBenchmark("hash/diacase::hash", HashNames<diacase::hash>);
  benchmark::RegisterBenchmark("hash/std::hash", HashNames<std::hash<std::string_view>>);
}

// Sorting: each iteration sorts a fresh copy of the same 1,000,000 names.
template <typename T, typename Less>
void SortBenchmark(benchmark::State& state, const std::vector<T>& items, Less less) {
  std::vector<T> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = items;
    state.ResumeTiming();
    std::sort(work.begin(), work.end(), less);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}

// The same with diacase::sort or diacase::utf8::sort (`Sort`) in place of
// std::sort with a comparator.
template <typename T, typename Sort>
void RadixSortBenchmark(benchmark::State& state, const std::vector<T>& items, Sort sort) {
  std::vector<T> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = items;
    state.ResumeTiming();
    sort(work.begin(), work.end());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}

// diacase::sort against std::sort with diacase::less on strings and views,
// and the UTF-8 pair on the names written in UTF-8.
void RegisterRadixSort() {
  using Strings = std::vector<std::string>;
  using Views = std::vector<std::string_view>;
  static const Views views(Names().begin(), Names().end());
  static const Strings utf8_names = [] {
    Strings v;
    v.reserve(Names().size());
    for (const std::string& s : Names()) v.push_back(diacase::mac_roman_to_utf8(s));
    return v;
  }();
  static const Views utf8_views(utf8_names.begin(), utf8_names.end());
  auto radix = [](auto first, auto last) { diacase::sort(first, last); };
  auto utf8_radix = [](auto first, auto last) { diacase::utf8::sort(first, last); };
  benchmark::RegisterBenchmark("sort/string/diacase::sort", [radix](benchmark::State& s) {
    RadixSortBenchmark(s, Names(), radix);
  });
  benchmark::RegisterBenchmark("sort/string/std::sort+diacase::less", [](benchmark::State& s) {
    SortBenchmark(s, Names(), diacase::less{});
  });
  benchmark::RegisterBenchmark("sort/string_view/diacase::sort", [radix](benchmark::State& s) {
    RadixSortBenchmark(s, views, radix);
  });
  benchmark::RegisterBenchmark("sort/string_view/std::sort+diacase::less", [](benchmark::State& s) {
    SortBenchmark(s, views, diacase::less{});
  });
  benchmark::RegisterBenchmark("sort/utf8_string/utf8::sort", [utf8_radix](benchmark::State& s) {
    RadixSortBenchmark(s, utf8_names, utf8_radix);
  });
  benchmark::RegisterBenchmark("sort/utf8_string/std::sort+utf8::less", [](benchmark::State& s) {
    SortBenchmark(s, utf8_names, diacase::utf8::less{});
  });
  benchmark::RegisterBenchmark("sort/utf8_view/utf8::sort", [utf8_radix](benchmark::State& s) {
    RadixSortBenchmark(s, utf8_views, utf8_radix);
  });
  benchmark::RegisterBenchmark("sort/utf8_view/std::sort+utf8::less", [](benchmark::State& s) {
    SortBenchmark(s, utf8_views, diacase::utf8::less{});
  });
}

void RegisterSort() {
  RegisterRadixSort();
  const std::vector<std::string>& names = Names();
  static const std::vector<std::string_view> views(names.begin(), names.end());
  benchmark::RegisterBenchmark(
      "sort/diacase::less", [](benchmark::State& s) { SortBenchmark(s, views, diacase::less{}); });
  // The C functions sort the same views (their strings are NUL-terminated),
  // so every comparator moves the same data.
  benchmark::RegisterBenchmark("sort/strdiacasecmp", [](benchmark::State& s) {
    SortBenchmark(s, views, [](std::string_view a, std::string_view b) {
      return strdiacasecmp(a.data(), b.data()) < 0;
    });
  });
  benchmark::RegisterBenchmark("sort/baseline", [](benchmark::State& s) {
    SortBenchmark(s, views, [](std::string_view a, std::string_view b) {
      return BaselineCompare(a.data(), b.data()) < 0;
    });
  });
  benchmark::RegisterBenchmark("sort/strcasecmp", [](benchmark::State& s) {
    SortBenchmark(s, views, [](std::string_view a, std::string_view b) {
      return strcasecmp(a.data(), b.data()) < 0;
    });
  });
  benchmark::RegisterBenchmark("sort/strcmp", [](benchmark::State& s) {
    SortBenchmark(s, views, [](std::string_view a, std::string_view b) {
      return std::strcmp(a.data(), b.data()) < 0;
    });
  });
#ifdef DIACASE_BENCH_ICU
  static const std::vector<std::u16string> utf16 = [] {
    std::vector<std::u16string> v;
    v.reserve(Names().size());
    for (const std::string& s : Names()) v.push_back(ToUtf16(s.c_str()));
    return v;
  }();
  static const std::vector<const UChar*> uptrs = [] {
    std::vector<const UChar*> v;
    v.reserve(utf16.size());
    for (const std::u16string& s : utf16) v.push_back(reinterpret_cast<const UChar*>(s.c_str()));
    return v;
  }();
  benchmark::RegisterBenchmark("sort/icu_u_strcasecmp", [](benchmark::State& s) {
    SortBenchmark(s, uptrs, [](const UChar* a, const UChar* b) {
      return u_strcasecmp(a, b, U_FOLD_CASE_DEFAULT) < 0;
    });
  });
#endif
}

}  // namespace

// hash_bench.cpp: the hashes at several lengths and in containers.
void RegisterHashBenchmarks();

}  // namespace diacase_bench

int main(int argc, char** argv) {
  diacase_bench::RegisterCompare();
  diacase_bench::RegisterHash();
  diacase_bench::RegisterSort();
  diacase_bench::RegisterHashBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("diacase_kernel", diacase::internal::ActiveKernel().name);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
