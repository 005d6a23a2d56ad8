// utf8_bench.cpp -- diacase::utf8 against its peers, on the same text:
//
//   utf8/compare/<candidate>/<shape>/<length>, utf8/compare/<candidate>/names
//       utf8::compare on UTF-8, diacase::compare on the Mac OS Roman form of
//       the same text, ICU's u_strCaseCompare on its UTF-16 form
//   utf8/convert/<candidate>/<direction>
//       1 MB of accented text, Mac OS Roman <-> UTF-8, diacase against glibc
//       iconv ("MACINTOSH")
//   utf8/key/..., utf8/hash/...   sort keys and hashes of the same text
//   utf8/key_prefix/..., utf8/key_next/...   the key in steps of 8 bytes
//
// The benchmarks register themselves when the program starts.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "diacase.hpp"

#ifdef DIACASE_BENCH_ICU
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#endif

namespace diacase_bench {
namespace {

using ViewPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Texts laid out in one buffer, from a 64-byte boundary, each followed by a
// NUL (for the C functions): pair k's texts at offsets 2k and 2k+1 times
// `width`, plus the shift given for each.
struct LaidOut {
  std::vector<char> buffer;
  ViewPairs pairs;
};

LaidOut LayOut(const std::vector<std::pair<std::string, std::string>>& texts, std::size_t width,
               const std::vector<std::pair<std::size_t, std::size_t>>& shifts) {
  LaidOut out;
  out.buffer.assign(width * 2 * texts.size() + 64, '\0');
  char* base = out.buffer.data();
  base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    char* a = base + 2 * k * width + shifts[k].first;
    char* b = base + (2 * k + 1) * width + shifts[k].second;
    std::memcpy(a, texts[k].first.data(), texts[k].first.size());
    std::memcpy(b, texts[k].second.data(), texts[k].second.size());
    out.pairs.emplace_back(std::string_view(a, texts[k].first.size()),
                           std::string_view(b, texts[k].second.size()));
  }
  return out;
}

// The pairs of a corpus in three forms: Mac OS Roman, UTF-8, UTF-16.  The
// comparisons read the Mac OS Roman and UTF-8 forms laid out alike (pair k
// of both at the same offsets from a 64-byte boundary, the shifts of the
// Corpus), so that on ASCII text, where the two forms are the same bytes,
// they read the same addresses modulo the buffer and differ only in the
// work they do.
struct Utf8Corpus {
  std::vector<std::pair<std::string, std::string>> mac;
  std::vector<std::pair<std::string, std::string>> utf8;
  std::vector<std::pair<std::u16string, std::u16string>> utf16;
  LaidOut mac_laid_out;
  LaidOut utf8_laid_out;
  std::size_t length = 0;

  // Lays out mac and utf8 with the shifts given (within 64 bytes).
  void LayOutBoth(const std::vector<std::pair<std::size_t, std::size_t>>& shifts) {
    std::size_t longest = 0;
    for (const auto& p : utf8) longest = std::max({longest, p.first.size(), p.second.size()});
    const std::size_t width = (longest + 1 + 64 + 63) / 64 * 64;
    mac_laid_out = LayOut(mac, width, shifts);
    utf8_laid_out = LayOut(utf8, width, shifts);
  }
};

#ifdef DIACASE_BENCH_ICU
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out(s.size() + 1, u'\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n,
                s.data(), static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status) != 0) std::abort();
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ICU's case-insensitive comparison of two UTF-16 texts.
int IcuCaseCompare(const std::u16string& a, const std::u16string& b) {
  UErrorCode status = U_ZERO_ERROR;
  return u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                          reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                          U_FOLD_CASE_DEFAULT, &status);
}
#endif

std::shared_ptr<Utf8Corpus> MakeUtf8Corpus(Shape shape, std::size_t len) {
  const Corpus corpus(shape, len);
  auto c = std::make_shared<Utf8Corpus>();
  c->length = len;
  std::vector<std::pair<std::size_t, std::size_t>> shifts;
  for (std::size_t k = 0; k < corpus.size(); ++k) {
    const std::string a(corpus.va(k));
    const std::string b(corpus.vb(k));
    c->mac.emplace_back(a, b);
    c->utf8.emplace_back(diacase::mac_roman_to_utf8(a), diacase::mac_roman_to_utf8(b));
#ifdef DIACASE_BENCH_ICU
    c->utf16.emplace_back(Utf8ToUtf16(c->utf8.back().first), Utf8ToUtf16(c->utf8.back().second));
#endif
    shifts.emplace_back(reinterpret_cast<std::uintptr_t>(corpus.a(k)) % 64,
                        reinterpret_cast<std::uintptr_t>(corpus.b(k)) % 64);
  }
  c->LayOutBoth(shifts);
  return c;
}

// Runs `f` on pair k of `pairs`, rotating; counts `len` bytes per call (the
// Mac OS Roman length, so that every form counts the same text alike).
template <typename Pairs, typename F>
void RunRotating(benchmark::State& state, const Pairs& pairs, std::size_t len, F f) {
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(pairs[k].first, pairs[k].second));
    k = k + 1 == pairs.size() ? 0 : k + 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

// utf8/compare/<candidate><suffix>: utf8::compare on the UTF-8 pairs of
// `c`, diacase::compare on their Mac OS Roman form and ICU on their UTF-16
// form.
void RegisterCandidates(const std::shared_ptr<Utf8Corpus>& c, const std::string& suffix) {
  benchmark::RegisterBenchmark(
      ("utf8/compare/utf8::compare" + suffix).c_str(), [c](benchmark::State& s) {
        RunRotating(
            s, c->utf8_laid_out.pairs, c->length,
            [](std::string_view a, std::string_view b) { return diacase::utf8::compare(a, b); });
      });
  benchmark::RegisterBenchmark(
      ("utf8/compare/diacase::compare" + suffix).c_str(), [c](benchmark::State& s) {
        RunRotating(s, c->mac_laid_out.pairs, c->length,
                    [](std::string_view a, std::string_view b) { return diacase::compare(a, b); });
      });
#ifdef DIACASE_BENCH_ICU
  benchmark::RegisterBenchmark(
      ("utf8/compare/icu_u_strCaseCompare" + suffix).c_str(),
      [c](benchmark::State& s) { RunRotating(s, c->utf16, c->length, IcuCaseCompare); });
#endif
}

void RegisterCompare(Shape shape, std::size_t len) {
  const auto c = MakeUtf8Corpus(shape, len);
  const std::string suffix = std::string("/") + ShapeName(shape) + "/" + std::to_string(len);
  RegisterCandidates(c, suffix);
  benchmark::RegisterBenchmark(
      ("utf8/compare/strdiacasecmp_utf8" + suffix).c_str(), [c](benchmark::State& s) {
        RunRotating(s, c->utf8_laid_out.pairs, c->length,
                    [](std::string_view a, std::string_view b) {
                      return strdiacasecmp_utf8(a.data(), b.data());  // each ends in a NUL
                    });
      });
  benchmark::RegisterBenchmark(("utf8/hash/utf8::hash" + suffix).c_str(), [c](benchmark::State& s) {
    RunRotating(s, c->utf8, c->length,
                [](const std::string& a, const std::string&) { return diacase::utf8::hash()(a); });
  });
  benchmark::RegisterBenchmark(
      ("utf8/key/utf8::sort_key" + suffix).c_str(), [c](benchmark::State& s) {
        RunRotating(s, c->utf8, c->length, [](const std::string& a, const std::string&) {
          return diacase::utf8::sort_key(a).size();
        });
      });
}

// Accented names differing in case, 12-24 bytes of UTF-8, as a file
// manager compares them: "Résumé 12.txt" / "RÉSUMÉ 12.TXT" and the like,
// half of them equal, half differing near the end.
std::shared_ptr<Utf8Corpus> MakeNamePairs() {
  static const char* const kPairs[][2] = {
      {"R\xC3\xA9sum\xC3\xA9 12.txt", "R\xC3\x89SUM\xC3\x89 12.TXT"},
      {"Entw\xC3\xBCrfe 2024", "ENTW\xC3\x9CRFE 2024"},
      {"fa\xC3\xA7"
       "ade.jpg",
       "FA\xC3\x87"
       "ADE.JPG"},
      {"M\xC3\xBCller Gr\xC3\xBC\xC3\x9F"
       "e",
       "m\xC3\xBCller gr\xC3\x9C\xC3\x9F"
       "e"},
      {"na\xC3\xAFve caf\xC3\xA9", "NA\xC3\x8FVE CAF\xC3\x89"},
      {"\xC3\x89t\xC3\xA9 1999.doc", "\xC3\xA9T\xC3\x89 1999.DOC"},
      {"R\xC3\xA9sum\xC3\xA9 12.txt", "R\xC3\x89SUM\xC3\x89 13.TXT"},
      {"Entw\xC3\xBCrfe 2024", "ENTW\xC3\x9CRFE 2025"},
      {"se\xC3\xB1or.pdf", "SE\xC3\x91OR.PDX"},
      {"\xC3\x89t\xC3\xA9 1999.doc", "\xC3\xA9T\xC3\x89 1998.DOC"},
  };
  auto c = std::make_shared<Utf8Corpus>();
  for (const auto& pair : kPairs) {
    c->utf8.emplace_back(pair[0], pair[1]);
    c->mac.emplace_back(*diacase::utf8_to_mac_roman(pair[0]), *diacase::utf8_to_mac_roman(pair[1]));
#ifdef DIACASE_BENCH_ICU
    c->utf16.emplace_back(Utf8ToUtf16(pair[0]), Utf8ToUtf16(pair[1]));
#endif
    c->length += c->mac.back().first.size();
  }
  c->length /= c->mac.size();
  // At the 16-byte steps where an allocator would put them.
  std::vector<std::pair<std::size_t, std::size_t>> shifts;
  for (std::size_t k = 0; k < c->mac.size(); ++k)
    shifts.emplace_back(16 * k % 64, 16 * (k + 1) % 64);
  c->LayOutBoth(shifts);
  return c;
}

// utf8/compare/<candidate>/names: the pairs above, rotating.
void RegisterNames() { RegisterCandidates(MakeNamePairs(), "/names"); }

// `count` personal names in UTF-8 in the mix of bench/mixed_names: 42%
// plain ASCII, the rest with precomposed accented Latin letters, 1% of all
// written decomposed (letter, then combining mark); each as typed (half), in
// capitals (a quarter) or in small letters (a quarter).  With ascii_only,
// only the ASCII ones.
std::vector<std::string> MixedNames(std::size_t count, bool ascii_only) {
  static const char* const kFirstAscii[] = {"Anna",  "Maria", "Daniel", "Paul",  "Marc",   "Sophie",
                                            "Julia", "Peter", "John",   "Laura", "Thomas", "Oliver",
                                            "Hugo",  "Alice", "Louis",  "Eva",   "Nina",   "Leo",
                                            "Karl",  "Olga",  "Sven",   "Erik",  "Nils",   "Rosa"};
  static const char* const kFirstAccented[] = {
      "\xC3\x89mile",    "Zo\xC3\xA9",   "Ana\xC3\xAFs",         "\xC3\x85ngstr\xC3\xB6m",
      "Chlo\xC3\xA9",    "L\xC3\xA9o",   "H\xC3\xA9l\xC3\xA8ne", "No\xC3\xABl",
      "Fran\xC3\xA7ois", "Bj\xC3\xB6rn", "S\xC3\xB8ren",         "\xC3\x86r\xC3\xB8",
      "J\xC3\xBCrgen",   "R\xC3\xA9gis", "Jos\xC3\xA9",          "In\xC3\xA8s",
      "D\xC3\xB3ra",     "\xC5\xA0imon", "\xC3\x91u\xC3\xB1o",   "J\xC3\xA9r\xC3\xB4me",
      "Zolt\xC3\xA1n",   "\xC5\x81ucja", "G\xC3\xB6ran",         "Dvo\xC5\x99\xC3\xA1k"};
  static const char* const kSylAscii[] = {
      "ber",   "dan",  "mar",  "tin", "son",  "ford", "ley", "ton", "ell", "man", "ker",
      "stein", "berg", "feld", "hof", "dorf", "lin",  "ric", "al",  "an",  "ol",  "ut"};
  static const char* const kSylAccented[] = {"b\xC3\xA9", "m\xC3\xBC", "\xC3\xB8s",  "\xC3\xB1on",
                                             "l\xC3\xA8", "\xC3\xA7o", "\xC3\xB6z",  "r\xC3\xA9",
                                             "g\xC3\xB6", "d\xC3\xAD", "\xC3\x9Fur", "\xC3\xA0n",
                                             "\xC3\xBBr", "n\xC3\xA1", "k\xC3\xA9"};
  // The decomposed forms of the accented letters above, for NFD names.
  static const char* const kDecomposed[][2] = {
      {"\xC3\xA9", "e\xCC\x81"}, {"\xC3\xA8", "e\xCC\x80"}, {"\xC3\xB6", "o\xCC\x88"},
      {"\xC3\xBC", "u\xCC\x88"}, {"\xC3\xB1", "n\xCC\x83"}, {"\xC3\xA7", "c\xCC\xA7"},
      {"\xC3\x89", "E\xCC\x81"}, {"\xC3\xA1", "a\xCC\x81"}, {"\xC3\xAF", "i\xCC\x88"}};
  std::mt19937 rng(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same names every run
  const auto pick = [&rng](const auto& list) { return std::string(list[rng() % std::size(list)]); };
  const auto family = [&](bool accented) {
    const std::size_t n = rng() % 3 == 0 ? 3 : 2;
    std::string f;
    const std::size_t at = rng() % n;
    for (std::size_t k = 0; k < n; ++k) {
      f += accented && k == at ? pick(kSylAccented) : pick(kSylAscii);
    }
    f[0] = static_cast<char>(f[0] >= 'a' && f[0] <= 'z' ? f[0] - 0x20 : f[0]);
    return f;
  };
  std::vector<std::string> names;
  while (names.size() < count) {
    const bool accented = rng() % 100 >= 42;
    if (ascii_only && accented) continue;
    std::string text = (accented && rng() % 3 != 1 ? pick(kFirstAccented) : pick(kFirstAscii)) +
                       " " + family(accented && rng() % 3 != 0);
    if (rng() % 10 < 3) text += "-" + family(accented && rng() % 2 == 0);
    const unsigned c = rng() % 4;
    if (c < 2) {
      std::string out(text.size() * 2, '\0');
      const std::size_t m =
          c == 0 ? diacase_utf8_upper(out.data(), out.size(), text.data(), text.size())
                 : diacase_utf8_lower(out.data(), out.size(), text.data(), text.size());
      out.resize(m);
      text = out;
    }
    if (accented && rng() % 58 == 0) {
      for (const auto& d : kDecomposed) {
        for (std::size_t at = text.find(d[0]); at != std::string::npos; at = text.find(d[0], at)) {
          text.replace(at, 2, d[1]);
        }
      }
    }
    names.push_back(text);
  }
  return names;
}

// The first eight sort-key bytes of `t` by building the whole key and
// copying its first eight bytes.
std::uint64_t SortKeyPrefix(const std::string& t) {
  const std::string key = diacase::utf8::sort_key(t);
  char b[8] = {};
  key.copy(b, 8);
  std::uint64_t v = 0;
  for (const char x : b) v = v << 8 | static_cast<unsigned char>(x);
  return v;
}

// The whole key of `t` in steps of eight bytes, as the deeper levels of a
// radix sort take it: a checksum of the steps.
std::uint64_t KeySteps(const std::string& t) {
  diacase_key_cursor cursor = {0, 0};
  std::uint64_t sum = 0;
  std::uint64_t word = 0;
  while (diacase_utf8_key_next(t.data(), t.size(), &cursor, &word) == 8) sum += word;
  return sum + word;
}

// The same from the whole key.
std::uint64_t SortKeySteps(const std::string& t) {
  const std::string key = diacase::utf8::sort_key(t);
  std::uint64_t sum = 0;
  for (std::size_t from = 0; from <= key.size(); from += 8) {
    std::uint64_t v = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
      v = v << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
    }
    sum += v;
  }
  return sum;
}

// utf8/key_prefix/<candidate>/<names>: the first eight sort-key bytes of
// each name, straight from the text, against building the whole key and
// copying its first eight bytes, as a radix sort or an abbreviated key needs
// them; utf8/key_next/<candidate>/<names>: the whole key in steps of eight.
// <names>: `names` (the accented file names of utf8/compare/.../names),
// `mixed_names` (4096 personal names as bench/mixed_names mixes them) and
// `ascii_names` (the ASCII ones of that mix).
void RegisterKeyPrefix() {
  const auto names = std::make_shared<std::vector<std::string>>();
  const auto pairs = MakeNamePairs();
  for (const auto& pair : pairs->utf8) names->push_back(pair.first);
  const auto mixed = std::make_shared<std::vector<std::string>>(MixedNames(4096, false));
  const auto ascii = std::make_shared<std::vector<std::string>>(MixedNames(4096, true));
  const auto run = [](benchmark::State& s, const std::vector<std::string>& texts, auto f) {
    std::uint64_t sum = 0;
    std::size_t k = 0;
    for (auto _ : s) {
      sum += f(texts[k]);
      if (++k == texts.size()) k = 0;
    }
    benchmark::DoNotOptimize(sum);
  };
  const std::pair<const char*, std::shared_ptr<std::vector<std::string>>> sets[] = {
      {"names", names}, {"mixed_names", mixed}, {"ascii_names", ascii}};
  for (const auto& [set, texts] : sets) {
    const std::string suffix = std::string("/") + set;
    benchmark::RegisterBenchmark(("utf8/key_prefix/diacase_utf8_key_prefix" + suffix).c_str(),
                                 [run, texts = texts](benchmark::State& s) {
                                   run(s, *texts, [](const std::string& t) {
                                     return diacase_utf8_key_prefix(t.data(), t.size());
                                   });
                                 });
    benchmark::RegisterBenchmark(
        ("utf8/key_prefix/sort_key+copy8" + suffix).c_str(),
        [run, texts = texts](benchmark::State& s) { run(s, *texts, SortKeyPrefix); });
    benchmark::RegisterBenchmark(
        ("utf8/key_next/diacase_utf8_key_next" + suffix).c_str(),
        [run, texts = texts](benchmark::State& s) { run(s, *texts, KeySteps); });
    benchmark::RegisterBenchmark(
        ("utf8/key_next/sort_key+steps" + suffix).c_str(),
        [run, texts = texts](benchmark::State& s) { run(s, *texts, SortKeySteps); });
  }
}

// 1 MB of accented Mac OS Roman text and its UTF-8 form.
struct Megabyte {
  std::string mac;
  std::string utf8;
};

const Megabyte& TheMegabyte() {
  static const Megabyte m = [] {
    std::mt19937 rng(9);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same text every run
    Megabyte mb;
    mb.mac = MakeText(Shape::kAccentedCase, 1 << 20, rng);
    mb.utf8 = diacase::mac_roman_to_utf8(mb.mac);
    return mb;
  }();
  return m;
}

// glibc iconv over all of `in`, into a buffer sized for the result.
std::size_t Iconv(iconv_t cd, const std::string& in, std::string* out) {
  char* src =
      const_cast<char*>(in.data());  // NOLINT(*-const-cast): iconv's signature; it only reads
  std::size_t src_left = in.size();
  char* dst = out->data();
  std::size_t dst_left = out->size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) std::abort();
  return out->size() - dst_left;
}

void RegisterConvert() {
  benchmark::RegisterBenchmark("utf8/convert/diacase/mac_roman_to_utf8", [](benchmark::State& s) {
    const Megabyte& m = TheMegabyte();
    for (auto _ : s) benchmark::DoNotOptimize(diacase::mac_roman_to_utf8(m.mac).size());
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(m.mac.size()));
  });
  benchmark::RegisterBenchmark("utf8/convert/iconv/mac_roman_to_utf8", [](benchmark::State& s) {
    const Megabyte& m = TheMegabyte();
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    for (auto _ : s) {
      // As a caller would: a fresh string sized for the worst case.
      std::string out(m.mac.size() * 3, '\0');
      out.resize(Iconv(cd, m.mac, &out));
      benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(m.mac.size()));
  });
  benchmark::RegisterBenchmark("utf8/convert/diacase/utf8_to_mac_roman", [](benchmark::State& s) {
    const Megabyte& m = TheMegabyte();
    for (auto _ : s) benchmark::DoNotOptimize(diacase::utf8_to_mac_roman(m.utf8)->size());
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(m.mac.size()));
  });
  benchmark::RegisterBenchmark("utf8/convert/iconv/utf8_to_mac_roman", [](benchmark::State& s) {
    const Megabyte& m = TheMegabyte();
    iconv_t cd = iconv_open("MACINTOSH", "UTF-8");
    for (auto _ : s) {
      std::string out(m.utf8.size(), '\0');
      out.resize(Iconv(cd, m.utf8, &out));
      benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(m.mac.size()));
  });
}

bool RegisterUtf8() {
  RegisterCompare(Shape::kAsciiCase, 4096);
  RegisterCompare(Shape::kAccentedCase, 4096);
  RegisterCompare(Shape::kFileNames, 16);
  RegisterCompare(Shape::kFileNames, 32);
  RegisterCompare(Shape::kAccentedCase, 32);
  RegisterNames();
  RegisterKeyPrefix();
  RegisterConvert();
  return true;
}

// Registered before main() runs, as BENCHMARK() registrations are.
const bool kRegistered = RegisterUtf8();  // NOLINT(cert-err58-cpp): as BENCHMARK() does

}  // namespace
}  // namespace diacase_bench
