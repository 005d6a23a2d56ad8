#include "utf8_text.h"

#include <iconv.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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

// Mac OS Roman byte of each code point of the Basic Multilingual Plane, 0
// for none (U+0000 aside), from the system's converter.  Built once.
const std::vector<unsigned char>& MacRomanOf() {
  static std::vector<unsigned char> table;
  static std::once_flag once;
  std::call_once(once, [] {
    table.assign(0x10000, 0);
    iconv_t cd = iconv_open("MACINTOSH", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;  // NOLINT(performance-no-int-to-ptr)
    for (unsigned cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      char in[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
      std::size_t in_len = 3;
      if (cp < 0x800) {
        in[0] = static_cast<char>(0xC0 | (cp >> 6));
        in[1] = static_cast<char>(0x80 | (cp & 0x3F));
        in_len = 2;
      }
      char out[4];
      char* src = in;
      char* dst = out;
      std::size_t out_len = sizeof out;
      if (iconv(cd, &src, &in_len, &dst, &out_len) != static_cast<std::size_t>(-1) &&
          dst == out + 1) {
        table[cp] = static_cast<unsigned char>(out[0]);
      }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
  });
  return table;
}

// Appends the key of `text`, unit by unit, up to `limit` bytes of it.
void AppendKey(std::string_view text, std::size_t limit, std::string* key) {
  const std::vector<unsigned char>& table = MacRomanOf();
  for (std::size_t i = 0; i < text.size() && key->size() < limit;) {
    unsigned cp = 0;
    const std::size_t len = Sequence(text.substr(i), &cp);
    if (len == 0) {
      key->push_back('\xFF');
      key->push_back('\x02');
      key->push_back(text[i]);
      ++i;
      continue;
    }
    i += len;
    unsigned byte = cp < 0x80 ? cp : (cp < 0x10000 ? table[cp] : 0);
    if (cp >= 0x80 && byte == 0) {
      key->push_back('\xFF');
      key->push_back('\x01');
      key->push_back(static_cast<char>(cp >> 16));
      key->push_back(static_cast<char>((cp >> 8) & 0xFF));
      key->push_back(static_cast<char>(cp & 0xFF));
      continue;
    }
    byte = diacase::upper(static_cast<unsigned char>(byte));
    key->push_back(static_cast<char>(byte));
    if (byte == 0xFF) key->push_back('\0');
  }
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

int Compare(std::string_view a, std::string_view b) {
  std::string ka;
  std::string kb;
  AppendKey(a, std::string::npos, &ka);
  AppendKey(b, std::string::npos, &kb);
  return ka.compare(kb);
}

std::uint64_t Prefix(std::string_view text) {
  std::string key;
  AppendKey(text, 8, &key);
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    p = (p << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
  }
  return p;
}

}  // namespace diacase_sort::utf8_text
