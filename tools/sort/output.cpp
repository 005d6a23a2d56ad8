#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"
#include "scratch.h"

namespace diacase_sort {

namespace {

// write() in full, retrying when interrupted; false with errno set.
bool WriteFully(int fd, const char* data, std::size_t size, off_t* at = nullptr) {
  while (size > 0) {
    const ssize_t put = at != nullptr ? pwrite(fd, data, size, *at) : write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    const auto n = static_cast<std::size_t>(put);
    data += n;
    size -= n;
    if (at != nullptr) *at += static_cast<off_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void Writer::Reset(int fd, Kind kind, std::string name) {
  fd_ = fd;
  kind_ = kind;
  name_ = std::move(name);
  used_ = 0;
  written_ = 0;
  sink_known_ = false;
}

Writer::Sink Writer::sink() {
  if (sink_known_) return sink_;
  sink_known_ = true;
  sink_ = Sink::kStream;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return sink_;
  if (S_ISFIFO(st.st_mode)) {
    // A 1 MiB pipe (what an ordinary user may ask for) rather than 64 KiB:
    // the reader takes 16 times fewer turns.  Refused or not, it is a pipe.
    constexpr int kPipeSize = 1 << 20;
    // NOLINTNEXTLINE(*-vararg): POSIX fcntl
    if (fcntl(fd_, F_GETPIPE_SZ) < kPipeSize) (void)fcntl(fd_, F_SETPIPE_SZ, kPipeSize);
    sink_ = Sink::kPipe;
  } else if (S_ISREG(st.st_mode)) {
    // Appending puts every write at the end, wherever it was aimed.
    const int flags = fcntl(fd_, F_GETFL);  // NOLINT(*-vararg): POSIX fcntl
    const off_t here = lseek(fd_, 0, SEEK_CUR);
    if (flags >= 0 && (flags & O_APPEND) == 0 && here >= 0) {
      base_ = here - static_cast<off_t>(written_ + used_);
      sink_ = Sink::kPositional;
    }
  }
  return sink_;
}

void Writer::PutBlock(std::string_view bytes, bool handed) {
  Flush();
  if (handed && sink() == Sink::kPipe) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      iovec v{const_cast<char*>(data), size};  // NOLINT(*-const-cast): vmsplice only reads
      const ssize_t put = vmsplice(fd_, &v, 1, 0);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EINVAL || errno == ENOSYS)) break;  // write() the rest
      if (put <= 0) FailWith(put == 0 ? EIO : errno);
      const auto n = static_cast<std::size_t>(put);
      data += n;
      size -= n;
      written_ += n;
    }
    bytes = std::string_view(data, size);
  }
  if (!bytes.empty()) WriteOut(bytes);
}

void Writer::PutAt(std::string_view bytes, std::uint64_t offset) const {
  auto at = static_cast<off_t>(static_cast<std::uint64_t>(base_) + written_ + offset);
  if (!WriteFully(fd_, bytes.data(), bytes.size(), &at)) FailWith(errno);
}

void Writer::Advance(std::uint64_t bytes) {
  written_ += bytes;
  // Later writes go on from there.
  if (lseek(fd_, static_cast<off_t>(static_cast<std::uint64_t>(base_) + written_), SEEK_SET) < 0) {
    FailWith(errno);
  }
}

void Writer::FailWith(int err) const {
  switch (kind_) {
    case Kind::kStandardOutput:
      Fail(kExitTrouble, std::string("write error: ") + std::strerror(err));
    case Kind::kFile:
      FailFile("write failed", name_, err);
    case Kind::kScratch:
      break;
  }
  Fail(kExitTrouble, "cannot write to scratch folder " + Quote(name_) + ": " + std::strerror(err));
}

void Writer::WriteOut(std::string_view bytes) {
  if (!WriteFully(fd_, bytes.data(), bytes.size())) FailWith(errno);
  written_ += bytes.size();
}

void Writer::Flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  used_ = 0;
  WriteOut(std::string_view(buffer_.data(), n));
}

void WriteStandardOutput(std::string_view bytes) {
  if (!WriteFully(STDOUT_FILENO, bytes.data(), bytes.size())) {
    Fail(kExitTrouble, std::string("write error: ") + std::strerror(errno));
  }
}

OutputTarget::~OutputTarget() {
  if (fd_ >= 0) close(fd_);
  if (scratch_fd_ >= 0) close(scratch_fd_);
  // A run that failed leaves no output file it made itself behind.
  if (made_ && !finished_) RemoveScratchFile(made_path_);
}

void OutputTarget::Open(const char* path, const std::string& temp_dir) {
  if (path == nullptr) return;
  path_ = path;
  temp_dir_ = temp_dir;
  if (*path == '\0') FailFile("open failed", "", ENOENT);
  // A file made here holds nothing to keep; one that exists is opened
  // without truncation and written in place.  A symbolic link is followed
  // to its target, which is created when missing.  A file made here is
  // registered at once, with the signals held from its making, so that a
  // signal or an error removes it.
  bool created = false;
  int err = 0;
  {
    const HoldSignals hold;
    fd_ = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // NOLINT(*-vararg)
    err = errno;
    if (fd_ >= 0) {
      created = true;
      Made(path);
    }
  }
  if (!created && err == EEXIST) {
    // Not held: opening a FIFO waits for its reader.
    fd_ = open(path, O_WRONLY | O_CLOEXEC);  // NOLINT(*-vararg): POSIX open
    err = errno;
    if (fd_ < 0 && err == ENOENT) {
      // A dangling symbolic link: its target is made, and is what a failed
      // run removes (not the link).
      const HoldSignals hold;
      fd_ = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);  // NOLINT(*-vararg)
      err = errno;
      if (fd_ >= 0) {
        created = true;
        char* target = realpath(path, nullptr);
        if (target != nullptr) {
          const std::string resolved(target);
          free(target);  // NOLINT(*-no-malloc,*-owning-memory): realpath's
          Made(resolved);
        }
      }
    }
  }
  if (fd_ < 0) FailFile("open failed", path, err);
  struct stat st {};
  if (fstat(fd_, &st) != 0) FailFile("open failed", path, errno);
  if (S_ISREG(st.st_mode)) {
    via_scratch_ = !created && st.st_size > 0;
    cut_to_size_ = !via_scratch_;
    old_size_ = st.st_size;
  }
}

void OutputTarget::Made(const std::string& path) {
  RegisterMadeFile(path);
  made_path_ = path;
  made_ = true;
}

Writer& OutputTarget::Start(std::uint64_t expected) {
  if (path_ == nullptr) {
    writer_.Reset(STDOUT_FILENO, Writer::Kind::kStandardOutput, "");
  } else if (via_scratch_) {
    // Next to FILE when its folder can take it, so the copy stays on one
    // disk; else in the scratch folder.
    std::string dir = FolderOf(path_);
    struct statvfs fs {};
    const bool room = statvfs(dir.c_str(), &fs) != 0 ||
                      static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize > expected + (1U << 20);
    if (room && access(dir.c_str(), W_OK | X_OK) == 0) {
      try {
        scratch_fd_ = CreateScratchFile(dir, ".diacase-sort.", &scratch_path_);
      } catch (const Failure&) {
        scratch_fd_ = -1;
      }
    }
    if (scratch_fd_ < 0) {
      dir = temp_dir_;
      scratch_fd_ = CreateScratchFile(dir, "diacase-sort.", &scratch_path_);
    }
    writer_.Reset(scratch_fd_, Writer::Kind::kScratch, dir);
  } else {
    writer_.Reset(fd_, Writer::Kind::kFile, path_);
  }
  return writer_;
}

void OutputTarget::CopyIntoPlace() {
  const auto size = static_cast<off_t>(writer_.written());
  if (fsync(scratch_fd_) != 0) writer_.FailWith(errno);
  // Reserve FILE's blocks first: a full disk fails here, FILE unchanged.
  int err = size > old_size_ ? posix_fallocate(fd_, 0, size) : 0;
  if (err == EOPNOTSUPP || err == EINVAL) {
    // No preallocation here: grow FILE with zeros past its old end.
    const std::vector<char> zeros(std::size_t{1} << 16, '\0');
    off_t at = old_size_;
    err = 0;
    while (err == 0 && at < size) {
      const auto n =
          static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(zeros.size())));
      if (!WriteFully(fd_, zeros.data(), n, &at)) err = errno;
    }
  }
  if (err != 0) {
    (void)ftruncate(fd_, old_size_);
    FailFile("write failed", path_, err);
  }
  const HoldSignals hold;
  std::vector<char> block(std::size_t{1} << 20);
  off_t at = 0;
  bool ok = true;
  while (ok && at < size) {
    const ssize_t got = pread(scratch_fd_, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      ok = false;
      break;
    }
    ok = WriteFully(fd_, block.data(), static_cast<std::size_t>(got), &at);
  }
  ok = ok && ftruncate(fd_, size) == 0 && fsync(fd_) == 0;
  if (!ok) {
    err = errno;
    // FILE is part new, part old: the whole result stays in the scratch file.
    KeepScratchFile(scratch_path_);
    Fail(kExitTrouble, std::string("write failed: ") + path_ + ": " + std::strerror(err) +
                           "; the sorted output is kept in " + Quote(scratch_path_));
  }
  close(scratch_fd_);
  scratch_fd_ = -1;
  RemoveScratchFile(scratch_path_);
}

void OutputTarget::Finish() {
  writer_.Flush();
  if (path_ == nullptr) return;
  if (via_scratch_) {
    CopyIntoPlace();
  } else if (cut_to_size_ && ftruncate(fd_, static_cast<off_t>(writer_.written())) != 0) {
    FailFile("write failed", path_, errno);
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) FailFile("write failed", path_, errno);
  finished_ = true;
  // Complete: the file stays, whatever comes now.
  if (made_) KeepScratchFile(made_path_);
}

}  // namespace diacase_sort
