// strings_bench.cpp -- the strings the library builds, through the C++
// wrappers and the C functions of diacase.h, on names and on 4 KiB:
//
//   strings/<function>/<text>
//       to_upper (Mac OS Roman bytes), utf8::to_upper, utf8::sort_key,
//       mac_roman_to_utf8 and utf8_to_mac_roman, each on 1000 mixed names
//       (12-40 bytes: ASCII, accented Latin, decomposed letters, case
//       variants) and on 4 KiB of accented text
//   strings/<function>/c/<text>
//       the C function into a buffer the caller keeps, for the cost of the
//       string the wrapper allocates
//   strings/copy/<text>
//       std::string of the same text: the peer every figure is read against
//
// The benchmarks register themselves when the program starts.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "diacase.h"
#include "diacase.hpp"

namespace diacase_bench {
namespace {

struct Texts {
  std::vector<std::string> mac;   // Mac OS Roman bytes
  std::vector<std::string> utf8;  // their UTF-8 form, some of it decomposed
};

// Names of 12 to 40 characters: mostly ASCII letters and digits, about one
// character in six accented (a few of those decomposed), in mixed case.
Texts MakeNames() {
  std::mt19937 rng(16);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same text every run
  const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-";
  const std::string accented = "\x8E\x83\x87\xE7\x8A\x80\x9A\x85\x96\x84\x8D\x82\xBF\xAF";
  Texts t;
  for (int k = 0; k < 1000; ++k) {
    std::string mac;
    std::string utf8;
    const std::size_t len = 12 + rng() % 29;
    for (std::size_t i = 0; i < len; ++i) {
      const char c =
          rng() % 6 == 0 ? accented[rng() % accented.size()] : ascii[rng() % ascii.size()];
      mac += c;
      if (c == '\x8E' && rng() % 4 == 0) {
        utf8 += "e\xCC\x81";  // é decomposed
      } else {
        utf8 += diacase::mac_roman_to_utf8(std::string(1, c));
      }
    }
    t.mac.push_back(mac);
    t.utf8.push_back(utf8);
  }
  return t;
}

// 4 KiB of the same mix, as one text in each form.
Texts MakeLong() {
  const Texts names = MakeNames();
  Texts t{{""}, {""}};
  for (std::size_t k = 0; t.mac[0].size() < 4096; ++k) {
    t.mac[0] += names.mac[k] + ' ';
    t.utf8[0] += names.utf8[k] + ' ';
  }
  return t;
}

const Texts& TheNames() {
  static const Texts* t = new Texts(MakeNames());
  return *t;
}

const Texts& TheLong() {
  static const Texts* t = new Texts(MakeLong());
  return *t;
}

// Runs `f` over the texts in turn; items are texts, bytes their input bytes.
template <class F>
void RunOver(benchmark::State& state, const std::vector<std::string>& texts, F f) {
  std::size_t k = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string& s = texts[k];
    benchmark::DoNotOptimize(f(s));
    bytes += s.size();
    if (++k == texts.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Register(const char* text, const Texts& (*texts)()) {
  const std::string suffix = std::string("/") + text;
  benchmark::RegisterBenchmark(("strings/copy" + suffix).c_str(), [texts](benchmark::State& s) {
    RunOver(s, texts().utf8, [](const std::string& x) { return std::string(x).size(); });
  });
  benchmark::RegisterBenchmark(("strings/to_upper" + suffix).c_str(), [texts](benchmark::State& s) {
    RunOver(s, texts().mac, [](const std::string& x) { return diacase::to_upper(x).size(); });
  });
  benchmark::RegisterBenchmark(
      ("strings/utf8::to_upper" + suffix).c_str(), [texts](benchmark::State& s) {
        RunOver(s, texts().utf8,
                [](const std::string& x) { return diacase::utf8::to_upper(x).size(); });
      });
  benchmark::RegisterBenchmark(
      ("strings/utf8::sort_key" + suffix).c_str(), [texts](benchmark::State& s) {
        RunOver(s, texts().utf8,
                [](const std::string& x) { return diacase::utf8::sort_key(x).size(); });
      });
  benchmark::RegisterBenchmark(
      ("strings/mac_roman_to_utf8" + suffix).c_str(), [texts](benchmark::State& s) {
        RunOver(s, texts().mac,
                [](const std::string& x) { return diacase::mac_roman_to_utf8(x).size(); });
      });
  benchmark::RegisterBenchmark(
      ("strings/utf8_to_mac_roman" + suffix).c_str(), [texts](benchmark::State& s) {
        RunOver(s, texts().utf8,
                [](const std::string& x) { return diacase::utf8_to_mac_roman(x)->size(); });
      });
  benchmark::RegisterBenchmark(
      ("strings/utf8::sort_key/c" + suffix).c_str(), [texts](benchmark::State& s) {
        std::vector<char> buf(5 * 4096 + 64);
        RunOver(s, texts().utf8, [&buf](const std::string& x) {
          return diacase_utf8_sort_key(buf.data(), buf.size(), x.data(), x.size());
        });
      });
  benchmark::RegisterBenchmark(
      ("strings/utf8::to_upper/c" + suffix).c_str(), [texts](benchmark::State& s) {
        std::vector<char> buf(3 * 4096 + 64);
        RunOver(s, texts().utf8, [&buf](const std::string& x) {
          return diacase_utf8_upper(buf.data(), buf.size(), x.data(), x.size());
        });
      });
}

bool RegisterStrings() {
  Register("names", TheNames);
  Register("4KiB", TheLong);
  return true;
}

// Registered before main() runs, as BENCHMARK() registrations are.
const bool kRegistered = RegisterStrings();  // NOLINT(cert-err58-cpp): as BENCHMARK() does

}  // namespace
}  // namespace diacase_bench
