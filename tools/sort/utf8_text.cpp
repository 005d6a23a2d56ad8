#include "utf8_text.h"

#include <cstring>
#include <string>

#include "diacase.hpp"

namespace diacase_sort::utf8_text {

namespace {

// Length of the well-formed UTF-8 sequence at the front of `s` (s non
// empty), or 0; sets *code to its code point.
std::size_t Sequence(std::string_view s, unsigned* code) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned cp = 0;
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0FU;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07U;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0U) != 0x80U) return 0;
    cp = (cp << 6) | (b & 0x3FU);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *code = cp;
  return len;
}

}  // namespace

bool Valid(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    std::uint64_t word = 0;
    if (i + 8 <= text.size()) {
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned cp = 0;
    const std::size_t len = Sequence(text.substr(i), &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

int Compare(std::string_view a, std::string_view b) { return diacase::utf8::compare(a, b); }

std::uint64_t Prefix(std::string_view text) {
  return diacase_utf8_key_prefix(text.data(), text.size());
}

}  // namespace diacase_sort::utf8_text
