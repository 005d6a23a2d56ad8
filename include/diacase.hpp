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

namespace internal {
// The byte work of to_upper() and to_lower(): out[i] = upper(in[i]) (or
// lower(in[i])) for i < n; `in` and `out` are the same range or disjoint.
// Out of line, on the library's kernels; the strings stay in the caller's
// code, so the library itself needs no C++ runtime.
DIACASE_API void fold_upper(const char* in, char* out, std::size_t n) noexcept;
DIACASE_API void fold_lower(const char* in, char* out, std::size_t n) noexcept;
}  // namespace internal

// Returns a copy of `s` with every byte folded to its capital (upper() of
// each byte), of the same length.  Folds on the vector kernels.
[[nodiscard]] inline std::string to_upper(std::string_view s) {
  std::string out(s.size(), '\0');
  internal::fold_upper(s.data(), out.data(), s.size());
  return out;
}

// Returns a copy of `s` with every byte folded to its small letter (lower()
// of each byte), of the same length.
[[nodiscard]] inline std::string to_lower(std::string_view s) {
  std::string out(s.size(), '\0');
  internal::fold_lower(s.data(), out.data(), s.size());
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
// alike.  A fast, well-spread 64-bit hash (truncated to std::size_t) for hash
// tables; it is not meant to resist inputs chosen to collide.  Values are
// the same on every CPU but may change with the library's major version.
struct hash {
  using is_transparent = void;
  [[nodiscard]] DIACASE_API std::size_t operator()(std::string_view s) const noexcept;
};

}  // namespace diacase

#endif  // DIACASE_HPP
