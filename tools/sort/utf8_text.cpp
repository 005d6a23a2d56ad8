#include "utf8_text.h"

#include <cstring>
#include <string>

#include "diacase.hpp"

namespace diacase_sort::utf8_text {

namespace {

constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte of w that is zero, and no other bit.
inline std::uint64_t ZeroBytes(std::uint64_t w) noexcept {
  return ~(((w & ~kHighs) + ~kHighs) | w | ~kHighs);
}

// Bytes p[0, 8) as a word whose byte k (from the least significant) is p[k].
inline std::uint64_t LoadLittle(const char* p) noexcept {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// How many of the 8 bytes of w (byte k from the least significant; a
// character starts at byte 0) are sure to be well-formed: ASCII bytes and
// two-byte characters (a lead C2..DF, then a continuation byte), 7 when
// the last byte is such a lead; 0 when w holds anything else.
inline std::size_t ValidBytes(std::uint64_t w) noexcept {
  const std::uint64_t high = w & kHighs;
  if (high == 0) return 8;
  const std::uint64_t cont = high & ~(w << 1);             // 10xxxxxx
  const std::uint64_t lead = high & (w << 1) & ~(w << 2);  // 110xxxxx
  const std::uint64_t overlong = ZeroBytes((w ^ 0xC0C0C0C0C0C0C0C0ULL) & 0xFEFEFEFEFEFEFEFEULL);
  if ((lead & overlong) != 0 || high != (lead | cont) || cont != (lead << 8)) return 0;
  return (lead >> 63) != 0 ? 7 : 8;
}

}  // namespace

bool Valid(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {
      const std::size_t ok = ValidBytes(LoadLittle(text.data() + i));
      if (ok != 0) {
        i += ok;
        continue;
      }
    } else if (text.size() >= 8) {
      // The last 8 bytes, those before i (checked already) shifted out and
      // zero bytes shifted in: the rest is good when that word is.
      const std::size_t before = i - (text.size() - 8);
      if (ValidBytes(LoadLittle(text.data() + text.size() - 8) >> (8 * before)) != 0) return true;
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
