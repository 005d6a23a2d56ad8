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
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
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
  // The key of a front part that ends between two ASCII bytes is the front
  // of the whole key: no unit spans such a place (an ASCII byte is never
  // part of a sequence or a combining mark).  So a long line's key need not
  // be made whole.
  std::string_view front = text;
  for (std::size_t c = 16; c < text.size() && c < 64; ++c) {
    if (static_cast<unsigned char>(text[c - 1]) < 0x80 &&
        static_cast<unsigned char>(text[c]) < 0x80) {
      front = text.substr(0, c);
      break;
    }
  }
  std::string key = diacase::utf8::sort_key(front);
  if (key.size() < 8 && front.size() < text.size()) key = diacase::utf8::sort_key(text);
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    p = (p << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
  }
  return p;
}

}  // namespace diacase_sort::utf8_text
