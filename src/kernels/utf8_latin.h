// utf8_latin.h -- the UTF-8 step of the kernels in plain C++: how far two
// UTF-8 texts agree byte by byte, where agreeing bytes are sure to hold
// equal units.  The rule per byte is Utf8Stops() below; the vector kernels
// compute the same rule sixteen or thirty-two bytes at a time, and this
// file's word code is the scalar kernel's step and the reference of the
// kernel tests.
//
// Two bytes at the same place agree when they are equal, or when they are
// the two cases of one letter: a-z and A-Z, or, after a C3 lead, the trail
// bytes of a small letter of U+00E0-U+00FC and its capital (A0-BC against
// the same less 0x20, but not B0 ð or B7 ÷, which have no capital in the
// set).  Every such pair folds to one byte of the set, and the two letters
// are the same number of bytes.  A lead byte other than C2 and C3 (marks
// CC/CD, longer characters, invalid leads C0/C1/F5+) always stops: its unit
// needs the decoder.  An ASCII byte followed by a combining mark is not its
// own unit, but the mark's lead stops the run, so the caller hands the byte
// before a stop to its decoder.
#ifndef DIACASE_SRC_KERNELS_UTF8_LATIN_H
#define DIACASE_SRC_KERNELS_UTF8_LATIN_H

#include <cstddef>

#include "kernels/swar.h"

namespace diacase::internal::utf8_latin {

// Whether the byte pair (x, y) stops a run, where `prev` is the byte of the
// first text before x.
inline bool Utf8Stops(unsigned char x, unsigned char y, unsigned char prev) {
  const auto d = static_cast<unsigned>(x ^ y);
  const unsigned small = x | 0x20U;
  bool agree = d == 0;
  if (d == 0x20) {
    const bool ascii_letter = small - 'a' <= 25U;
    const bool latin_letter =
        prev == 0xC3 && small - 0xA0U <= 0x1CU && small != 0xB0 && small != 0xB7;
    agree = ascii_letter || latin_letter;
  }
  const bool other_lead = x >= 0xC0 && (x & 0xFE) != 0xC2;
  return !agree || other_lead;
}

// The first i < n at which Utf8Stops(a[i], b[i], a[i-1]) holds, a[-1]
// being `before`, or n.  Reads a[0..n) and b[0..n) only.
inline std::size_t ByteAgree(const unsigned char* a, const unsigned char* b, std::size_t n,
                             unsigned char before) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Utf8Stops(a[i], b[i], i == 0 ? before : a[i - 1])) return i;
  }
  return n;
}

// The same, eight bytes at a time where both words are ASCII (then the rule
// is the ASCII fold), byte by byte elsewhere.
inline std::size_t WordAgree(const unsigned char* a, const unsigned char* b, std::size_t n,
                             unsigned char before) {
  std::size_t i = 0;
  while (i + 8 <= n) {
    const swar::Word x = swar::Load8(a + i);
    const swar::Word y = swar::Load8(b + i);
    if (((x | y) & swar::kHigh) == 0) {
      const swar::Word d = swar::FoldAscii(x) ^ swar::FoldAscii(y);
      if (d != 0) return i + swar::FirstNonzeroByte(d);
      i += 8;
      continue;
    }
    const std::size_t k = ByteAgree(a + i, b + i, 8, i == 0 ? before : a[i - 1]);
    if (k < 8) return i + k;
    i += 8;
  }
  return i + ByteAgree(a + i, b + i, n - i, i == 0 ? before : a[i - 1]);
}

}  // namespace diacase::internal::utf8_latin

#endif  // DIACASE_SRC_KERNELS_UTF8_LATIN_H
