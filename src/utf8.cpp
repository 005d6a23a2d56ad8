// utf8.cpp -- UTF-8 text in Mac OS Roman order: the comparisons, the hash,
// folding, sort keys and the conversions of diacase::utf8.
//
// Everything is built on one decoder, Decode(), which reads the unit that
// starts at a position: a character of the set (standing for a byte), a
// character outside the set, or one invalid byte.  The decoder takes the text
// through a Source that says which positions exist, so the same code serves
// views (a length), C strings (a terminator) and counted C strings (both),
// and it never asks for a position past the end.

#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "diacase.hpp"
#include "mac_roman_unicode.h"

namespace diacase {
namespace {

using internal::ByteOfCodePoint;
using internal::PairByte;

// A view: positions below its size exist.
struct ViewSource {
  const unsigned char* p;
  std::size_t n;
  bool Has(std::size_t i) const { return i < n; }
};

// A NUL-terminated string: a position exists when its byte is not 0x00.
// The decoder asks for positions in order, so no byte past the terminator is
// read.
struct CStringSource {
  const unsigned char* p;
  bool Has(std::size_t i) const { return p[i] != 0; }
};

// At most n bytes of a string, fewer where a 0x00 comes first.
struct CountedSource {
  const unsigned char* p;
  std::size_t n;
  bool Has(std::size_t i) const { return i < n && p[i] != 0; }
};

enum class Kind : unsigned char { kSet, kOutside, kInvalid };

struct Unit {
  Kind kind;
  unsigned char byte;        // kSet: the byte it stands for; kInvalid: the byte itself
  bool pair;                 // kSet: an ASCII character followed by a combining mark
  std::uint32_t code_point;  // kOutside
  std::size_t size;          // bytes of text the unit takes
};

// A total order on units, as one number: set characters by folded byte, then
// other characters by code point, then invalid bytes by value.
inline std::uint32_t Rank(const Unit& u) {
  switch (u.kind) {
    case Kind::kSet:
      return _diacasemap[u.byte];
    case Kind::kOutside:
      return 0x100 + u.code_point;
    case Kind::kInvalid:
      break;
  }
  return 0x100 + 0x110000 + u.byte;
}

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 character at i, lead byte c0 >= 0x80, into
// *cp and returns its size, or returns 0 when c0 does not begin one.
template <class Source>
std::size_t DecodeMultibyte(const Source& s, std::size_t i, std::uint32_t* cp) {
  const unsigned char c0 = s.p[i];
  std::size_t size = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    size = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    size = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    size = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (!s.Has(i + 1)) return 0;
  const unsigned char c1 = s.p[i + 1];
  if (c1 < lo || c1 > hi) return 0;
  std::uint32_t v = c0 & (0xFFu >> (size + 1));
  v = (v << 6) | (c1 & 0x3Fu);
  for (std::size_t k = 2; k < size; ++k) {
    if (!s.Has(i + k) || !IsContinuation(s.p[i + k])) return 0;
    v = (v << 6) | (s.p[i + k] & 0x3Fu);
  }
  *cp = v;
  return size;
}

// The unit that starts at position i, which exists.
template <class Source>
Unit Decode(const Source& s, std::size_t i) {
  const unsigned char c0 = s.p[i];
  if (c0 < 0x80) {
    std::uint32_t mark = 0;
    if (s.Has(i + 1) && s.p[i + 1] >= 0xC2 && DecodeMultibyte(s, i + 1, &mark) == 2) {
      const int b = PairByte(c0, mark);
      if (b >= 0) return {Kind::kSet, static_cast<unsigned char>(b), true, 0, 3};
    }
    return {Kind::kSet, c0, false, 0, 1};
  }
  std::uint32_t cp = 0;
  const std::size_t size = DecodeMultibyte(s, i, &cp);
  if (size == 0) return {Kind::kInvalid, c0, false, 0, 1};
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return {Kind::kSet, static_cast<unsigned char>(b), false, 0, size};
  return {Kind::kOutside, 0, false, cp, size};
}

// The result when one text has ended and the other's next unit is u: the
// ended text sorts first, by the folded byte where u stands for one.
inline int EndedBefore(const Unit& u) {
  if (u.kind == Kind::kSet && _diacasemap[u.byte] != 0) return _diacasemap[u.byte];
  return 1;
}

template <class SourceA, class SourceB>
int CompareUnits(const SourceA& a, const SourceB& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    const bool more_a = a.Has(i);
    const bool more_b = b.Has(j);
    if (!more_a) return more_b ? -EndedBefore(Decode(b, j)) : 0;
    if (!more_b) return EndedBefore(Decode(a, i));
    const Unit ua = Decode(a, i);
    const Unit ub = Decode(b, j);
    const std::uint32_t ra = Rank(ua);
    const std::uint32_t rb = Rank(ub);
    if (ra != rb) {
      if (ua.kind == Kind::kSet && ub.kind == Kind::kSet) {
        return static_cast<int>(ra) - static_cast<int>(rb);
      }
      return ra < rb ? -1 : 1;
    }
    i += ua.size;
    j += ub.size;
  }
}

const unsigned char* Bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Appends the sort-key bytes of unit u to out; returns how many (at most 5).
inline std::size_t KeyOf(const Unit& u, unsigned char* out) {
  switch (u.kind) {
    case Kind::kSet: {
      const unsigned char f = _diacasemap[u.byte];
      out[0] = f;
      if (f != 0xFF) return 1;
      out[1] = 0x00;
      return 2;
    }
    case Kind::kOutside:
      out[0] = 0xFF;
      out[1] = 0x01;
      out[2] = static_cast<unsigned char>(u.code_point >> 16);
      out[3] = static_cast<unsigned char>(u.code_point >> 8);
      out[4] = static_cast<unsigned char>(u.code_point);
      return 5;
    case Kind::kInvalid:
      break;
  }
  out[0] = 0xFF;
  out[1] = 0x02;
  out[2] = u.byte;
  return 3;
}

// 64-bit mixing for the hash, over the sort-key bytes in words of eight.
constexpr std::uint64_t kHashSeed = 0x3C6EF372FE94F82BULL;
constexpr std::uint64_t kHashMul = 0x9E3779B97F4A7C15ULL;

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * kHashMul;
  return (h << 31) | (h >> 33);
}

inline std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// Folds unit u (of the set) at in through `map`, writing to out; returns the
// bytes written.  Units the map leaves alone are copied as they are.
inline std::size_t FoldUnit(const Unit& u, const unsigned char* in, const unsigned char* map,
                            unsigned char* out) {
  if (u.kind == Kind::kSet && map[u.byte] != u.byte) {
    if (u.pair) {
      // Only the letter changes; the mark is kept, so decomposed text stays
      // decomposed (e + U+0301 -> E + U+0301).
      out[0] = map[in[0]];
      out[1] = in[1];
      out[2] = in[2];
      return 3;
    }
    const internal::Utf8Form& f = internal::kUtf8OfByte.forms[map[u.byte]];
    std::memcpy(out, f.bytes, f.size);
    return f.size;
  }
  std::memcpy(out, in, u.size);
  return u.size;
}

}  // namespace

namespace utf8 {

int compare(std::string_view a, std::string_view b) noexcept {
  return CompareUnits(ViewSource{Bytes(a.data()), a.size()}, ViewSource{Bytes(b.data()), b.size()});
}

bool equal(std::string_view a, std::string_view b) noexcept { return compare(a, b) == 0; }

std::size_t hash::operator()(std::string_view s) const noexcept {
  const ViewSource src{Bytes(s.data()), s.size()};
  std::uint64_t h = kHashSeed;
  std::uint64_t word = 0;
  unsigned filled = 0;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = Decode(src, i);
    unsigned char key[5];
    const std::size_t n = KeyOf(u, key);
    for (std::size_t k = 0; k < n; ++k) {
      word |= static_cast<std::uint64_t>(key[k]) << (8 * filled);
      if (++filled == 8) {
        h = Mix(h, word);
        word = 0;
        filled = 0;
      }
    }
    total += n;
    i += u.size;
  }
  h = Mix(h, word);
  return static_cast<std::size_t>(Finish(h ^ total));
}

}  // namespace utf8

namespace internal {

Utf8Step utf8_step(Utf8Op op, std::string_view in, char* out_chars, std::size_t capacity) noexcept {
  const unsigned char* p = Bytes(in.data());
  unsigned char* out = reinterpret_cast<unsigned char*>(out_chars);
  const ViewSource src{p, in.size()};
  std::size_t i = 0;
  std::size_t w = 0;
  // Every unit writes at most 5 bytes.
  while (i < in.size() && w + 5 <= capacity) {
    if (op == Utf8Op::kMacRomanToUtf8) {
      const Utf8Form& f = kUtf8OfByte.forms[p[i]];
      std::memcpy(out + w, f.bytes, f.size);
      w += f.size;
      ++i;
      continue;
    }
    const Unit u = Decode(src, i);
    switch (op) {
      case Utf8Op::kToUpper:
        w += FoldUnit(u, p + i, _diacasemap, out + w);
        break;
      case Utf8Op::kToLower:
        w += FoldUnit(u, p + i, _dialowermap, out + w);
        break;
      case Utf8Op::kSortKey:
        w += KeyOf(u, out + w);
        break;
      case Utf8Op::kUtf8ToMacRoman:
        if (u.kind != Kind::kSet) return {i, w, true};
        out[w++] = u.byte;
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
