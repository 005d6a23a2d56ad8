#include "utf8_text.h"

#include <cstring>
#include <string>

#include "diacase.hpp"

namespace diacase_sort::utf8_text {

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
    // ASCII bytes between the others are characters of their own; the
    // library decodes the rest.
    const auto c0 = static_cast<unsigned char>(text[i]);
    if (c0 < 0x80) {
      ++i;
      continue;
    }
    // Two-byte forms (accented Latin letters, most of what names hold)
    // without a call: a lead C2..DF and one continuation byte.
    if (c0 >= 0xC2 && c0 <= 0xDF && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0U) == 0x80U) {
      i += 2;
      continue;
    }
    std::size_t len = 0;
    if (diacase_utf8_char(text.data() + i, text.size() - i, &len) < 0) return false;
    i += len;
  }
  return true;
}

int Compare(std::string_view a, std::string_view b) { return diacase::utf8::compare(a, b); }

std::uint64_t Prefix(std::string_view text) {
  return diacase_utf8_key_prefix(text.data(), text.size());
}

}  // namespace diacase_sort::utf8_text
