// corpus.h -- the text the benchmarks compare: rotating pairs of strings in
// a few shapes, laid out at varied offsets so that no single alignment or
// address pattern decides a result.
#ifndef DIACASE_BENCH_CORPUS_H
#define DIACASE_BENCH_CORPUS_H

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diacase.hpp"

namespace diacase_bench {

enum class Shape {
  kIdentical,     // the same bytes
  kAsciiCase,     // ASCII text, the case of letters flipped at random
  kAccentedCase,  // Mac OS Roman text with accented letters, case flipped
  kFileNames,     // file-name-like words, digits and accents, case flipped
  kEarlyDiff,     // case variants with a real difference at byte 3
};

inline const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::kIdentical:
      return "identical";
    case Shape::kAsciiCase:
      return "ascii_case";
    case Shape::kAccentedCase:
      return "accented_case";
    case Shape::kFileNames:
      return "file_names";
    case Shape::kEarlyDiff:
      return "early_diff";
  }
  return "?";
}

inline char Flip(char c) {
  const auto u = static_cast<unsigned char>(c);
  return static_cast<char>(diacase::upper(u) == u ? diacase::lower(u) : diacase::upper(u));
}

// Words for file names, in Mac OS Roman: "Résumé", "Übersicht", "façade"...
inline const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = {"R\x8Esum\x8E",
                                                 "\x86"
                                                 "bersicht",
                                                 "fa\x8D"
                                                 "ade",
                                                 "Photo",
                                                 "IMG",
                                                 "report",
                                                 "Entw\x9Frfe",
                                                 "Caf\x8E",
                                                 "na\x95ve",
                                                 "\x83t\x8E",
                                                 "Budget",
                                                 "draft",
                                                 "M\x9Aller",
                                                 "se\x96or",
                                                 "Projekt",
                                                 "final",
                                                 "\x85sterreich",
                                                 "Notes",
                                                 "\x8E"
                                                 "cole",
                                                 "Gr\x9A\xA7"
                                                 "e"};
  return words;
}

inline std::string MakeText(Shape shape, std::size_t len, std::mt19937& rng) {
  static const char kAccented[] = "\x8E\x83\x9A\x85\x8A\x80\x96\x84\x8D\x82\x9F\x86\xBE\xAE";
  std::string s;
  while (s.size() < len) {
    if (shape == Shape::kFileNames) {
      s += Words()[rng() % Words().size()];
      switch (rng() % 4) {
        case 0:
          s += '_';
          break;
        case 1:
          s += std::to_string(rng() % 2000);
          break;
        case 2:
          s += ".txt";
          break;
        default:
          s += ' ';
          break;
      }
    } else if (shape == Shape::kAccentedCase && rng() % 4 == 0) {
      s += kAccented[rng() % (sizeof kAccented - 1)];
    } else {
      s += static_cast<char>(rng() % 8 == 0 ? ' ' : 'a' + rng() % 26);
    }
  }
  s.resize(len);
  return s;
}

// `count` pairs of NUL-terminated strings of `len` bytes each.
class Corpus {
 public:
  Corpus(Shape shape, std::size_t len, std::size_t count = 64) : len_(len) {
    std::mt19937 rng(static_cast<unsigned>(len * 31 + static_cast<std::size_t>(shape)));
    const std::size_t stride = len + 1 + 64;
    arena_.assign(stride * 2 * count + 64, '\0');
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string a = MakeText(shape, len, rng);
      std::string b = a;
      if (shape != Shape::kIdentical) {
        for (char& c : b) c = rng() % 2 != 0 ? Flip(c) : c;
      }
      if (shape == Shape::kEarlyDiff && len > 3) b[3] = b[3] == 'x' ? 'y' : 'x';
      const std::size_t oa = at + rng() % 64;
      at += stride;
      const std::size_t ob = at + rng() % 64;
      at += stride;
      std::memcpy(&arena_[oa], a.c_str(), len + 1);
      std::memcpy(&arena_[ob], b.c_str(), len + 1);
      offsets_.emplace_back(oa, ob);
    }
  }

  std::size_t size() const { return offsets_.size(); }
  std::size_t length() const { return len_; }
  const char* a(std::size_t k) const { return &arena_[offsets_[k].first]; }
  const char* b(std::size_t k) const { return &arena_[offsets_[k].second]; }
  std::string_view va(std::size_t k) const { return {a(k), len_}; }
  std::string_view vb(std::size_t k) const { return {b(k), len_}; }

 private:
  std::size_t len_;
  std::vector<char> arena_;
  std::vector<std::pair<std::size_t, std::size_t>> offsets_;
};

// `count` realistic names for the sort benchmark: words, digits, accents,
// mixed case, with duplicates that differ only in case.
inline std::vector<std::string> MakeNames(std::size_t count) {
  std::mt19937 rng(2026);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && rng() % 10 == 0) {
      std::string dup = names[rng() % names.size()];
      for (char& c : dup) c = rng() % 2 != 0 ? Flip(c) : c;
      names.push_back(dup);
      continue;
    }
    std::string name = Words()[rng() % Words().size()];
    if (rng() % 2 != 0) name += ' ' + Words()[rng() % Words().size()];
    if (rng() % 2 != 0) name += ' ' + std::to_string(rng() % 10000);
    for (char& c : name) c = rng() % 5 == 0 ? Flip(c) : c;
    names.push_back(name);
  }
  return names;
}

}  // namespace diacase_bench

#endif  // DIACASE_BENCH_CORPUS_H
