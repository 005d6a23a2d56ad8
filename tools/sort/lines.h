// lines.h -- the in-memory sort: a chunk of text cut into 16-byte line
// records, sorted by their folded prefix (radix) and then by the full
// comparison, with input position breaking ties so that the sort is stable.
#ifndef DIACASE_SORT_LINES_H
#define DIACASE_SORT_LINES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "order.h"

namespace diacase_sort {

// One line of a chunk: Order::Prefix() of it, and where it is in the
// chunk's text (its end-of-line byte follows it there), packed by
// PlaceOf().  Offsets grow with input order, so they break ties.
struct Line {
  std::uint64_t prefix;
  std::uint64_t place;
};
static_assert(sizeof(Line) == 16, "a line record is 16 bytes");

// A place holds the line's offset (39 bits), whether its end-of-line byte
// is 0x00 (1 bit) and its length (24 bits): a line of kLongLine bytes or
// more holds kLongLine there and is measured again, to its end-of-line
// byte, when its text is wanted.  So lines may be of any length, and a
// chunk of up to kMaxChunk bytes.
inline constexpr unsigned kLengthBits = 24;
inline constexpr std::uint64_t kLongLine = (std::uint64_t{1} << kLengthBits) - 1;
inline constexpr std::size_t kMaxChunk = std::size_t{1} << (63 - kLengthBits);

constexpr std::uint64_t PlaceOf(std::size_t offset, std::size_t length, char eol) noexcept {
  return std::uint64_t{offset} << (kLengthBits + 1) |
         (eol == '\0' ? std::uint64_t{1} << kLengthBits : 0) |
         (length < kLongLine ? std::uint64_t{length} : kLongLine);
}

constexpr std::size_t OffsetOf(const Line& line) noexcept {
  return static_cast<std::size_t>(line.place >> (kLengthBits + 1));
}

constexpr bool IsLong(const Line& line) noexcept { return (line.place & kLongLine) == kLongLine; }

// The length of `line` in the chunk's `text`.
inline std::size_t LengthOf(const char* text, const Line& line) noexcept {
  if (!IsLong(line)) return static_cast<std::size_t>(line.place & kLongLine);
  const char eol = (line.place >> kLengthBits & 1U) != 0 ? '\0' : '\n';
  const char* from = text + OffsetOf(line) + kLongLine;
  // The line's end-of-line byte is there, somewhere after `from`.
  const auto* end = static_cast<const char*>(rawmemchr(from, eol));
  return static_cast<std::size_t>(kLongLine) + static_cast<std::size_t>(end - from);
}

inline std::string_view TextOf(const char* text, const Line& line) noexcept {
  return {text + OffsetOf(line), LengthOf(text, line)};
}

// The number of bytes equal to `byte` in data[0, size).
std::size_t CountByte(const char* data, std::size_t size, char byte) noexcept;

// The least text SplitLines() groups (see there), and the least number of
// lines, estimated from its first MB.
inline constexpr std::size_t kGroupedSplitFrom = std::size_t{8} << 20;
inline constexpr std::size_t kGroupedSplitLines = std::size_t{1} << 18;

// Cuts `text`, in which every line ends with `eol` and which is at most
// kMaxChunk bytes, into `lines` (replacing what they held), on up to
// `threads` threads.  When `check_utf8` holds, returns the index of the
// first line that is not valid UTF-8, else (and otherwise) lines.size().
// With `groups`, the lines of a text of kGroupedSplitFrom bytes or more
// and about kGroupedSplitLines lines or more (on several threads) may come
// grouped by the leading bytes of their prefix instead of in input order
// (then each group is in input order): *groups then holds the bounds of
// the groups and last a depth: the lines of every group but the first and
// the last agree on that many leading prefix bytes, else it is left empty and the lines are in
// input order.  On invalid UTF-8 only the line whose index is returned is
// sure to be set.
std::size_t SplitLines(std::string_view text, char eol, const Order& order, bool check_utf8,
                       unsigned threads, Buffer<Line>& lines,
                       std::vector<std::size_t>* groups = nullptr);

// Work that SortLines() runs beside the sort, on the lines already sorted
// for good, in order from the first (writing them out).  Its calls are
// made with the sort's `lock` held, which they may let go while they work
// and must hold again when they return.
class SortFollower {
 public:
  SortFollower() = default;
  SortFollower(const SortFollower&) = delete;
  SortFollower& operator=(const SortFollower&) = delete;
  virtual ~SortFollower() = default;
  // Does a piece of the follower's work, if there is one, on the thread
  // that called SortLines() when `leader`, else on a helper; lines[0,
  // final) are sorted for good (final == n once the sort is done).
  // Returns whether it did any.  The leader must be able to do all of it
  // alone.
  virtual bool Step(std::unique_lock<std::mutex>& lock, std::size_t final, bool leader) = 0;
  // Whether no work is left for this thread (the leader: none at all).
  [[nodiscard]] virtual bool Finished(bool leader) const = 0;
};

// Sorts lines[0, n) of `text` by `order`, lines that compare equal in
// input order, on up to `threads` threads.  `groups`, when not null or
// empty, are the bounds SplitLines() gave for these lines.  With a
// `follower`, it runs beside the sort, and SortLines() returns once it has
// finished.
void SortLines(Line* lines, std::size_t n, const char* text, const Order& order, unsigned threads,
               const std::vector<std::size_t>* groups = nullptr, SortFollower* follower = nullptr);

// For each i in [begin, end) (begin >= 1) of sorted lines[0, n), sets
// first[i - begin] to 1 when line i differs from line i - 1 by `order`
// (it begins a run of equal lines), else to 0.  Prefixes may be of
// different bytes after the sort (see the engine): the lines themselves
// are compared.  No line at or past n is read.
void MarkFirstOfRuns(const Line* lines, std::size_t begin, std::size_t end, std::size_t n,
                     const char* text, const Order& order, unsigned char* first);

// Keeps the first of each run of equal lines in sorted lines[0, n), on up
// to `threads` threads; returns how many are left.
std::size_t UniqueLines(Line* lines, std::size_t n, const char* text, const Order& order,
                        unsigned threads = 1);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_LINES_H
