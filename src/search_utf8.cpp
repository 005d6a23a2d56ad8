// search_utf8.cpp -- diacase::utf8::find_match(): finding UTF-8 text unit
// for unit.
//
// A match begins with a unit equal to the needle's first unit, and every
// way of writing that unit begins with one of a few bytes: for a character
// of the set, the first bytes of the UTF-8 forms of its capital and its
// small letter, of their other code points (U+212A for K, U+212B for Å,
// ...) and the ASCII bases of their decomposed forms (e for é).  The search
// finds the next of those bytes with the byte kernels' search (a one-byte
// needle; each byte brings its case partner along, which only adds
// candidates), and checks each candidate that is a unit boundary by
// comparing units.
//
// A candidate's check costs as many units as it matches, so a needle like
// a^k b on a run of a's costs k units a position.  As the byte search does,
// the check counts its work, and past a bound linear in the bytes passed the
// rest of the haystack goes to a Knuth-Morris-Pratt scan over units, which
// reads each unit once.  That scan keeps the needle's units on the stack, so
// it serves needles of up to kMaxScanUnits units; a longer needle keeps the
// candidate checks, whose worst case is O(m * n).

#include <cstdint>

#include "diacase.hpp"
#include "kernels/search.h"
#include "mac_roman_unicode.h"
#include "utf8_unit.h"

namespace diacase::utf8 {
namespace {

using internal::utf8_unit::IsBoundary;
using internal::utf8_unit::kOutsideBase;
using internal::utf8_unit::Unit;
using internal::utf8_unit::UnitAt;

constexpr std::size_t kMaxScanUnits = 512;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The bytes a match may begin with, one of each case pair (the byte search
// finds both).
struct Leads {
  static constexpr std::size_t kMax = 16;
  unsigned char bytes[kMax];
  std::size_t count = 0;

  void Add(unsigned char b) {
    for (std::size_t k = 0; k < count; ++k) {
      if (_diacasemap[bytes[k]] == _diacasemap[b]) return;
    }
    if (count < kMax) bytes[count++] = b;
  }
};

unsigned char FirstByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp < 0x800) return static_cast<unsigned char>(0xC0 | (cp >> 6));
  if (cp < 0x10000) return static_cast<unsigned char>(0xE0 | (cp >> 12));
  return static_cast<unsigned char>(0xF0 | (cp >> 18));
}

// Every first byte of the forms of the Mac OS Roman byte x.
void AddFormsOf(Leads* leads, unsigned char x) {
  leads->Add(internal::kUtf8OfByte.forms[x].bytes[0]);
  for (const internal::CodePointAlias& a : internal::kNfcAliases) {
    if (a.byte == x) leads->Add(FirstByteOf(a.code_point));
  }
  for (const internal::CodePointAlias& a : internal::kIconvAliases) {
    if (a.byte == x) leads->Add(FirstByteOf(a.code_point));
  }
  for (const internal::DecomposedPair& p : internal::kDecomposedPairs) {
    if (p.byte == x) leads->Add(p.base);
  }
}

Leads LeadsOf(const Unit& first, unsigned char first_byte) {
  Leads leads;
  if (first.rank < kOutsideBase) {
    const auto capital = static_cast<unsigned char>(first.rank);
    AddFormsOf(&leads, capital);
    const unsigned char small = _dialowermap[capital];
    if (small != capital) AddFormsOf(&leads, small);
  } else {
    leads.Add(first_byte);  // written one way only
  }
  return leads;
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

match find_match(std::string_view haystack, std::string_view needle, std::size_t pos) noexcept {
  const unsigned char* h = Bytes(haystack);
  const std::size_t m = haystack.size();
  if (pos > m) return {npos, 0};
  while (!IsBoundary(h, m, pos)) ++pos;
  if (needle.empty()) return {pos, 0};
  const unsigned char* nd = Bytes(needle);
  const std::size_t nn = needle.size();

  const Leads leads = LeadsOf(UnitAt(nd, nn, 0), nd[0]);
  std::size_t next[Leads::kMax];  // the next position of each lead at or after `pos`
  for (std::size_t k = 0; k < leads.count; ++k) next[k] = pos;
  bool stale[Leads::kMax];
  for (bool& s : stale) s = true;

  const std::size_t budget = 2 * nn + 256;
  std::size_t work = 0;
  std::size_t scan_units = 0;  // the needle's units, once counted (0: not yet)
  std::size_t from = pos;
  while (from < m) {
    // The nearest candidate at or after `from`.
    std::size_t c = m;
    for (std::size_t k = 0; k < leads.count; ++k) {
      if (stale[k] || next[k] < from) {
        const std::size_t i = internal::search::Find(h + from, m - from, &leads.bytes[k], 1);
        next[k] = from + i;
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
