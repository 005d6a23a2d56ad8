// utf8_text.h -- what --utf8 needs of a line: whether it is valid UTF-8,
// how two lines compare by diacase's UTF-8 rule, and the first bytes of its
// sort key.  Kept apart so that the rule lives in one place.
#ifndef DIACASE_SORT_UTF8_TEXT_H
#define DIACASE_SORT_UTF8_TEXT_H

#include <cstdint>
#include <string_view>

namespace diacase_sort::utf8_text {

// True when `text` is well-formed UTF-8 (shortest forms, no surrogates, at
// most U+10FFFF, no sequence cut short).
bool Valid(std::string_view text) noexcept;

// Compares two texts by the UTF-8 rule: negative, zero or positive.
int Compare(std::string_view a, std::string_view b);

// The first 8 bytes of the text's sort key, big-endian, padded with zero
// bytes: the integers order texts as Compare() does wherever they differ.
std::uint64_t Prefix(std::string_view text);

}  // namespace diacase_sort::utf8_text

#endif  // DIACASE_SORT_UTF8_TEXT_H
