// utf8_collation.h -- the comparison behind the DIACASE collation: the
// order of diacase::utf8::compare(), to the value, with the units names are
// mostly made of settled in the collation's own loop.
//
// SQLite calls a collation once for every comparison of a sort or an index
// search, on short texts that mostly differ within their first few bytes,
// so what counts is the work of one call and its mispredicted branches.
// The loop finds the first byte where the texts differ with a-z folded to
// A-Z, eight bytes at a time (one byte at a time below eight).  Before that
// byte both texts hold the same units, but for the unit it falls in, which
// starts there or, at a trail byte, at the lead before it.
//
// That unit, in each text, decides when it is plain: an ASCII byte that no
// combining mark follows (its byte folded through _diacasemap), or a
// two-byte character of U+0080-U+00FF (a rank from a table made from the
// library's own conversion).  Two plain units of one rank and size (the two
// cases of a Latin-1 letter) are gone past, and the loop goes on.  Any other
// unit, and a text that ends before a unit that is not plain, hands the
// texts to diacase::utf8::compare().
//
// Reads only the bytes it is given.
#ifndef DIACASE_SQLITE_UTF8_COLLATION_H
#define DIACASE_SQLITE_UTF8_COLLATION_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "diacase.h"
#include "diacase.hpp"

namespace diacase_sqlite {

// Rank of a character outside the set: above every folded byte.
constexpr std::uint16_t kOutsideRank = 0x100;

// What the collation's loop looks up, made once by MakeCollationTables().
struct CollationTables {
  // The ranks diacase::utf8::compare() gives the plain units: rank[c] for
  // an ASCII byte c, rank[0x80 + ((lead & 1) << 6 | (trail & 0x3F))] for
  // the two bytes of a character of U+0080-U+00FF.  A character of the set
  // (standing for a Mac OS Roman byte) by its byte folded through
  // _diacasemap, any other after all of those, by code point (kOutsideRank
  // + code point).
  std::uint16_t rank[256];
  // Bytes folded as SQLite's NOCASE folds them, a-z to A-Z.
  unsigned char fold[256];
};

// Returns the tables, as diacase_utf8_to_mac_roman() and _diacasemap give
// them.
inline CollationTables MakeCollationTables() noexcept {
  CollationTables t{};
  for (unsigned c = 0; c < 0x80; ++c) t.rank[c] = _diacasemap[c];
  for (unsigned cp = 0x80; cp < 0x100; ++cp) {
    const char utf8[2] = {static_cast<char>(0xC0U | (cp >> 6)),
                          static_cast<char>(0x80U | (cp & 0x3FU))};
    char byte = 0;
    const std::size_t n = diacase_utf8_to_mac_roman(&byte, 1, utf8, 2, nullptr);
    t.rank[cp] = n == 1 ? _diacasemap[static_cast<unsigned char>(byte)]
                        : static_cast<std::uint16_t>(kOutsideRank + cp);
  }
  for (unsigned c = 0; c < 256; ++c) {
    t.fold[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  }
  return t;
}

namespace detail {

using Word = std::uint64_t;
constexpr Word kOnes = 0x0101010101010101ULL;
constexpr Word kHigh = 0x8080808080808080ULL;
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline Word Load8(const unsigned char* p) noexcept {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The offset in memory of the first nonzero byte of d (d != 0).
inline std::size_t FirstByte(Word d) noexcept {
  return static_cast<std::size_t>(kLittleEndian ? __builtin_ctzll(d) : __builtin_clzll(d)) / 8;
}

// Eight bytes with a-z made capitals and every other byte as it is.
inline Word FoldAscii(Word w) noexcept {
  const Word w7 = w & ~kHigh;
  const Word ge_a = w7 + kOnes * (0x80U - 'a');
  const Word gt_z = w7 + kOnes * (0x80U - 'z' - 1U);
  return w - ((ge_a & ~gt_z & ~w & kHigh) >> 2);
}

// FoldAscii(Load8(a)) ^ FoldAscii(Load8(b)): where eight bytes of two texts
// differ with a-z folded.  With SSE2 both words are folded in one register.
inline Word FoldedDifference(const unsigned char* a, const unsigned char* b) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
  // a-z, as signed bytes: bytes from 0x80 are negative and stay.
  const __m128i small = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                      _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), v));
  const __m128i folded = _mm_sub_epi8(v, _mm_and_si128(small, _mm_set1_epi8(0x20)));
  const __m128i d = _mm_xor_si128(folded, _mm_unpackhi_epi64(folded, folded));
  return static_cast<Word>(_mm_cvtsi128_si64(d));
#else
  return FoldAscii(Load8(a)) ^ FoldAscii(Load8(b));
#endif
}

// True when no combining mark that may join the ASCII byte before it starts
// at p[k] of n bytes: the marks that do are U+0300-U+0341 (CC 80..CD 81),
// and any CC or CD byte counts.
inline bool NoMarkAt(const unsigned char* p, std::size_t n, std::size_t k) noexcept {
  return k >= n || (p[k] & 0xFEU) != 0xCCU;
}

// The rank of a plain unit at p[i] (i < n) and its size in *size, or -1
// when the unit is not plain.  Names mix ASCII and Latin-1 letters, so
// which of the two it is takes no branch.
inline int PlainRank(const CollationTables& t, const unsigned char* p, std::size_t n, std::size_t i,
                     std::size_t* size) noexcept {
  const unsigned c = p[i];
  const unsigned next = i + 1 < n ? p[i + 1] : 0;
  const unsigned ascii = c < 0x80 ? 1U : 0U;
  const unsigned plain_ascii = ascii & ((next & 0xFEU) != 0xCCU ? 1U : 0U);
  const unsigned plain_latin =
      ((c & 0xFEU) == 0xC2U ? 1U : 0U) & ((next & 0xC0U) == 0x80U ? 1U : 0U);
  if ((plain_ascii | plain_latin) == 0) return -1;
  *size = 2 - ascii;
  return t.rank[ascii != 0 ? c : 0x80U | (c & 1U) << 6 | (next & 0x3FU)];
}

inline int RankDifference(int ra, int rb) noexcept {
  if (ra < kOutsideRank && rb < kOutsideRank) return ra - rb;
  return ra < rb ? -1 : 1;
}

// The result when a text of n bytes has ended and the other, p of m bytes,
// goes on, its first n bytes agreeing folded: the ended text sorts first, by
// the folded byte of the next unit if that is a character of the set (1 for
// U+0000 and for other units), negated when the text that goes on is the
// second.  0 when the next unit is not plain, or may belong with the last
// byte of the ended text (a lead byte there).
inline int Ended(const CollationTables& t, const unsigned char* p, std::size_t m, std::size_t n,
                 bool first_goes_on) noexcept {
  if (p[n] >= 0x80 && n > 0 && p[n - 1] >= 0xC0) return 0;
  std::size_t size = 0;
  const int r = PlainRank(t, p, m, n, &size);
  if (r < 0) return 0;
  const int byte = r < kOutsideRank && r != 0 ? r : 1;
  return first_goes_on ? byte : -byte;
}

// What the steps below return when a unit that is not plain takes part:
// never a result of compare(), which lies in -255..255.
constexpr int kNotPlain = INT_MIN;
// What Settle() returns when the texts go on.
constexpr int kGoOn = INT_MIN + 1;

// Settles the units at i, where the texts first differ folded (i below the
// length of both): returns compare()'s result, or kNotPlain, or kGoOn with
// the end of the two units in *next when they are one unit in two
// spellings (the two cases of a Latin-1 letter).
__attribute__((always_inline)) inline int Settle(const CollationTables& t, const unsigned char* a,
                                                 std::size_t na, const unsigned char* b,
                                                 std::size_t nb, std::size_t i,
                                                 std::size_t* next) noexcept {
  // Two ASCII bytes that no mark follows: the common end.
  const unsigned ca = a[i];
  const unsigned cb = b[i];
  if ((ca | cb) < 0x80) {
    if (!NoMarkAt(a, na, i + 1) || !NoMarkAt(b, nb, i + 1)) return kNotPlain;
    return _diacasemap[ca] - _diacasemap[cb];
  }
  // The unit that differs starts at i, or at the lead before a trail.
  const std::size_t q = i - ((i > 0 ? 1U : 0U) & ((ca & 0xC0U) == 0x80U ? 1U : 0U));
  std::size_t sa = 0;
  std::size_t sb = 0;
  const int ra = PlainRank(t, a, na, q, &sa);
  const int rb = PlainRank(t, b, nb, q, &sb);
  if ((ra | rb) < 0) return kNotPlain;
  if (ra != rb) return RankDifference(ra, rb);
  // (At a continuation byte after ASCII there is no progress: the
  // decoder's turn.)
  if (sa != sb || q + sa <= i) return kNotPlain;
  *next = q + sa;
  return kGoOn;
}

// compare() of a and b, which agree folded before i, when it rests on plain
// units only, else kNotPlain.  kWords when both are at least 8 bytes long.
template <bool kWords>
__attribute__((always_inline)) inline int ComparePlain(const CollationTables& t,
                                                       const unsigned char* a, std::size_t na,
                                                       const unsigned char* b, std::size_t nb,
                                                       std::size_t i) noexcept {
  const std::size_t n = na < nb ? na : nb;
  for (;;) {
    // The next folded difference.
    if constexpr (kWords) {
      // Eight bytes at a time: from i, or the last eight with the bytes
      // below i masked off.
      std::size_t at = i;
      Word d = 0;
      while (d == 0 && i < n) {
        at = i + 8 <= n ? i : n - 8;
        d = FoldedDifference(a + at, b + at);
        if (at < i) d &= kLittleEndian ? ~Word{0} << 8 * (i - at) : ~Word{0} >> 8 * (i - at);
        if (d == 0) i = at + 8;
      }
      if (d == 0) break;
      i = at + FirstByte(d);
    } else {
      while (i < n && t.fold[a[i]] == t.fold[b[i]]) ++i;
      if (i == n) break;
    }
    const int result = Settle(t, a, na, b, nb, i, &i);
    if (result != kGoOn) return result;
  }
  if (na == nb) return 0;
  const int ended = na > nb ? Ended(t, a, na, n, true) : Ended(t, b, nb, n, false);
  return ended != 0 ? ended : kNotPlain;
}

inline int CompareWhole(const unsigned char* a, std::size_t na, const unsigned char* b,
                        std::size_t nb) noexcept {
  return diacase::utf8::compare(std::string_view(reinterpret_cast<const char*>(a), na),
                                std::string_view(reinterpret_cast<const char*>(b), nb));
}

// compare() of a and b, which agree folded before i: ComparePlain(), then
// the library.
template <bool kWords>
__attribute__((noinline)) int CompareFrom(const CollationTables& t, const unsigned char* a,
                                          std::size_t na, const unsigned char* b, std::size_t nb,
                                          std::size_t i) noexcept {
  const int result = ComparePlain<kWords>(t, a, na, b, nb, i);
  return result != kNotPlain ? result : CompareWhole(a, na, b, nb);
}

}  // namespace detail

// Returns diacase::utf8::compare() of the na bytes at a and the nb bytes at
// b (either may be a null pointer when its count is 0), to the value.  `t`
// is MakeCollationTables().
//
// Inline, and kept to the case most calls end in: the first eight bytes
// differ, folded, at units that settle the order.
inline int CompareUtf8(const CollationTables& t, const unsigned char* a, std::size_t na,
                       const unsigned char* b, std::size_t nb) noexcept {
  using detail::Word;
  if (na < 8 || nb < 8) return detail::CompareFrom<false>(t, a, na, b, nb, 0);
  const Word d = detail::FoldedDifference(a, b);
  if (d == 0) return detail::CompareFrom<true>(t, a, na, b, nb, 8);
  std::size_t next = 0;
  const int result = detail::Settle(t, a, na, b, nb, detail::FirstByte(d), &next);
  if (result == detail::kGoOn) return detail::CompareFrom<true>(t, a, na, b, nb, next);
  return result != detail::kNotPlain ? result : detail::CompareWhole(a, na, b, nb);
}

}  // namespace diacase_sqlite

#endif  // DIACASE_SQLITE_UTF8_COLLATION_H
