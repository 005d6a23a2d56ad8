#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "lines.h"
#include "thread_pool.h"

namespace diacase_sort {

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;

[[noreturn]] void FailRead(const std::string& file, int err) { FailFile("cannot read", file, err); }

// read() that retries when interrupted.
ssize_t ReadSome(int fd, char* to, std::size_t n) {
  for (;;) {
    const ssize_t got = read(fd, to, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// What ReadBlock() read: how many bytes from its start, and how many of
// them are `eol`; `error` is an errno value when a read failed.
struct BlockRead {
  std::size_t bytes = 0;
  std::size_t eols = 0;
  int error = 0;
};

// Reads up to `n` bytes of regular file `fd` from its offset `at` into
// `to`, in pieces on up to `threads` threads (from the page cache a single
// reader is bound by one core's copying and page faults), counting `eol`
// bytes as it goes; the bytes read are those up to the first piece that
// came short (the file's end, or an error).  Leaves the file offset after
// them.
BlockRead ReadBlock(int fd, off_t at, char* to, std::size_t n, char eol, unsigned threads) {
  // Pieces of 1-4 MiB, about four a thread, so that the threads end
  // together.
  constexpr std::size_t kMinPiece = std::size_t{1} << 20;
  constexpr std::size_t kMaxPiece = std::size_t{4} << 20;
  const std::size_t piece =
      std::clamp(n / (std::size_t{4} * std::max(threads, 1U)), kMinPiece, kMaxPiece) &
      ~(kMinPiece - 1);
  const std::size_t pieces = (n + piece - 1) / piece;
  std::vector<BlockRead> got(pieces);
  ParallelFor(pieces, threads, [&](std::size_t k) {
    const std::size_t begin = k * piece;
    const std::size_t size = std::min(piece, n - begin);
    BlockRead& r = got[k];
    while (r.bytes < size) {
      const ssize_t m =
          pread(fd, to + begin + r.bytes, size - r.bytes, at + static_cast<off_t>(begin + r.bytes));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) {
        r.error = m < 0 ? errno : 0;
        break;
      }
      r.bytes += static_cast<std::size_t>(m);
    }
    r.eols = CountByte(to + begin, r.bytes, eol);
  });
  BlockRead all;
  for (const BlockRead& r : got) {
    all.bytes += r.bytes;
    all.eols += r.eols;
    if (r.bytes < piece) {
      all.error = r.error;
      break;
    }
  }
  if (lseek(fd, at + static_cast<off_t>(all.bytes), SEEK_SET) < 0 && all.error == 0) {
    all.error = errno;
  }
  return all;
}

}  // namespace

std::string DisplayName(const std::string& file) { return file; }

std::pair<std::size_t, std::size_t> Chunk::Where(std::size_t offset, char eol) const {
  auto seg = std::upper_bound(segments.begin(), segments.end(), offset,
                              [](std::size_t off, const Segment& s) { return off < s.begin; });
  // A chunk's first segment begins at 0, so `seg` follows it.
  if (seg != segments.begin()) --seg;
  const auto before =
      static_cast<std::size_t>(std::count(text.data() + seg->begin, text.data() + offset, eol));
  return {seg->source, seg->first_line + before};
}

ReadPlan PlanRead(std::size_t used, std::size_t capacity, std::size_t records, std::size_t budget,
                  std::size_t left) {
  const std::size_t in_use = used + records;
  std::size_t allowance = in_use < budget ? budget - in_use : 0;
  // A chunk that holds no whole line yet must take its first line however
  // long: it grows by as much as it holds (doubling), so that a line far
  // longer than the budget costs reallocations that copy, all told, about
  // its length, not one per page read.
  if (records == 0) allowance = std::max(allowance, used);
  std::size_t step = std::clamp(allowance, std::size_t{4096}, std::size_t{64} << 20);
  step = std::min(step, kMaxChunk - 1 - used);
  // Grow by half again when the room runs short, or at once to the rest
  // of a regular file when the budget allows: few reallocations, and
  // none for each small file.
  std::size_t room = capacity - used;
  std::size_t want = room < 4096 ? std::max(capacity / 2, kReadBlock) : 0;
  if (left != kUnknownLeft) {
    if (left > 0 && left >= room) {
      want = std::max(want, left + 1);
    } else if (left == 0 && room > 0) {
      // At its end (unless it grows): the read that finds the end needs
      // no more room.
      want = 0;
    }
  }
  want = std::min({want, std::max(allowance, std::size_t{4096}), kMaxChunk - 1 - used});
  ReadPlan plan{capacity, 0};
  if (want > room) {
    plan.capacity = used + want;
    room = want;
  }
  plan.read = std::min(room, step);
  return plan;
}

InputReader::InputReader(const std::vector<std::string>& files, char eol, unsigned threads)
    : files_(files), eol_(eol), threads_(threads) {}

InputReader::~InputReader() {
  if (fd_ > STDIN_FILENO) close(fd_);
}

bool InputReader::OpenNext() {
  if (next_file_ == files_.size()) return false;
  source_ = next_file_++;
  source_lines_ = 0;
  source_has_data_ = false;
  fd_ = LineReader::Open(files_[source_]);
  return true;
}

bool InputReader::Fill(Chunk& chunk, std::size_t budget, std::size_t record_size) {
  chunk.text.Clear();
  chunk.lines = 0;
  chunk.segments.clear();
  auto begin_segment = [&] {
    chunk.segments.push_back({source_, source_lines_ + 1, chunk.text.size()});
  };
  if (!carry_.empty()) {
    begin_segment();
    chunk.text.Resize(carry_.size());
    std::memcpy(chunk.text.data(), carry_.data(), carry_.size());
    carry_.clear();
  }
  for (;;) {
    if (fd_ < 0 && !OpenNext()) return false;
    const std::size_t used = chunk.text.size();
    struct stat st {};
    off_t here = -1;
    const bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    std::size_t left = kUnknownLeft;
    if (regular) {
      here = lseek(fd_, 0, SEEK_CUR);
      if (here >= 0) left = st.st_size > here ? static_cast<std::size_t>(st.st_size - here) : 0;
    }
    const ReadPlan plan =
        PlanRead(used, chunk.text.capacity(), chunk.lines * record_size, budget, left);
    chunk.text.Reserve(plan.capacity);
    const std::size_t room = plan.read;
    std::size_t found = 0;
    ssize_t got = 0;
    if (regular && here >= 0 && threads_ > 1 && room >= kReadBlock * 8) {
      const BlockRead r = ReadBlock(fd_, here, chunk.text.data() + used, room, eol_, threads_);
      if (r.bytes == 0 && r.error != 0) FailRead(files_[source_], r.error);
      got = static_cast<ssize_t>(r.bytes);
      found = r.eols;
    } else {
      got = ReadSome(fd_, chunk.text.data() + used, room);
      if (got < 0) FailRead(files_[source_], errno);
      found =
          got > 0 ? CountByte(chunk.text.data() + used, static_cast<std::size_t>(got), eol_) : 0;
    }
    if (got == 0) {
      if (fd_ > STDIN_FILENO) close(fd_);
      fd_ = -1;
      if (source_has_data_ && !chunk.text.empty() && chunk.text[chunk.text.size() - 1] != eol_) {
        chunk.text.PushBack(eol_);
        ++chunk.lines;
        ++source_lines_;
      }
      continue;
    }
    if (chunk.segments.empty() || chunk.segments.back().source != source_) begin_segment();
    source_has_data_ = true;
    const auto n = static_cast<std::size_t>(got);
    chunk.text.Resize(used + n);
    chunk.lines += found;
    source_lines_ += found;
    const bool at_limit = chunk.text.size() + 1 >= kMaxChunk;
    if (at_limit && chunk.lines == 0) {
      Fail(kExitTrouble, DisplayName(files_[source_]) + ": a line is too long to sort");
    }
    if (chunk.lines > 0 && (at_limit || chunk.text.size() + chunk.lines * record_size >= budget)) {
      // Full: keep the whole lines, carry the cut one over.
      const char* text = chunk.text.data();
      std::size_t end = chunk.text.size();
      while (text[end - 1] != eol_) --end;
      carry_.assign(text + end, chunk.text.size() - end);
      chunk.text.Resize(end);
      return true;
    }
  }
}

LineReader::LineReader(int fd, std::string name, char eol)
    : fd_(fd), name_(std::move(name)), eol_(eol) {
  buffer_.Resize(std::size_t{128} << 10);
}

LineReader::~LineReader() {
  if (fd_ > STDIN_FILENO) close(fd_);
}

int LineReader::Open(const std::string& file) {
  if (file == "-") return STDIN_FILENO;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);  // NOLINT(*-vararg): POSIX open
  if (fd < 0) FailRead(file, errno);
  return fd;
}

bool LineReader::Next(std::string_view* line) {
  for (;;) {
    const char* base = buffer_.data();
    const void* at = begin_ < end_ ? std::memchr(base + begin_, eol_, end_ - begin_) : nullptr;
    if (at != nullptr) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(at) - base);
      *line = std::string_view(base + begin_, stop - begin_);
      begin_ = stop + 1;
      ++line_number_;
      return true;
    }
    if (eof_) {
      if (begin_ == end_) return false;
      *line = std::string_view(base + begin_, end_ - begin_);
      begin_ = end_;
      ++line_number_;
      return true;
    }
    // Move the partial line to the front, growing the buffer for a long one.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.Resize(buffer_.size() * 2);
    const ssize_t got = ReadSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) FailRead(name_, errno);
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
  }
}

}  // namespace diacase_sort
