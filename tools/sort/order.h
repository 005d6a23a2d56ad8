// order.h -- the order diacase-sort puts lines in: the keys of -k/-t cut
// from each line, compared by diacase::compare (or the UTF-8 rule), in
// reverse with -r; and the 8-byte folded prefix that decides most
// comparisons without looking at the text.
#ifndef DIACASE_SORT_ORDER_H
#define DIACASE_SORT_ORDER_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "options.h"

namespace diacase_sort {

class Order {
 public:
  explicit Order(const Options& opt);

  // The part of `line` (without its end-of-line byte) that `key` names, as
  // sort cuts it: with a separator, field F follows the (F-1)th separator;
  // without one, each field begins with the run of blanks before it.
  std::string_view Cut(std::string_view line, const KeyRange& key) const noexcept;

  // Compares two lines by every key in turn (the whole line when there is
  // none), reversed with -r: negative when `a` goes first.  Input order is
  // not looked at: equal lines return 0.
  int Compare(std::string_view a, std::string_view b) const;

  // Compare() for lines whose Prefix() values are equal, sparing the bytes
  // that the prefix already settled when it can.
  int CompareAfterPrefix(std::string_view a, std::string_view b) const;

  // A number whose order agrees with Compare() wherever two of them differ:
  // the first 8 bytes of the first key's sort key, big-endian, zero-padded,
  // complemented with -r.
  std::uint64_t Prefix(std::string_view line) const;

  // The part of `line` that the first key names (all of it without keys):
  // the text whose sort key Prefix() begins.
  std::string_view FirstKey(std::string_view line) const noexcept {
    return keys_.empty() ? line : Cut(line, keys_.front());
  }

  // True when one key (or the whole line) decides the order, so that the
  // sort may go on past the first 8 bytes of its sort key by prefixes.
  bool single_key() const noexcept { return keys_.size() <= 1; }

  bool utf8() const noexcept { return utf8_; }
  bool reverse() const noexcept { return reverse_; }

  // True when the whole line is the key, compared byte by byte: then the
  // prefix of bytes [8k, 8k+8) of lines whose first 8k bytes are equal
  // folded orders them too (see FoldedPrefix), and the sort may go on past
  // the first 8 bytes by prefixes alone.
  bool by_whole_line_bytes() const noexcept { return keys_.empty() && !utf8_; }

 private:
  int CompareKeys(std::string_view a, std::string_view b) const;
  int CompareText(std::string_view a, std::string_view b) const;
  bool IsBlank(unsigned char c) const noexcept { return c == ' ' || c == '\t' || c == '\n'; }

  std::vector<KeyRange> keys_;
  int separator_;
  bool reverse_;
  bool utf8_;
};

// The first 8 bytes of `text` folded by diacase::upper, big-endian, padded
// with zero bytes.
std::uint64_t FoldedPrefix(std::string_view text) noexcept;

}  // namespace diacase_sort

#endif  // DIACASE_SORT_ORDER_H
