// utf8_boundary.h -- whether a position of UTF-8 text is a unit boundary,
// read from the bytes around it, for the UTF-8 search: a match may start
// and end only on one (see utf8_units.h for the units).
#ifndef DIACASE_SRC_UTF8_BOUNDARY_H
#define DIACASE_SRC_UTF8_BOUNDARY_H

#include <cstddef>
#include <cstdint>

#include "utf8_units.h"

namespace diacase::internal::utf8_units {

// The size of the well-formed character that begins at position i, which
// exists, or 0 when none begins there.
inline std::uint32_t CharacterSize(const ViewSource& s, std::size_t i) {
  const unsigned char c0 = s.p[i];
  if (c0 < 0x80) return 1;
  if (c0 >= 0xC2 && c0 <= 0xDF) return s.Has(i + 1) && IsContinuation(s.p[i + 1]) ? 2 : 0;
  if (c0 < 0xE0) return 0;
  std::uint32_t cp = 0;
  return DecodeLong(s, i, &cp);
}

// True when a unit begins at position i (or i is the end): false only
// inside a well-formed character, or at the mark of an ASCII character and
// mark that make one unit.  Looks at most three bytes back.
inline bool IsBoundary(const ViewSource& s, std::size_t i) {
  if (i == 0 || i >= s.n) return true;
  const unsigned char c = s.p[i];
  if (IsContinuation(c)) {
    for (std::size_t k = 1; k <= 3 && k <= i; ++k) {
      if (!IsContinuation(s.p[i - k])) return CharacterSize(s, i - k) <= k;
    }
    return true;  // a stray continuation byte: a unit of its own
  }
  if ((c & 0xFE) == 0xCC && s.p[i - 1] < 0x80) return UnitAt(s, i - 1).size == 1;
  return true;
}

}  // namespace diacase::internal::utf8_units

#endif  // DIACASE_SRC_UTF8_BOUNDARY_H
