#include "order.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "diacase.hpp"
#include "utf8_text.h"

namespace diacase_sort {

std::uint64_t FoldedPrefix(std::string_view text) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  if (text.size() >= 8) {
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i) p = (p << 8) | _diacasemap[b[i]];
    return p;
  }
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i) p = (p << 8) | (i < text.size() ? _diacasemap[b[i]] : 0U);
  return p;
}

Order::Order(const Options& opt)
    : keys_(opt.keys), separator_(opt.separator), reverse_(opt.reverse), utf8_(opt.utf8) {}

std::string_view Order::Cut(std::string_view line, const KeyRange& key) const noexcept {
  const char* const start = line.data();
  const char* const lim = start + line.size();
  // Moves `p` over `fields` fields; with a separator, stepping over the
  // last one's separator only when `past_last` holds.
  auto skip = [&](const char* p, std::size_t fields, bool past_last) {
    for (; p < lim && fields > 0; --fields) {
      if (separator_ >= 0) {
        const void* at = std::memchr(p, separator_, static_cast<std::size_t>(lim - p));
        p = at != nullptr ? static_cast<const char*>(at) : lim;
        if (p < lim && (fields > 1 || past_last)) ++p;
      } else {
        while (p < lim && IsBlank(static_cast<unsigned char>(*p))) ++p;
        while (p < lim && !IsBlank(static_cast<unsigned char>(*p))) ++p;
      }
    }
    return p;
  };
  // The end is found from where the start's fields end when it lies in
  // the same field or after (stepping over fields is the same in one go or
  // in two), so the line is scanned once.
  const char* begin = start;
  const char* from = start;  // where field `done` begins
  std::size_t done = 0;
  if (key.start_field != KeyRange::kWhole) {
    from = skip(start, key.start_field, true);
    done = key.start_field;
    begin = static_cast<std::size_t>(lim - from) > key.start_char ? from + key.start_char : lim;
  }
  const char* end = lim;
  if (key.end_field != KeyRange::kWhole) {
    if (key.end_field < done) {
      from = start;
      done = 0;
    }
    // Field F ends where field F+1's separator or blanks begin; F.C ends
    // after character C of field F.
    if (key.end_char == 0) {
      end = skip(from, key.end_field + 1 - done, false);
    } else {
      end = skip(from, key.end_field - done, true);
      end = static_cast<std::size_t>(lim - end) > key.end_char ? end + key.end_char : lim;
    }
  }
  if (end < begin) end = begin;
  return {begin, static_cast<std::size_t>(end - begin)};
}

int Order::CompareText(std::string_view a, std::string_view b) const {
  return utf8_ ? utf8_text::Compare(a, b) : diacase::compare(a, b);
}

int Order::CompareKeys(std::string_view a, std::string_view b) const {
  if (keys_.empty()) return CompareText(a, b);
  for (const KeyRange& key : keys_) {
    const int c = CompareText(Cut(a, key), Cut(b, key));
    if (c != 0) return c;
  }
  return 0;
}

int Order::Compare(std::string_view a, std::string_view b) const {
  const int c = CompareKeys(a, b);
  return reverse_ ? -c : c;
}

int Order::CompareAfterPrefix(std::string_view a, std::string_view b) const {
  if (keys_.empty() && !utf8_ && a.size() >= 8 && b.size() >= 8) {
    const int c = diacase::compare(a.substr(8), b.substr(8));
    return reverse_ ? -c : c;
  }
  return Compare(a, b);
}

std::uint64_t Order::Prefix(std::string_view line) const {
  const std::string_view key = FirstKey(line);
  const std::uint64_t p = utf8_ ? utf8_text::Prefix(key) : FoldedPrefix(key);
  return reverse_ ? ~p : p;
}

}  // namespace diacase_sort
