// lines.h -- the in-memory sort: a chunk of text cut into 16-byte line
// records, sorted by their folded prefix (radix) and then by the full
// comparison, with input position breaking ties so that the sort is stable.
#ifndef DIACASE_SORT_LINES_H
#define DIACASE_SORT_LINES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buffer.h"
#include "order.h"

namespace diacase_sort {

// One line of a chunk: where it is in the chunk's text (its end-of-line
// byte follows it there) and Order::Prefix() of it.  Offsets grow with
// input order, so they break ties.
struct Line {
  std::uint64_t prefix;
  std::uint32_t offset;
  std::uint32_t length;
};
static_assert(sizeof(Line) == 16, "a line record is 16 bytes");

// The largest chunk a Line can address.
inline constexpr std::size_t kMaxChunk = std::uint32_t{0xFFFFFFFF};

inline std::string_view TextOf(const char* text, const Line& line) noexcept {
  return {text + line.offset, line.length};
}

// The number of bytes equal to `byte` in data[0, size).
std::size_t CountByte(const char* data, std::size_t size, char byte) noexcept;

// Cuts `text`, in which every line ends with `eol` and which is at most
// kMaxChunk bytes, into `lines` (replacing what they held), on up to
// `threads` threads.  When `check_utf8` holds, returns the index of the
// first line that is not valid UTF-8, else (and otherwise) lines.size().
std::size_t SplitLines(std::string_view text, char eol, const Order& order, bool check_utf8,
                       unsigned threads, Buffer<Line>& lines);

// Sorts lines[0, n) of `text` by `order`, lines that compare equal in
// input order, on up to `threads` threads.
void SortLines(Line* lines, std::size_t n, const char* text, const Order& order, unsigned threads);

// Keeps the first of each run of equal lines in sorted lines[0, n), on up
// to `threads` threads; returns how many are left.
std::size_t UniqueLines(Line* lines, std::size_t n, const char* text, const Order& order,
                        unsigned threads = 1);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_LINES_H
