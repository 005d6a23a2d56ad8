// utf8.cpp -- UTF-8 text in Mac OS Roman order: the comparisons, the hash,
// folding, sort keys and the conversions of diacase::utf8.
//
// Everything rests on one decoder, UnitAt(), which reads the unit that
// starts at a position: a character of the set (standing for a byte), a
// character outside the set, or one invalid byte.  It takes the text
// through a Source that says which positions exist, so the same code serves
// views (a length), C strings (a terminator) and counted C strings (both),
// and it never asks for a position past the end.
//
// compare() skips ahead only over bytes whose units are sure to be equal,
// and hands every doubtful position back to the decoder.  The skipping is
// the kernel's UTF-8 step (kernels/utf8_latin.h): runs where both texts
// agree byte for byte, or as the two cases of an ASCII letter or a letter
// of U+00C0-U+00FC, and hold no lead byte other than C2 and C3.  An ASCII
// byte is its own unit only when no combining mark follows it, and a C2/C3
// lead begins a unit that goes on past it, so the unit before a stop is
// given to the decoder too.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "diacase.h"
#include "diacase.hpp"
#include "hash_mix.h"
#include "kernels/kernel.h"
#include "mac_roman_unicode.h"

namespace diacase {
namespace {

using internal::ByteOfCodePoint;
using internal::PairByte;

// The sources are plain aggregates over a caller's bytes.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes)
// A view: positions below its size exist.
struct ViewSource {
  const unsigned char* p;
  std::size_t n;
  [[nodiscard]] bool Has(std::size_t i) const { return i < n; }
};

// A NUL-terminated string: a position exists when its byte is not 0x00.
// The decoder asks for positions in order, so no byte past the terminator is
// read.
struct CStringSource {
  const unsigned char* p;
  [[nodiscard]] bool Has(std::size_t i) const { return p[i] != 0; }
};

// At most n bytes of a string, fewer where a 0x00 comes first.
struct CountedSource {
  const unsigned char* p;
  std::size_t n;
  [[nodiscard]] bool Has(std::size_t i) const { return i < n && p[i] != 0; }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

constexpr std::uint32_t kOutsideBase = 0x100;             // + code point
constexpr std::uint32_t kInvalidBase = 0x100 + 0x110000;  // + byte value

// One unit of text.  `rank` orders units as one number: a character of the
// set by its folded byte (below 0x100), then other characters by code point,
// then invalid bytes by value.  Two units are equal exactly when their ranks
// are.
struct Unit {
  std::uint32_t rank;
  std::uint32_t size;  // bytes of text the unit takes
  std::uint32_t byte;  // a character of the set: its byte; invalid: the byte
  std::uint32_t pair;  // 1 for an ASCII character followed by a combining mark
};

inline bool IsSet(std::uint32_t rank) { return rank < kOutsideBase; }
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 character of 3 or 4 bytes at i (lead byte
// c0 >= 0xE0) into *cp and returns its size, or returns 0 when c0 does not
// begin one.  Asks for each byte only after the one before it belonged.
template <class Source>
std::uint32_t DecodeLong(const Source& s, std::size_t i, std::uint32_t* cp) {
  const unsigned char c0 = s.p[i];
  std::uint32_t size = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c0 <= 0xEF) {
    size = 3;
    if (c0 == 0xE0) lo = 0xA0;  // shortest form
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 <= 0xF4) {
    size = 4;
    if (c0 == 0xF0) lo = 0x90;  // shortest form
    if (c0 == 0xF4) hi = 0x8F;  // at most U+10FFFF
  } else {
    return 0;
  }
  if (!s.Has(i + 1)) return 0;
  const unsigned char c1 = s.p[i + 1];
  if (c1 < lo || c1 > hi) return 0;
  std::uint32_t v = (c0 & (0x7FU >> size)) << 6 | (c1 & 0x3FU);
  for (std::size_t k = 2; k < size; ++k) {
    if (!s.Has(i + k) || !IsContinuation(s.p[i + k])) return 0;
    v = v << 6 | (s.p[i + k] & 0x3FU);
  }
  *cp = v;
  return size;
}

inline Unit CodePointUnit(std::uint32_t cp, std::uint32_t size) {
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return {_diacasemap[b], size, static_cast<std::uint32_t>(b), 0};
  return {kOutsideBase + cp, size, 0, 0};
}

// The unit that starts at position i, which exists.
template <class Source>
__attribute__((always_inline)) inline Unit UnitAt(const Source& s, std::size_t i) {
  const unsigned char c0 = s.p[i];
  if (c0 < 0x80) {
    // The marks that make pairs are U+0300-U+0341: CC 80..CD 81.
    if (s.Has(i + 1) && (s.p[i + 1] & 0xFE) == 0xCC && s.Has(i + 2) && IsContinuation(s.p[i + 2])) {
      const std::uint32_t mark = (s.p[i + 1] & 0x1FU) << 6 | (s.p[i + 2] & 0x3FU);
      const int b = PairByte(c0, mark);
      if (b >= 0) return {_diacasemap[b], 3, static_cast<std::uint32_t>(b), 1};
    }
    return {_diacasemap[c0], 1, c0, 0};
  }
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (s.Has(i + 1) && IsContinuation(s.p[i + 1])) {
      return CodePointUnit((c0 & 0x1FU) << 6 | (s.p[i + 1] & 0x3FU), 2);
    }
  } else if (c0 >= 0xE0) {
    std::uint32_t cp = 0;
    const std::uint32_t size = DecodeLong(s, i, &cp);
    if (size != 0) return CodePointUnit(cp, size);
  }
  return {kInvalidBase + c0, 1, c0, 0};
}

// The result when one text has ended and the other's next unit has rank r:
// the ended text sorts first, by the folded byte where the unit has one.
inline int EndedBefore(std::uint32_t r) { return IsSet(r) && r != 0 ? static_cast<int>(r) : 1; }

inline int Difference(std::uint32_t ra, std::uint32_t rb) {
  if (IsSet(ra) && IsSet(rb)) return static_cast<int>(ra) - static_cast<int>(rb);
  return ra < rb ? -1 : 1;
}

// Eight ASCII bytes at a time, in a 64-bit register.
using Word = std::uint64_t;
constexpr Word kOnes = 0x0101010101010101ULL;
constexpr Word kHigh = 0x8080808080808080ULL;

inline Word Load8(const unsigned char* p) {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Per byte of a word of ASCII bytes: 0x20 where the byte is in [lo, hi].
inline Word InRange(Word w, unsigned char lo, unsigned char hi) {
  const Word ge = w + kOnes * (0x80U - lo);
  const Word gt = w + kOnes * (0x80U - hi - 1U);
  return ((ge & ~gt) & kHigh) >> 2;
}
inline Word UpperAscii(Word w) { return w - InRange(w, 'a', 'z'); }
inline Word LowerAscii(Word w) { return w + InRange(w, 'A', 'Z'); }

// Compares two texts unit by unit: what every compare function runs.  On
// views, the kernel's UTF-8 step skips the runs that agree (see the top of
// the file); the units where a run stops, and the one before when it may
// reach into the stop, are settled by the decoder, then the step goes on.
// The C strings' ends are known only by reading up to them, so there the
// loop goes a byte at a time: an ASCII byte with no byte >= 0x80 after it
// (a mark's lead) in either text is a unit of its own.
//
// `first` is the answer of the first step over views, which compare() has
// already taken, or kNoStep.
constexpr std::size_t kNoStep = ~std::size_t{0};

template <class SourceA, class SourceB>
DIACASE_NOINLINE int CompareUnits(const SourceA& a, const SourceB& b, std::size_t first = kNoStep) {
  constexpr bool kViews =
      std::is_same_v<SourceA, ViewSource> && std::is_same_v<SourceB, ViewSource>;
  std::size_t i = 0;
  std::size_t j = 0;
  [[maybe_unused]] const internal::Kernel& kernel = internal::ActiveKernel();
  [[maybe_unused]] std::size_t units = 0;  // units to decode before the next step
  for (;;) {
    if constexpr (kViews) {
      if (units == 0) {
        const std::size_t r = std::min(a.n - i, b.n - j);
        const std::size_t k = first != kNoStep ? first
                                               : internal::Utf8Agree(kernel, a.p + i, b.p + j, r,
                                                                     i > 0 ? a.p[i - 1] : 0);
        first = kNoStep;
        units = 1;
        if (k != 0) {
          i += k;
          j += k;
          // Both ended inside the run: nothing follows to join a unit.
          if (i == a.n && j == b.n) return 0;
          // The byte before the stop may begin a unit that goes on past it
          // (a letter and its mark, a lead byte and its trail byte).
          if (!IsContinuation(a.p[i - 1])) {
            --i;
            --j;
            units = 2;
          }
        }
      }
      --units;
    }
    const bool more_a = a.Has(i);
    const bool more_b = b.Has(j);
    if (!more_a) return more_b ? -EndedBefore(UnitAt(b, j).rank) : 0;
    if (!more_b) return EndedBefore(UnitAt(a, i).rank);
    if constexpr (!kViews) {
      const unsigned char ca = a.p[i];
      const unsigned char cb = b.p[j];
      if ((ca | cb) < 0x80) {
        const unsigned char na = a.Has(i + 1) ? a.p[i + 1] : 0;
        const unsigned char nb = b.Has(j + 1) ? b.p[j + 1] : 0;
        if (((na | nb) & 0x80) == 0) {
          const unsigned char fa = _diacasemap[ca];
          const unsigned char fb = _diacasemap[cb];
          if (fa != fb) return fa - fb;
          ++i;
          ++j;
          continue;
        }
      }
    }
    const Unit ua = UnitAt(a, i);
    const Unit ub = UnitAt(b, j);
    if (ua.rank != ub.rank) return Difference(ua.rank, ub.rank);
    i += ua.size;
    j += ub.size;
  }
}

const unsigned char* Bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Writes the sort-key bytes of a unit to out; returns how many (at most 5).
inline std::size_t KeyOf(const Unit& u, unsigned char* out) {
  if (IsSet(u.rank)) {
    out[0] = static_cast<unsigned char>(u.rank);
    if (u.rank != 0xFF) return 1;
    out[1] = 0x00;
    return 2;
  }
  out[0] = 0xFF;
  if (u.rank >= kInvalidBase) {
    out[1] = 0x02;
    out[2] = static_cast<unsigned char>(u.byte);
    return 3;
  }
  const std::uint32_t cp = u.rank - kOutsideBase;
  out[1] = 0x01;
  out[2] = static_cast<unsigned char>(cp >> 16);
  out[3] = static_cast<unsigned char>(cp >> 8);
  out[4] = static_cast<unsigned char>(cp);
  return 5;
}

// The hash's steps over the sort-key bytes in words of eight.
constexpr std::uint64_t kHashSeed = 0x3C6EF372FE94F82BULL;

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  return internal::MultiplyFold(h ^ word, internal::kHashMul);
}

// The sort-key stream of a text, taken eight bytes at a time into the hash,
// so that the hash depends on the stream alone and not on how it was cut.
class KeyHasher {
 public:
  void Byte(unsigned char c) {
    word_ |= static_cast<Word>(c) << (8 * filled_);
    if (++filled_ == 8) Flush();
  }
  // Eight key bytes, lowest address in the low byte.
  void Word8(Word w) {
    if (filled_ == 0) {
      h_ = Mix(h_, w);
    } else {
      h_ = Mix(h_, word_ | w << (8 * filled_));
      word_ = w >> (64 - 8 * filled_);
    }
    total_ += 8;
  }
  std::size_t Result() {
    h_ = Mix(h_, word_);
    return static_cast<std::size_t>(internal::FinishHash(h_ ^ (total_ + filled_)));
  }

 private:
  void Flush() {
    h_ = Mix(h_, word_);
    word_ = 0;
    filled_ = 0;
    total_ += 8;
  }
  std::uint64_t h_ = kHashSeed;
  Word word_ = 0;
  unsigned filled_ = 0;
  std::uint64_t total_ = 0;
};

// Folds a unit at `in` through `map`, writing to out; returns the bytes
// written (at most 3).  Units the map leaves alone are copied as they are.
inline std::size_t FoldUnit(const Unit& u, const unsigned char* in, const unsigned char* map,
                            unsigned char* out) {
  if (IsSet(u.rank) && map[u.byte] != u.byte) {
    if (u.pair != 0) {
      // Only the letter changes; the mark is kept, so decomposed text stays
      // decomposed (e + U+0301 -> E + U+0301).
      out[0] = map[in[0]];
      out[1] = in[1];
      out[2] = in[2];
      return 3;
    }
    const internal::Utf8Form& f = internal::kUtf8OfByte.forms[map[u.byte]];
    std::memcpy(out, f.bytes, 3);
    return f.size;
  }
  std::memcpy(out, in, u.size);
  return u.size;
}

}  // namespace

namespace utf8 {

int compare(std::string_view a, std::string_view b) noexcept {
  // Names that agree to their ends, the common case of equal keys, take
  // one step and no loop.
  const std::size_t r = std::min(a.size(), b.size());
  const std::size_t k =
      internal::Utf8Agree(internal::ActiveKernel(), Bytes(a.data()), Bytes(b.data()), r, 0);
  if (k == r && a.size() == b.size()) return 0;
  // A stop at two ASCII bytes that no mark follows is a difference of two
  // units of one byte each (the bytes before it agreed, and a unit that
  // ends in ASCII ends there): the common end of comparing names that differ.
  if (k < r) {
    const unsigned char ca = Bytes(a.data())[k];
    const unsigned char cb = Bytes(b.data())[k];
    const unsigned char na = k + 1 < a.size() ? Bytes(a.data())[k + 1] : 0;
    const unsigned char nb = k + 1 < b.size() ? Bytes(b.data())[k + 1] : 0;
    if (((ca | cb | na | nb) & 0x80) == 0) return _diacasemap[ca] - _diacasemap[cb];
  }
  return CompareUnits(ViewSource{Bytes(a.data()), a.size()}, ViewSource{Bytes(b.data()), b.size()},
                      k);
}

bool equal(std::string_view a, std::string_view b) noexcept { return compare(a, b) == 0; }

std::size_t hash::operator()(std::string_view s) const noexcept {
  const ViewSource src{Bytes(s.data()), s.size()};
  KeyHasher h;
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes not followed by a mark are eight key bytes.
    if (i + 9 <= s.size()) {
      const Word w = Load8(src.p + i);
      if (((w & kHigh) | (src.p[i + 8] & 0x80U)) == 0) {
        h.Word8(internal::LittleEndianValue(UpperAscii(w)));
        i += 8;
        continue;
      }
    }
    const Unit u = UnitAt(src, i);
    unsigned char key[5];
    const std::size_t n = KeyOf(u, key);
    for (std::size_t k = 0; k < n; ++k) h.Byte(key[k]);
    i += u.size;
  }
  return h.Result();
}

}  // namespace utf8

namespace internal {

Utf8Step utf8_step(Utf8Op op, std::string_view in, char* out_chars, std::size_t capacity) noexcept {
  const unsigned char* p = Bytes(in.data());
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  const ViewSource src{p, in.size()};
  const std::size_t n = in.size();
  std::size_t i = 0;
  std::size_t w = 0;
  // Every unit writes at most 5 bytes, a word of ASCII 8.
  if (op == Utf8Op::kMacRomanToUtf8) {
    while (i < n && w + 8 <= capacity) {
      if (i + 8 <= n) {
        const Word word = Load8(p + i);
        if ((word & kHigh) == 0) {
          std::memcpy(out + w, &word, 8);
          i += 8;
          w += 8;
          continue;
        }
      }
      const Utf8Form& f = kUtf8OfByte.forms[p[i]];
      std::memcpy(out + w, f.bytes, 3);
      w += f.size;
      ++i;
    }
    return {i, w, false};
  }
  const unsigned char* map = op == Utf8Op::kToLower ? _dialowermap : _diacasemap;
  while (i < n && w + 8 <= capacity) {
    // Eight ASCII bytes not followed by a mark: eight ASCII units.
    if (i + 9 <= n) {
      const Word word = Load8(p + i);
      if (((word & kHigh) | (p[i + 8] & 0x80U)) == 0) {
        const Word r = op == Utf8Op::kToLower          ? LowerAscii(word)
                       : op == Utf8Op::kUtf8ToMacRoman ? word
                                                       : UpperAscii(word);
        std::memcpy(out + w, &r, 8);
        i += 8;
        w += 8;
        continue;
      }
    }
    const Unit u = UnitAt(src, i);
    switch (op) {
      case Utf8Op::kToUpper:
      case Utf8Op::kToLower:
        w += FoldUnit(u, p + i, map, out + w);
        break;
      case Utf8Op::kSortKey:
        w += KeyOf(u, out + w);
        break;
      case Utf8Op::kUtf8ToMacRoman:
        if (!IsSet(u.rank)) return {i, w, true};
        out[w++] = static_cast<unsigned char>(u.byte);
        break;
      case Utf8Op::kMacRomanToUtf8:
        break;
    }
    i += u.size;
  }
  return {i, w, false};
}

}  // namespace internal
}  // namespace diacase

extern "C" {

int strdiacasecmp_utf8(const char* s1, const char* s2) {
  return diacase::CompareUnits(diacase::CStringSource{diacase::Bytes(s1)},
                               diacase::CStringSource{diacase::Bytes(s2)});
}

int strndiacasecmp_utf8(const char* s1, const char* s2, int n) {
  if (n <= 0) return 0;
  const auto limit = static_cast<std::size_t>(n);
  return diacase::CompareUnits(diacase::CountedSource{diacase::Bytes(s1), limit},
                               diacase::CountedSource{diacase::Bytes(s2), limit});
}

}  // extern "C"
