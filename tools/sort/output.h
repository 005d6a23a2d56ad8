// output.h -- where the sorted lines go: standard output, or the file of
// -o written in place so that it stays the same file (see OutputTarget).
#ifndef DIACASE_SORT_OUTPUT_H
#define DIACASE_SORT_OUTPUT_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace diacase_sort {

// Buffered writes to a descriptor; a failed write fails the program with
// the message the writer was made with.
class Writer {
 public:
  enum class Kind {
    kStandardOutput,  // "write error: REASON"
    kFile,            // "write failed: NAME: REASON"
    kScratch,         // "cannot write to scratch folder 'NAME': REASON"
  };
  Writer() = default;
  Writer(int fd, Kind kind, std::string name) { Reset(fd, kind, std::move(name)); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Write(std::string_view bytes) {
    if (bytes.size() > kSize - used_) {
      Flush();
      if (bytes.size() >= kSize) {
        WriteOut(bytes);
        return;
      }
    }
    std::char_traits<char>::copy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void Line(std::string_view text, char eol) {
    Write(text);
    Write(std::string_view(&eol, 1));
  }
  // Points the writer at `fd`, with nothing written yet.
  void Reset(int fd, Kind kind, std::string name);
  void Flush();

  // How large blocks gathered elsewhere best go out (see PutBlock and
  // PutAt), once the buffer is flushed.
  enum class Sink {
    kStream,      // in order, by write()
    kPipe,        // in order, the pages handed to the pipe (vmsplice)
    kPositional,  // a regular file: each block at its place, from any thread
  };
  // Finds the sink of the descriptor, the first time (a pipe is also
  // widened, so that its reader wakes less often).
  Sink sink();
  // Writes `bytes` after what is written.  With `handed`, on a pipe, the
  // pages themselves go into the pipe: the caller must never change them
  // again (unmapping them is fine).
  void PutBlock(std::string_view bytes, bool handed);
  // For kPositional: writes `bytes` at `offset` past what is written so
  // far; safe from several threads at once.  Advance() then counts the
  // bytes so written, as one run after what was written before.
  void PutAt(std::string_view bytes, std::uint64_t offset) const;
  void Advance(std::uint64_t bytes);
  std::uint64_t written() const noexcept { return written_ + used_; }
  [[noreturn]] void FailWith(int err) const;

 private:
  static constexpr std::size_t kSize = std::size_t{1} << 18;
  void WriteOut(std::string_view bytes);

  int fd_ = -1;
  Kind kind_ = Kind::kStandardOutput;
  bool sink_known_ = false;
  Sink sink_ = Sink::kStream;
  off_t base_ = 0;  // for kPositional: the descriptor's offset at written_ == 0
  std::string name_;
  std::string buffer_ = std::string(kSize, '\0');
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

// Writes `bytes` to standard output in full, or fails with "write error"
// and status 2.
void WriteStandardOutput(std::string_view bytes);

// The output of the sort.  Open() comes once the inputs are known to be
// readable and before any is read, so that a bad -o is refused at once and
// a missing input leaves no file made; Start() after all input is read;
// Finish() once everything is written.  A file Open() makes is removed
// unless Finish() completes, on a signal too.
//
// -o FILE stays what it is: its descriptor is opened for writing without
// truncation (write permission on the file itself is what counts), then
//  - a device, FIFO or socket is written directly;
//  - a regular file that was empty or new is written directly, then cut to
//    the output's size;
//  - a regular file that holds data is kept whole until the result is
//    complete: the result goes to a scratch file first (in FILE's folder
//    when that is writable, else the -T folder), which is synced; FILE is
//    given the space the result needs (so a full disk fails before FILE
//    changes; the folder is passed over when it has no room for the
//    copy); then the result is copied into FILE in place with the
//    signals held, FILE is cut to size and synced, and the scratch file
//    removed.  If that copy fails part way, the scratch file is kept and
//    the message names it.
class OutputTarget {
 public:
  OutputTarget() = default;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget();

  // `path` nullptr for standard output.  Fails, as sort does, with
  // "open failed: FILE: REASON" for an empty name, a folder or a file that
  // cannot be opened for writing.
  void Open(const char* path, const std::string& temp_dir);

  // Returns the writer for the output, about `expected` bytes long (used
  // to place the scratch file where it fits).
  Writer& Start(std::uint64_t expected = 0);
  void Finish();

 private:
  void CopyIntoPlace();
  // Notes that `path` (FILE, or the target of its dangling link) was made
  // by Open(), for removal unless Finish() completes.
  void Made(const std::string& path);

  const char* path_ = nullptr;
  std::string temp_dir_;
  int fd_ = -1;
  bool made_ = false;      // FILE did not exist and was made by Open()
  std::string made_path_;  // what Open() made: FILE, or its link's target
  bool finished_ = false;  // Finish() completed
  bool via_scratch_ = false;
  bool cut_to_size_ = false;
  off_t old_size_ = 0;
  std::string scratch_path_;
  int scratch_fd_ = -1;
  Writer writer_;
};

}  // namespace diacase_sort

#endif  // DIACASE_SORT_OUTPUT_H
