// utf8_strings.cpp -- the strings the library builds from UTF-8 text and
// into it: case folding, sort keys and the conversions to and from Mac OS
// Roman, written into the caller's buffer; and diacase_utf8_char(), the
// decoder of one character.
//
// Every builder follows snprintf: it writes the first min(cap, length)
// bytes of its result, never a byte past `cap`, and returns the length of
// the whole result.  Each runs in three phases: while at least eight bytes
// of room are left, units are written straight into the buffer (eight ASCII
// bytes at a time where they are eight units); near `cap`, each unit is
// written to a scratch buffer and the part that fits is copied; past `cap`,
// the rest of the text is only measured.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "kernels/portable.h"
#include "mac_roman_unicode.h"
#include "utf8_units.h"

namespace diacase {
namespace {

using namespace internal::utf8_units;  // NOLINT(google-build-using-namespace)
using internal::Bytes;

// The room the direct phase needs: a word of ASCII, or the longest unit.
constexpr std::size_t kDirectRoom = 8;

// Eight ASCII bytes at p[i] that are eight units (no combining mark follows
// the last), in *word.
inline bool AsciiWordAt(const unsigned char* p, std::size_t i, std::size_t n, Word* word) {
  if (i + 9 > n) return false;
  *word = Load8(p + i);
  return ((*word & kHigh) | (p[i + 8] & 0x80U)) == 0;
}

// Writes the bytes of `unit` to out through Op, then copies the part that
// fits below `cap`; returns the bytes of the unit's whole output.
template <class Op>
inline std::size_t WriteNearCap(const Op& op, const Unit& u, const unsigned char* in,
                                unsigned char* dst, std::size_t w, std::size_t cap) {
  unsigned char scratch[kDirectRoom];
  const std::size_t k = op.Write(u, in, scratch);
  if (w < cap) std::memcpy(dst + w, scratch, std::min(k, cap - w));
  return k;
}

// Runs Op over the units of p[0..n): the loop every builder but the Mac OS
// Roman one shares.  Op gives Ascii(word) for eight ASCII units, Write(unit,
// in, out) for one unit (at most kDirectRoom bytes) and Size(unit).
template <class Op>
std::size_t BuildUnits(const Op& op, char* dst_chars, std::size_t cap, const char* src,
                       std::size_t n) {
  const unsigned char* p = Bytes(src);
  unsigned char* dst = Bytes(dst_chars);
  const ViewSource s{p, n};
  std::size_t i = 0;
  std::size_t w = 0;
  Word word = 0;
  while (i < n && w + kDirectRoom <= cap) {
    if (AsciiWordAt(p, i, n, &word)) {
      const Word r = op.Ascii(word);
      std::memcpy(dst + w, &r, 8);
      i += 8;
      w += 8;
      continue;
    }
    const Unit u = UnitAt(s, i);
    w += op.Write(u, p + i, dst + w);
    i += u.size;
  }
  while (i < n && w < cap) {
    const Unit u = UnitAt(s, i);
    w += WriteNearCap(op, u, p + i, dst, w, cap);
    i += u.size;
  }
  while (i < n) {
    if (AsciiWordAt(p, i, n, &word)) {
      i += 8;
      w += 8;
      continue;
    }
    const Unit u = UnitAt(s, i);
    w += op.Size(u);
    i += u.size;
  }
  return w;
}

// Folding to capitals (kUpper) or to small letters.  A unit of the set
// that the map changes is written as the UTF-8 form of its new byte; of a
// letter and combining mark only the letter changes, so decomposed text
// stays decomposed (e + U+0301 -> E + U+0301).  Every other unit is copied
// as it is.
template <bool kUpper>
struct FoldOp {
  static constexpr const unsigned char* kMap = kUpper ? _diacasemap : _dialowermap;

  [[nodiscard]] static Word Ascii(Word w) { return kUpper ? UpperAscii(w) : LowerAscii(w); }

  [[nodiscard]] static bool Changes(const Unit& u) {
    return IsSet(u.rank) && kMap[u.byte] != u.byte;
  }

  static std::size_t Write(const Unit& u, const unsigned char* in, unsigned char* out) {
    if (Changes(u)) {
      if (u.pair != 0) {
        out[0] = kMap[in[0]];
        out[1] = in[1];
        out[2] = in[2];
        return 3;
      }
      const internal::Utf8Form& f = internal::kUtf8OfByte.forms[kMap[u.byte]];
      std::memcpy(out, f.bytes, 3);
      return f.size;
    }
    std::memcpy(out, in, u.size);
    return u.size;
  }

  [[nodiscard]] static std::size_t Size(const Unit& u) {
    if (Changes(u) && u.pair == 0) return internal::kUtf8OfByte.forms[kMap[u.byte]].size;
    return u.size;
  }
};

// The sort key: the bytes of KeyOf() for each unit.
struct SortKeyOp {
  [[nodiscard]] static Word Ascii(Word w) { return UpperAscii(w); }
  static std::size_t Write(const Unit& u, const unsigned char* /*in*/, unsigned char* out) {
    return KeyOf(u, out);
  }
  [[nodiscard]] static std::size_t Size(const Unit& u) {
    if (IsSet(u.rank)) return u.rank == 0xFF ? 2 : 1;
    return u.rank >= kInvalidBase ? 3 : 5;
  }
};

// diacase_utf8_char() for a lead byte >= 0xE0: a character of 3 or 4
// bytes, or -1 and length 1.
DIACASE_NOINLINE std::int32_t LongChar(const unsigned char* p, std::size_t n, std::size_t* length) {
  std::uint32_t cp = 0;
  const std::uint32_t size = DecodeLong(ViewSource{p, n}, 0, &cp);
  if (length != nullptr) *length = size != 0 ? size : 1;
  return size != 0 ? static_cast<std::int32_t>(cp) : -1;
}

}  // namespace
}  // namespace diacase

extern "C" {

std::size_t diacase_utf8_upper(char* dst, std::size_t cap, const char* src,
                               std::size_t n) noexcept {
  return diacase::BuildUnits(diacase::FoldOp<true>{}, dst, cap, src, n);
}

std::size_t diacase_utf8_lower(char* dst, std::size_t cap, const char* src,
                               std::size_t n) noexcept {
  return diacase::BuildUnits(diacase::FoldOp<false>{}, dst, cap, src, n);
}

std::size_t diacase_utf8_sort_key(char* dst, std::size_t cap, const char* src,
                                  std::size_t n) noexcept {
  return diacase::BuildUnits(diacase::SortKeyOp{}, dst, cap, src, n);
}

// Each byte by Apple's table, eight ASCII bytes at a time.
std::size_t diacase_mac_roman_to_utf8(char* dst_chars, std::size_t cap, const char* src,
                                      std::size_t n) noexcept {
  using diacase::internal::kUtf8OfByte;
  using diacase::internal::Utf8Form;
  using namespace diacase::internal::utf8_units;  // NOLINT(google-build-using-namespace)
  const unsigned char* p = diacase::Bytes(src);
  unsigned char* dst = diacase::Bytes(dst_chars);
  std::size_t i = 0;
  std::size_t w = 0;
  while (i < n && w + diacase::kDirectRoom <= cap) {
    if (i + 8 <= n) {
      const Word word = Load8(p + i);
      if ((word & kHigh) == 0) {
        std::memcpy(dst + w, &word, 8);
        i += 8;
        w += 8;
        continue;
      }
    }
    const Utf8Form& f = kUtf8OfByte.forms[p[i]];
    std::memcpy(dst + w, f.bytes, 3);
    w += f.size;
    ++i;
  }
  for (; i < n && w < cap; ++i) {
    const Utf8Form& f = kUtf8OfByte.forms[p[i]];
    std::memcpy(dst + w, f.bytes, std::min<std::size_t>(f.size, cap - w));
    w += f.size;
  }
  while (i < n) {
    if (i + 8 <= n && (Load8(p + i) & kHigh) == 0) {
      i += 8;
      w += 8;
      continue;
    }
    w += kUtf8OfByte.forms[p[i]].size;
    ++i;
  }
  return w;
}

// One byte per unit of the set; stops at the first unit outside it.
std::size_t diacase_utf8_to_mac_roman(char* dst_chars, std::size_t cap, const char* src,
                                      std::size_t n, std::size_t* error_offset) noexcept {
  using namespace diacase::internal::utf8_units;  // NOLINT(google-build-using-namespace)
  const unsigned char* p = diacase::Bytes(src);
  unsigned char* dst = diacase::Bytes(dst_chars);
  const ViewSource s{p, n};
  std::size_t i = 0;
  std::size_t w = 0;
  Word word = 0;
  while (i < n) {
    if (diacase::AsciiWordAt(p, i, n, &word)) {
      if (w + 8 <= cap) {
        std::memcpy(dst + w, &word, 8);
      } else if (w < cap) {
        std::memcpy(dst + w, p + i, cap - w);
      }
      i += 8;
      w += 8;
      continue;
    }
    const Unit u = UnitAt(s, i);
    if (!IsSet(u.rank)) {
      if (error_offset != nullptr) *error_offset = i;
      return static_cast<std::size_t>(-1);
    }
    if (w < cap) dst[w] = static_cast<unsigned char>(u.byte);
    ++w;
    i += u.size;
  }
  return w;
}

// The character alone, without the pairing of a letter with its mark: the
// decoder's steps for one well-formed character.  ASCII and the two-byte
// forms (most of what validation meets) are settled here without a stack
// frame; the longer forms go to the decoder's own DecodeLong().
std::int32_t diacase_utf8_char(const char* s, std::size_t n, std::size_t* length) noexcept {
  using namespace diacase::internal::utf8_units;  // NOLINT(google-build-using-namespace)
  const unsigned char* p = diacase::Bytes(s);
  std::size_t size = 1;
  std::int32_t cp = -1;
  if (n == 0) {
    size = 0;
  } else if (p[0] < 0x80) {
    cp = p[0];
  } else if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    if (n > 1 && IsContinuation(p[1])) {
      cp = static_cast<std::int32_t>((p[0] & 0x1FU) << 6 | (p[1] & 0x3FU));
      size = 2;
    }
  } else if (p[0] >= 0xE0) {
    return diacase::LongChar(p, n, length);
  }
  if (length != nullptr) *length = size;
  return cp;
}

}  // extern "C"
