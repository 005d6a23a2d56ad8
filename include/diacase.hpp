// diacase.hpp -- the C++ interface to diacase: case-insensitive comparison,
// hashing and folding of Mac OS Roman text held in std::string_view.
//
// Every function here folds bytes exactly as the C interface in diacase.h
// does: each byte, taken unsigned, is mapped through _diacasemap to its
// capital, so a letter and its capital are equal (é = É) while accents count
// (é != e).  Unlike the C functions, these take views with a length: a 0x00
// byte inside a view is an ordinary byte, and nothing outside a view is ever
// read.
//
// The function objects `less`, `equal_to` and `hash` make case-insensitive
// containers:
//
//   std::map<std::string, int, diacase::less> ages;
//   ages["\x83mile"] = 41;              // "Émile"
//   ages.find(std::string_view("\x8Emile"));  // finds it by "émile"
//
//   std::unordered_set<std::string, diacase::hash, diacase::equal_to> seen;
//
// All functions are thread-safe and keep no state.
#ifndef DIACASE_HPP
#define DIACASE_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diacase.h"

namespace diacase {

// Returns byte `c` folded to its capital (_diacasemap[c]).
[[nodiscard]] inline unsigned char upper(unsigned char c) noexcept { return _diacasemap[c]; }

// Returns byte `c` folded to its small letter (_dialowermap[c]).
[[nodiscard]] inline unsigned char lower(unsigned char c) noexcept { return _dialowermap[c]; }

// Compares `a` and `b` after folding, as a three-way result: negative, zero
// or positive as `a` sorts before, equal to or after `b`.
//
// Let m be the shorter length.  At the first position i < m whose folded
// bytes differ, returns upper(a[i]) - upper(b[i]), in -255..255.  When the
// first m bytes are equal after folding: equal lengths return 0; otherwise the
// shorter view sorts first and the result is upper() of the longer view's
// byte at position m, negated when `a` is the shorter, or -1/+1 when that
// byte is 0x00.
//
// So the order is the lexicographic order of the folded bytes, with the end
// of a view before every byte (a strict weak order, as containers need), and
// for views that hold no 0x00 byte the result is exactly strdiacasecmp()'s.
[[nodiscard]] DIACASE_API int compare(std::string_view a, std::string_view b) noexcept;

// Returns true when `a` and `b` have the same length and the same bytes after
// folding.  Views of different lengths are unequal at once.
[[nodiscard]] DIACASE_API bool equal(std::string_view a, std::string_view b) noexcept;

// Returns true when `s` begins with `prefix` after folding.  Every view
// begins with the empty view.
[[nodiscard]] DIACASE_API bool starts_with(std::string_view s, std::string_view prefix) noexcept;

// Returns true when `s` ends with `suffix` after folding.  Every view ends
// with the empty view.
[[nodiscard]] DIACASE_API bool ends_with(std::string_view s, std::string_view suffix) noexcept;

// What find() returns when there is no match: std::string_view::npos.
inline constexpr std::size_t npos = std::string_view::npos;

// Returns the offset of the first match of `needle` in `haystack` that
// starts at or after `pos`, comparing bytes after folding, or npos when there
// is none.  As std::string_view::find(): an empty needle is found at `pos`
// when pos <= haystack.size().  Linear in the sizes whatever the contents.
[[nodiscard]] DIACASE_API std::size_t find(std::string_view haystack, std::string_view needle,
                                           std::size_t pos = 0) noexcept;

// Returns true when `needle` occurs in `haystack` after folding.  Every view
// contains the empty view.
[[nodiscard]] inline bool contains(std::string_view haystack, std::string_view needle) noexcept {
  return find(haystack, needle) != npos;
}

// Returns a copy of `s` with every byte folded to its capital (upper() of
// each byte), of the same length: diacase_upper(), on the vector kernels.
[[nodiscard]] inline std::string to_upper(std::string_view s) {
  std::string out(s.size(), '\0');
  diacase_upper(out.data(), s.data(), s.size());
  return out;
}

// Returns a copy of `s` with every byte folded to its small letter (lower()
// of each byte), of the same length: diacase_lower().
[[nodiscard]] inline std::string to_lower(std::string_view s) {
  std::string out(s.size(), '\0');
  diacase_lower(out.data(), s.data(), s.size());
  return out;
}

// Orders strings by compare(): a comparator for std::map and std::set.
// Transparent, so a map keyed by std::string can be searched with a
// std::string_view or a const char* without building a string.
struct less {
  using is_transparent = void;
  [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const noexcept {
    return compare(a, b) < 0;
  }
};

// Equality by equal(): the key-equality predicate of unordered containers.
struct equal_to {
  using is_transparent = void;
  [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const noexcept {
    return equal(a, b);
  }
};

// Hashes the folded bytes of a view, so views that are equal() always hash
// alike: diacase_hash() of the view, truncated to std::size_t.
//
// hash{} (seed 0) gives values that are fixed for major version 2 on every
// CPU.  For keys that come from outside -- network clients, web forms,
// imported files -- give the container a hash with a random seed, so that
// nobody can pick keys that collide:
//
//   std::random_device entropy;
//   const std::uint64_t seed = std::uint64_t{entropy()} << 32 | entropy();
//   std::unordered_set<std::string, diacase::hash, diacase::equal_to> names(
//       0, diacase::hash{seed});
struct hash {
  using is_transparent = void;
  // Seed 0.
  constexpr hash() noexcept = default;
  // The hash function that `seed` selects.
  constexpr explicit hash(std::uint64_t seed) noexcept : seed_(seed) {}
  [[nodiscard]] std::size_t operator()(std::string_view s) const noexcept {
    return static_cast<std::size_t>(diacase_hash(s.data(), s.size(), seed_));
  }

 private:
  std::uint64_t seed_ = 0;
};

}  // namespace diacase

// ---------------------------------------------------------------------------
// UTF-8 text in Mac OS Roman order
//
// diacase::utf8 compares, hashes and folds UTF-8 text so that it keeps the
// order and equality that the Mac OS Roman functions above give the same
// names held as Mac OS Roman bytes.  Text is read as a sequence of units:
//
//   1. Characters of the set, each standing for one Mac OS Roman byte: ASCII,
//      the 128 characters of Apple's table for 0x80-0xFF, every code point
//      whose NFC is one of those (U+2126 OHM SIGN for Ω, U+212B ANGSTROM SIGN
//      for Å, U+212A KELVIN SIGN for K, ...), an ASCII character followed by
//      one combining mark when the two compose to one of those (e + U+0301
//      for é, A + U+030A for Å, = + U+0338 for ≠; a second mark is a unit of
//      its own), and U+0394 for ∆ 0xC6 and U+E01E for 0xF0, which glibc's
//      iconv writes for those bytes.
//   2. Every other well-formed character (ł, 国, U+0301 on its own, ...).
//   3. Each byte that does not begin a well-formed UTF-8 character (overlong
//      forms, surrogates, code points above U+10FFFF, characters cut short).
//
// Characters of the set compare by their byte folded through _diacasemap, so
// é = É = e + U+0301 and é != e; after all of them come the other characters,
// by code point and never folded; after those, invalid bytes, by value.
// Texts compare unit by unit, and a text that ends first sorts first.  For
// text made only of characters of the set this is exactly the order of
// diacase::compare() on its Mac OS Roman bytes.
//
//   diacase::utf8::equal("Zo\u00E9", "ZO\u00C9")          // true
//   diacase::utf8::equal("Zoe\u0301", "ZO\u00C9")         // true: decomposed é
//   std::set<std::string, diacase::utf8::less> names;
//   std::string key = diacase::utf8::sort_key(name);      // for a database
//
// Nothing here reads outside the views it is given.  All functions are
// thread-safe and keep no state.

namespace diacase {

namespace detail {

// The result of one of the C builders of diacase.h (diacase_utf8_upper and
// the like) as a string: built into room for `guess` bytes, and built again
// with the exact room when the result turns out longer.
template <std::size_t (*kBuild)(char*, std::size_t, const char*, std::size_t)>
inline std::string build_string(std::string_view in, std::size_t guess) {
  std::string out(guess, '\0');
  const std::size_t length = kBuild(out.data(), guess, in.data(), in.size());
  out.resize(length);
  if (length > guess) kBuild(out.data(), length, in.data(), in.size());
  return out;
}

}  // namespace detail

namespace utf8 {

// Compares UTF-8 texts `a` and `b` unit by unit, as a three-way result:
// negative, zero or positive as `a` sorts before, equal to or after `b`.
//
// At the first differing units, when both are characters of the set returns
// the difference of their folded bytes (in -255..255); when `a` ends first
// and b's next unit is a character of the set, returns minus its folded byte
// (-1 for U+0000), and the reverse when `b` ends first; otherwise returns -1
// or 1.  So for text made only of characters of the set the result is exactly
// diacase::compare()'s on the Mac OS Roman bytes.
DIACASE_API int compare(std::string_view a, std::string_view b) noexcept;

// Returns true when `a` and `b` are the same units: compare(a, b) == 0.
DIACASE_API bool equal(std::string_view a, std::string_view b) noexcept;

// Where a match of find_match() lies in the haystack: the bytes
// [offset, offset + length).  offset is npos when there is no match.
struct match {
  std::size_t offset;
  std::size_t length;
};

// Finds the first run of units of `haystack`, starting at a unit boundary at
// or after byte `pos`, that equals `needle` unit for unit (equal() of the
// two).  A match starts and ends on unit boundaries of `haystack`, so "e" is
// not found in e + U+0301 (é), while "é" finds e + U+0301 and the other way
// round; the match may so differ from `needle` in length.  An empty needle
// is found, with length 0, at the first unit boundary at or after `pos`
// (npos when pos > haystack.size()).
[[nodiscard]] DIACASE_API match find_match(std::string_view haystack, std::string_view needle,
                                           std::size_t pos = 0) noexcept;

// Returns the offset of find_match(haystack, needle, pos), or npos.
[[nodiscard]] inline std::size_t find(std::string_view haystack, std::string_view needle,
                                      std::size_t pos = 0) noexcept {
  return find_match(haystack, needle, pos).offset;
}

// Returns true when `needle` occurs in `haystack` unit for unit.
[[nodiscard]] inline bool contains(std::string_view haystack, std::string_view needle) noexcept {
  return find(haystack, needle) != npos;
}

// Returns `s` with every character of the set that has a capital rewritten as
// that capital, in Apple's UTF-8 form (ÿ to Ÿ U+0178, ∂ to ∆ U+2206).  Of a
// letter and combining mark only the letter is rewritten (e + U+0301 becomes
// E + U+0301: decomposed text stays decomposed).  Every other unit, invalid
// bytes included, is copied as it is, so valid UTF-8 stays valid.  The string
// form of diacase_utf8_upper().
inline std::string to_upper(std::string_view s) {
  return detail::build_string<diacase_utf8_upper>(s, s.size());
}

// Returns `s` with every character of the set that has a small letter
// rewritten as it, as to_upper() does for capitals (U+212A KELVIN SIGN to k,
// U+0394 to ∂ U+2202): the string form of diacase_utf8_lower().
inline std::string to_lower(std::string_view s) {
  return detail::build_string<diacase_utf8_lower>(s, s.size());
}

// Returns a byte string whose plain byte order (as std::string and memcmp
// order) is compare()'s order, and which is equal for two texts exactly when
// they are equal(): a key for engines that sort binary strings.
//
// Unit by unit: a character of the set whose folded byte b is below 0xFF
// gives the byte b; folded 0xFF (ˇ) gives FF 00; a character outside the set
// gives FF 01 and its code point in three bytes, big-endian; an invalid byte v
// gives FF 02 v.  So for text of the set without ˇ the key is
// diacase::to_upper() of its Mac OS Roman bytes, and for Mac OS Roman bytes
// the key to use is diacase::to_upper() itself.  The string form of
// diacase_utf8_sort_key().
inline std::string sort_key(std::string_view s) {
  return detail::build_string<diacase_utf8_sort_key>(s, s.size());
}

// Orders strings by compare(): a transparent comparator for std::map and
// std::set.
struct less {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return compare(a, b) < 0;
  }
};

// Equality by equal(): a transparent key-equality predicate for unordered
// containers.
struct equal_to {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return equal(a, b); }
};

// Hashes the units of a text (the bytes of its sort_key(), without building
// it), so texts that are equal() always hash alike: diacase_utf8_hash() of
// the view, truncated to std::size_t.  Seeds as for diacase::hash: seed 0
// (hash{}) gives values fixed for major version 2; a random seed is for
// keys from outside.
struct hash {
  using is_transparent = void;
  // Seed 0.
  constexpr hash() noexcept = default;
  // The hash function that `seed` selects.
  constexpr explicit hash(std::uint64_t seed) noexcept : seed_(seed) {}
  std::size_t operator()(std::string_view s) const noexcept {
    return static_cast<std::size_t>(diacase_utf8_hash(s.data(), s.size(), seed_));
  }

 private:
  std::uint64_t seed_ = 0;
};

}  // namespace utf8

// Returns Mac OS Roman `bytes` as UTF-8 by Apple's table (0xC6 is U+2206 ∆,
// 0xF0 is U+F8FF); every byte maps, 0x00 included: the string form of
// diacase_mac_roman_to_utf8().
inline std::string mac_roman_to_utf8(std::string_view bytes) {
  // Room for two bytes a character: the upper half is mostly two bytes of
  // UTF-8, and only text made mostly of signs such as ™ or ≤ needs the
  // second call.
  return detail::build_string<diacase_mac_roman_to_utf8>(bytes, 2 * bytes.size());
}

// Returns UTF-8 `text` as Mac OS Roman bytes: each unit that is a character
// of the set (see diacase::utf8 above; e + U+0301 and U+00E9 both give 0x8E)
// becomes its byte.  Returns std::nullopt when a unit is outside the set or
// an invalid byte, and then stores the offset of that unit's first byte in
// *error_offset unless `error_offset` is null.  The string form of
// diacase_utf8_to_mac_roman().
inline std::optional<std::string> utf8_to_mac_roman(std::string_view text,
                                                    std::size_t* error_offset = nullptr) {
  // The bytes are never more than the text.
  std::string out(text.size(), '\0');
  const std::size_t length =
      diacase_utf8_to_mac_roman(out.data(), out.size(), text.data(), text.size(), error_offset);
  if (length == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace diacase

// ---------------------------------------------------------------------------
// Sorting

#include "diacase_radix_sort.hpp"

namespace diacase {

// Sorts the random-access range [first, last), whose elements convert to
// std::string_view (std::string, std::string_view, ...), in compare() order,
// stably (elements that compare equal keep their order), in place.  A radix
// sort on the folded bytes, 8 at a time (diacase_key_prefix), with
// comparisons for small groups: linear in the bytes it must look at.  Uses
// scratch memory of 24 bytes per element plus the larger of 24 bytes and the
// element's size (56 bytes for std::string on 64-bit systems), asking for
// huge pages when that is large, and moves every element once into the
// scratch memory and back.
template <class RandomIt>
void sort(RandomIt first, RandomIt last) {
  radix_sort::SortRange(first, last, false);
}

namespace utf8 {

// Sorts [first, last) of UTF-8 texts in compare() order, stably, in place,
// as diacase::sort() does, on the bytes of their sort keys
// (diacase_utf8_key_next) without building them.
template <class RandomIt>
void sort(RandomIt first, RandomIt last) {
  radix_sort::SortRange(first, last, true);
}

}  // namespace utf8
}  // namespace diacase

#if defined(__GLIBCXX__)
// libstdc++'s unordered containers keep each element's hash code in its
// node only for hash functions marked slow, as it marks std::hash of
// strings; for the others they hash elements again to place them when the
// table grows and to find where a bucket ends.  Hashing text costs more
// than reading a stored code, so both hashes are marked as std::hash of
// strings is: an unordered_set of a million names fills about a sixth
// faster.
// NOLINTBEGIN(cert-dcl58-cpp, bugprone-reserved-identifier): libstdc++'s
// documented way to ask for cached codes
namespace std {
template <>
struct __is_fast_hash<diacase::hash> : false_type {};
template <>
struct __is_fast_hash<diacase::utf8::hash> : false_type {};
}  // namespace std
// NOLINTEND(cert-dcl58-cpp, bugprone-reserved-identifier)
#endif

#endif  // DIACASE_HPP
