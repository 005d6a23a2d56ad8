// input.h -- reading the input files in turn into chunks of whole lines,
// each chunk as large as the memory budget allows, and reading a file
// line by line (for -c, -m and the merge of sorted runs).
#ifndef DIACASE_SORT_INPUT_H
#define DIACASE_SORT_INPUT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffer.h"

namespace diacase_sort {

// The name of input `file` in messages: "-" is standard input.
std::string DisplayName(const std::string& file);

// Where in a chunk a run of lines of one input begins, for messages that
// name a file and a line.
struct Segment {
  std::size_t source;      // index into the list of files
  std::size_t first_line;  // its line number there, from 1
  std::size_t begin;       // its offset in the chunk
};

struct Chunk {
  Buffer<char> text;  // whole lines, each ended by the end-of-line byte
  std::size_t lines = 0;
  std::vector<Segment> segments;

  // The input (index into the list of files) and line number (from 1) of
  // the line that begins at `offset`.
  std::pair<std::size_t, std::size_t> Where(std::size_t offset, char eol) const;
};

// The room Fill() gives its next read: the capacity the chunk's text is
// to have (at least `capacity`, the one it has) and the bytes to read
// into it after its first `used`.  `records` is what the chunk's line
// records take (0 while it holds no whole line: it then grows
// geometrically, however small the budget), `budget` the memory the chunk may take, `left` the
// bytes left in a regular file from its offset (kUnknownLeft for a pipe or a terminal).
struct ReadPlan {
  std::size_t capacity;
  std::size_t read;
};
inline constexpr std::size_t kUnknownLeft = static_cast<std::size_t>(-1);
ReadPlan PlanRead(std::size_t used, std::size_t capacity, std::size_t records, std::size_t budget,
                  std::size_t left);

// Reads the files in turn.  Reading costs the memory the text takes (and
// the line records), never a fixed amount per file.
class InputReader {
 public:
  // `threads`: how many threads may read a large block of a regular file
  // at once.
  InputReader(const std::vector<std::string>& files, char eol, unsigned threads = 1);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();

  // Replaces the chunk's contents with the next whole lines, until the
  // input ends or the text and its line records (`record_size` bytes a
  // line) reach `budget` bytes (or kMaxChunk).  A last line without an
  // end-of-line byte is given one.  Returns false once the input is done
  // (the chunk holds its last lines, maybe none).  Fails naming a file
  // that cannot be opened or read.
  bool Fill(Chunk& chunk, std::size_t budget, std::size_t record_size);

 private:
  bool OpenNext();

  const std::vector<std::string>& files_;
  char eol_;
  unsigned threads_;
  std::size_t next_file_ = 0;
  int fd_ = -1;
  std::size_t source_ = 0;        // the file being read
  std::size_t source_lines_ = 0;  // its lines read so far
  bool source_has_data_ = false;
  std::string carry_;  // a line cut by the end of the last chunk
};

// Reads lines from a file descriptor, one at a time, in large blocks.
class LineReader {
 public:
  // Takes over `fd` (closed at the end unless it is standard input).
  LineReader(int fd, std::string name, char eol);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens `file` ("-" for standard input); fails naming it.
  static int Open(const std::string& file);

  // Sets `line` to the next line, without its end-of-line byte, valid until
  // the next call; returns false at the end.  A last line without an
  // end-of-line byte is still a line.  Fails naming the file on a read
  // error.
  bool Next(std::string_view* line);

  std::size_t line_number() const noexcept { return line_number_; }
  const std::string& name() const noexcept { return name_; }

 private:
  int fd_;
  std::string name_;
  char eol_;
  // Not filled in advance: a small file touches only the pages it reads
  // into, so that merging many of them costs what they hold.
  Buffer<char> buffer_;
  std::size_t begin_ = 0;  // unread part: buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  std::size_t line_number_ = 0;
};

}  // namespace diacase_sort

#endif  // DIACASE_SORT_INPUT_H
