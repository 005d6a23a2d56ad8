// search_utf8.cpp -- diacase::utf8::find_match(): finding UTF-8 text unit
// for unit.
//
// A match begins with a unit equal to the needle's first unit, written in
// one of a few ways: for a character of the set, the UTF-8 forms of its
// capital and its small letter, of their other code points (U+212A for K,
// U+212B for Å, ...) and their decomposed pairs (e + U+0301 for é).  The
// search finds the next place of each form with the byte kernels' search
// (folding bytes, which may only add candidates) and checks each candidate
// that is a unit boundary by comparing units.  An ASCII first character
// that has no other form takes the ASCII characters after it along, so
// that an ASCII needle is filtered on its first and last ASCII bytes, as
// the byte search filters.
//
// A candidate's check costs as many units as it matches, so a needle like
// a^k b on a run of a's costs k units a position.  As the byte search does,
// the check counts its work, and past a bound linear in the bytes passed the
// rest of the haystack goes to a Knuth-Morris-Pratt scan over units, which
// reads each unit once.  That scan keeps the needle's units on the stack, so
// it serves needles of up to kMaxScanUnits units; a longer needle keeps the
// candidate checks, whose worst case is O(m * n).

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "diacase.h"
#include "diacase.hpp"
#include "kernels/portable.h"
#include "kernels/search_kernels.h"
#include "mac_roman_unicode.h"
#include "utf8_boundary.h"
#include "utf8_units.h"

namespace diacase::utf8 {
namespace {

using internal::Bytes;
using internal::utf8_units::kOutsideBase;
using internal::utf8_units::Unit;
using internal::utf8_units::ViewSource;

// The unit at p[i], i < n, a unit boundary.
inline Unit UnitAt(const unsigned char* p, std::size_t n, std::size_t i) {
  return internal::utf8_units::UnitAt(ViewSource{p, n}, i);
}

inline bool IsBoundary(const unsigned char* p, std::size_t n, std::size_t i) {
  return internal::utf8_units::IsBoundary(ViewSource{p, n}, i);
}

constexpr std::size_t kMaxScanUnits = 512;

// The ways a match may begin: the UTF-8 forms of the needle's first unit,
// one of each pair of forms that fold alike byte for byte (the byte search
// finds both).
// NOLINTBEGIN(misc-non-private-member-variables-in-classes): a plain bundle
struct Forms {
  static constexpr std::size_t kMax = 16;
  static constexpr std::size_t kMaxSize = 16;
  struct Form {
    unsigned char bytes[kMaxSize];
    std::size_t size;
  };
  Form forms[kMax] = {};
  std::size_t count = 0;

  void Add(const unsigned char* bytes, std::size_t size) {
    for (std::size_t k = 0; k < count; ++k) {
      if (forms[k].size == size && memdiacasecmp(forms[k].bytes, bytes, size) == 0) return;
    }
    if (count == kMax) return;
    Form& f = forms[count++];
    for (std::size_t i = 0; i < size; ++i) f.bytes[i] = bytes[i];
    f.size = size;
  }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

// Every UTF-8 form of the Mac OS Roman byte x: Apple's code point, the
// other code points that stand for it, and its decomposed pairs.
void AddFormsOf(Forms* forms, unsigned char x) {
  const internal::Utf8Form& primary = internal::kUtf8OfByte.forms[x];
  forms->Add(primary.bytes, primary.size);
  for (const internal::CodePointAlias& a : internal::kNfcAliases) {
    if (a.byte != x) continue;
    const internal::Utf8Form f = internal::Utf8Of(a.code_point);
    forms->Add(f.bytes, f.size);
  }
  for (const internal::CodePointAlias& a : internal::kIconvAliases) {
    if (a.byte != x) continue;
    const internal::Utf8Form f = internal::Utf8Of(a.code_point);
    forms->Add(f.bytes, f.size);
  }
  if (x < 0x80) return;  // pairs stand for letters of the upper half only
  for (const internal::DecomposedPair& p : internal::kDecomposedPairs) {
    if (p.byte != x) continue;
    // The base letter, then its mark.
    const internal::Utf8Form mark = internal::Utf8Of(p.mark);
    unsigned char buf[1 + sizeof mark.bytes];
    buf[0] = p.base;
    for (std::size_t i = 0; i < mark.size; ++i) buf[1 + i] = mark.bytes[i];
    forms->Add(buf, 1 + std::size_t{mark.size});
  }
}

// True when ASCII character c is written no other way: no other code point
// stands for it or its case partner (U+212A does for K; U+037E for ;).
// Decomposed pairs never stand for ASCII.
bool WrittenOneWay(unsigned char c) {
  const auto other = [c](const internal::CodePointAlias& a) {
    return _diacasemap[a.byte] != _diacasemap[c];
  };
  return std::all_of(std::begin(internal::kNfcAliases), std::end(internal::kNfcAliases), other) &&
         std::all_of(std::begin(internal::kIconvAliases), std::end(internal::kIconvAliases), other);
}

Forms FormsOf(const unsigned char* nd, std::size_t nn) {
  Forms forms;
  const Unit first = UnitAt(nd, nn, 0);
  if (first.rank >= kOutsideBase) {
    forms.Add(nd, first.size);  // written one way only
    return forms;
  }
  const auto capital = static_cast<unsigned char>(first.rank);
  AddFormsOf(&forms, capital);
  const unsigned char small = _dialowermap[capital];
  if (small != capital) AddFormsOf(&forms, small);
  // An ASCII character written no other way: the form grows by the ASCII
  // characters after it in the needle that stand alone (not followed by a
  // combining mark) and are written no other way either, so that the byte
  // search filters on more than one byte.
  if (forms.count == 1 && forms.forms[0].size == 1 && forms.forms[0].bytes[0] < 0x80) {
    Forms::Form& f = forms.forms[0];
    for (std::size_t j = 1; j < nn && j < Forms::kMaxSize; ++j) {
      const unsigned char c = nd[j];
      if (c >= 0x80) break;
      if (j + 1 < nn && (nd[j + 1] & 0xFE) == 0xCC) break;
      if (!WrittenOneWay(c)) break;
      f.bytes[f.size++] = c;
    }
  }
  return forms;
}

// The end of the match of the needle's units at haystack position i (a unit
// boundary), or npos; *work grows by the units compared.
std::size_t MatchAt(const unsigned char* h, std::size_t m, std::size_t i, const unsigned char* nd,
                    std::size_t nn, std::size_t* work) {
  std::size_t j = 0;
  while (j < nn) {
    if (i >= m) return npos;
    const Unit a = UnitAt(h, m, i);
    const Unit b = UnitAt(nd, nn, j);
    ++*work;
    if (a.rank != b.rank) return npos;
    i += a.size;
    j += b.size;
  }
  return i;
}

// The Knuth-Morris-Pratt scan of the units of h[from..m) (from a unit
// boundary) for the needle's `count` units, count <= kMaxScanUnits.
match ScanUnits(const unsigned char* h, std::size_t m, std::size_t from, const unsigned char* nd,
                std::size_t nn) {
  std::uint32_t ranks[kMaxScanUnits];
  std::uint32_t border[kMaxScanUnits];  // border[k]: longest proper border of ranks[0..k]
  std::size_t starts[kMaxScanUnits];    // where each of the last `count` units began
  std::size_t count = 0;
  for (std::size_t j = 0; j < nn; ++count) {
    const Unit u = UnitAt(nd, nn, j);
    ranks[count] = u.rank;
    j += u.size;
  }
  border[0] = 0;
  for (std::size_t k = 1, q = 0; k < count; ++k) {
    while (q > 0 && ranks[k] != ranks[q]) q = border[q - 1];
    if (ranks[k] == ranks[q]) ++q;
    border[k] = static_cast<std::uint32_t>(q);
  }
  std::size_t q = 0;
  std::size_t seen = 0;
  for (std::size_t i = from; i < m; ++seen) {
    const Unit u = UnitAt(h, m, i);
    starts[seen % count] = i;
    while (q > 0 && ranks[q] != u.rank) q = border[q - 1];
    if (ranks[q] == u.rank) ++q;
    i += u.size;
    if (q == count) {
      const std::size_t start = starts[(seen + 1 - count) % count];
      return {start, i - start};
    }
  }
  return {npos, 0};
}

std::size_t CountUnits(const unsigned char* p, std::size_t n, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t j = 0; j < n && count <= limit; ++count) j += UnitAt(p, n, j).size;
  return count;
}

}  // namespace

// The longest run of the needle's units that are ASCII characters standing
// alone and written no other way: a match holds exactly those bytes
// (folded), `units` units after its start.
struct Run {
  std::size_t offset = 0;  // in the needle
  std::size_t size = 0;
  std::size_t units = 0;  // the needle's units before it
};

Run LongestRun(const unsigned char* nd, std::size_t nn) {
  Run best;
  Run current;
  std::size_t units = 0;
  for (std::size_t j = 0; j < nn; ++units) {
    const Unit u = UnitAt(nd, nn, j);
    if (u.size == 1 && nd[j] < 0x80 && WrittenOneWay(nd[j])) {
      if (current.size == 0) current = {j, 0, units};
      ++current.size;
      if (current.size > best.size) best = current;
    } else {
      current.size = 0;
    }
    j += u.size;
  }
  return best;
}

// The unit boundary before boundary i > 0 (a unit takes at most 4 bytes).
std::size_t PreviousBoundary(const unsigned char* h, std::size_t m, std::size_t i) {
  std::size_t p = i - 1;
  while (p > 0 && i - p < 4 && !IsBoundary(h, m, p)) --p;
  return p;
}

// The search filtered on a run of the needle (LongestRun) found with the
// byte search: each place of the run, stepped back over the units before
// it, is a candidate start.  Starts do not come in the order of the places
// (the units before may take more or fewer bytes), so after a match the
// places that could still give an earlier start are tried too.
match FindByRun(const unsigned char* h, std::size_t m, std::size_t pos, const unsigned char* nd,
                std::size_t nn, const Run& run) {
  const std::size_t budget = 2 * nn + 256;
  std::size_t work = 0;
  match best{npos, 0};
  for (std::size_t from = pos + run.units; from + run.size <= m;) {
    const std::size_t i = internal::search::Find(h + from, m - from, nd + run.offset, run.size);
    if (i == m - from) break;
    const std::size_t q = from + i;
    if (best.offset != npos && q > best.offset + 4 * run.units) break;
    from = q + 1;
    if (!IsBoundary(h, m, q)) continue;
    std::size_t s = q;
    bool ok = true;
    for (std::size_t u = 0; u < run.units && ok; ++u) {
      ok = s > pos;
      if (ok) s = PreviousBoundary(h, m, s);
      ++work;
    }
    if (!ok || s < pos) continue;
    const std::size_t end = MatchAt(h, m, s, nd, nn, &work);
    if (end != npos && (best.offset == npos || s < best.offset)) best = {s, end - s};
    if (best.offset == npos && work > 2 * (q - pos) + budget &&
        CountUnits(nd, nn, kMaxScanUnits) <= kMaxScanUnits) {
      return ScanUnits(h, m, pos, nd, nn);
    }
  }
  return best;
}

match find_match(std::string_view haystack, std::string_view needle, std::size_t pos) noexcept {
  const unsigned char* h = Bytes(haystack);
  const std::size_t m = haystack.size();
  if (pos > m) return {npos, 0};
  while (!IsBoundary(h, m, pos)) ++pos;
  if (needle.empty()) return {pos, 0};
  const unsigned char* nd = Bytes(needle);
  const std::size_t nn = needle.size();

  // A run of two ASCII characters or more filters on its first and last
  // bytes, as the byte search does; otherwise the forms of the first unit.
  const Run run = LongestRun(nd, nn);
  if (run.size >= 2) return FindByRun(h, m, pos, nd, nn, run);
  const Forms forms = FormsOf(nd, nn);
  std::size_t next[Forms::kMax];  // the next position of each form at or after `from`
  bool stale[Forms::kMax];
  for (bool& st : stale) st = true;

  const std::size_t budget = 2 * nn + 256;
  std::size_t work = 0;
  std::size_t scan_units = 0;  // the needle's units, once counted (0: not yet)
  std::size_t from = pos;
  while (from < m) {
    // The nearest candidate at or after `from`.
    std::size_t c = m;
    for (std::size_t k = 0; k < forms.count; ++k) {
      const Forms::Form& f = forms.forms[k];
      if (stale[k] || next[k] < from) {
        next[k] = m;
        if (m - from >= f.size) {
          const std::size_t i = internal::search::Find(h + from, m - from, f.bytes, f.size);
          if (i != m - from) next[k] = from + i;
        }
        stale[k] = false;
      }
      if (next[k] < c) c = next[k];
    }
    if (c == m) break;
    if (IsBoundary(h, m, c)) {
      const std::size_t end = MatchAt(h, m, c, nd, nn, &work);
      if (end != npos) return {c, end - c};
      if (work > 2 * (c - pos) + budget) {
        if (scan_units == 0) scan_units = CountUnits(nd, nn, kMaxScanUnits);
        if (scan_units <= kMaxScanUnits) {
          std::size_t after = c + 1;
          while (!IsBoundary(h, m, after)) ++after;
          return ScanUnits(h, m, after, nd, nn);
        }
      }
    }
    from = c + 1;
  }
  return {npos, 0};
}

}  // namespace diacase::utf8
