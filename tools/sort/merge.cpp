#include "merge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "failure.h"
#include "fan_in.h"
#include "input.h"
#include "scratch.h"
#include "thread_pool.h"
#include "utf8_text.h"

namespace diacase_sort {

namespace {

struct Source {
  std::unique_ptr<LineReader> reader;
  std::string_view line;
  std::size_t index;  // position among the sources: earlier wins ties
};

// Makes a scratch file in `dir`, has `fill` write it through a Writer, and
// returns its path.  A failed write or close fails the program, naming the
// folder; the file is registered as scratch, so it goes on any exit.
template <class Fill>
std::string WriteScratchRun(const std::string& dir, Fill fill) {
  std::string path;
  const int fd = CreateScratchFile(dir, "diacase-sort.", &path);
  Writer w(fd, Writer::Kind::kScratch, dir);
  fill(w);
  w.Flush();
  if (close(fd) != 0) w.FailWith(errno);
  return path;
}

// Merges readers (in source order) into `out`.
void Merge(std::vector<Source>& sources, const MergeSettings& s, Writer& out) {
  const Order& order = *s.order;
  auto advance = [&](Source& src) {
    if (!src.reader->Next(&src.line)) return false;
    if (s.check_utf8 && !utf8_text::Valid(src.line)) {
      FailNotUtf8(src.reader->name(), src.reader->line_number());
    }
    return true;
  };
  // A heap of the sources by their current line, the first on top.
  auto after = [&](const Source* a, const Source* b) {
    const int c = order.Compare(a->line, b->line);
    return c != 0 ? c > 0 : a->index > b->index;
  };
  std::vector<Source*> heap;
  for (Source& src : sources) {
    if (advance(src)) heap.push_back(&src);
  }
  std::make_heap(heap.begin(), heap.end(), after);
  std::string last;
  bool have_last = false;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Source* top = heap.back();
    if (!s.unique || !have_last || order.Compare(last, top->line) != 0) {
      out.Line(top->line, s.eol);
      if (s.unique) {
        last.assign(top->line);
        have_last = true;
      }
    }
    if (advance(*top)) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
    }
  }
}

std::vector<Source> OpenSources(const std::vector<std::string>& files, std::size_t first,
                                std::size_t count, bool user_files, char eol) {
  std::vector<Source> sources;
  for (std::size_t i = first; i < first + count; ++i) {
    const int fd = LineReader::Open(files[i]);
    sources.push_back(
        {std::make_unique<LineReader>(fd, user_files ? DisplayName(files[i]) : files[i], eol),
         {},
         i - first});
  }
  return sources;
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the Sources own their readers

}  // namespace

namespace {

// Copies lines[0, n) of `text`, each with its end-of-line byte, to `out`
// (with `keep`, only the lines i with keep[i] != 0).
template <class Out>
void CopyLines(const char* text, const Line* lines, std::size_t n, Out& out,
               const unsigned char* keep = nullptr) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(text + OffsetOf(lines[i + kAhead]));
    if (keep != nullptr && keep[i] == 0) continue;
    out.Write(std::string_view(text + OffsetOf(lines[i]), LengthOf(text, lines[i]) + 1));
  }
}

// Lines per measured block: WriteLines() counts the bytes of each block of
// this many lines, then cuts the output into batches of about kBatchBytes
// of whole blocks, gathered in memory on every thread.  A batch of more
// than kDirectBytes (long lines) is not gathered but written line by line
// from the text.
constexpr std::size_t kBlockLines = 4096;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
constexpr std::size_t kDirectBytes = std::size_t{8} << 20;
// The output gathered ahead of the one being written, at most (see
// WriteLines): memory over what the text and its line records take, so
// small.  Once the records of gathered batches are given back, more may be
// gathered ahead in their place.
constexpr std::uint64_t kAheadBytes = std::uint64_t{1} << 20;
// The same for the batches written beside the sort (see StreamFollower),
// whose gathering threads would otherwise wait on the one that writes.
constexpr std::uint64_t kFollowAheadBytes = std::uint64_t{4} << 20;

// Gives the memory of the whole pages of [from, to) back to the system;
// returns the bytes given back.
std::uint64_t ReleasePages(const void* from, const void* to) noexcept {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(to) / page * page;
  if (end <= begin) return 0;
  // NOLINTNEXTLINE(*-reinterpret-cast,*-no-int-to-ptr): whole pages inside [from, to)
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) return 0;
  return end - begin;
}

// The start of the page holding `at`.
const char* PageStart(const char* at) noexcept {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // NOLINTNEXTLINE(*-reinterpret-cast,*-no-int-to-ptr): within the same block
  return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(at) / page * page);
}

// Memory a batch is gathered in: fresh, a mapping of its own, faulted in
// at once, unmapped once the batch is written (a batch whose pages are
// handed to a pipe: they are never written again; unmapping them leaves
// the pipe its references); else a buffer that is used again.
class BatchMemory {
 public:
  BatchMemory() = default;
  BatchMemory(const BatchMemory&) = delete;
  BatchMemory& operator=(const BatchMemory&) = delete;
  BatchMemory(BatchMemory&&) = delete;
  BatchMemory& operator=(BatchMemory&&) = delete;
  ~BatchMemory() { Unmap(); }

  // A fresh mapping is faulted in at once unless `populate` is false
  // (then see Populate()).
  char* Get(std::size_t size, bool fresh, bool populate = true) {
    if (!fresh) {
      Unmap();
      if (reused_.size() < size) reused_.resize(size);
      return reused_.data();
    }
    Unmap();
    mapped_size_ = size;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapped_ = static_cast<char*>(p);
    return mapped_;
  }
  void Unmap() noexcept {
    if (mapped_ != nullptr) munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
  }

 private:
  std::vector<char> reused_;
  char* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
};

// Faults in the pages of [from, to) at once, where the system can (else
// they are faulted in as they are written).
void Populate(const char* from, const char* to) noexcept {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(from) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(to) + page - 1) / page * page;
  // NOLINTNEXTLINE(*-reinterpret-cast,*-no-int-to-ptr): whole pages of one mapping
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}

// Copies lines[0, n) of `text`, each with its end-of-line byte, to `to`
// (with `keep`, only the lines i with keep[i] != 0); returns the end.
char* GatherLines(const char* text, const Line* lines, std::size_t n, char* to,
                  const unsigned char* keep = nullptr) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(text + OffsetOf(lines[i + kAhead]));
    if (keep != nullptr && keep[i] == 0) continue;
    const std::size_t size = LengthOf(text, lines[i]) + 1;
    std::memcpy(to, text + OffsetOf(lines[i]), size);
    to += size;
  }
  return to;
}

}  // namespace

void WriteLines(const char* text, const Line* lines, std::size_t n, Writer& out, unsigned threads,
                bool discard) {
  // Finding the sink widens a pipe, which pays on one thread too.
  out.Flush();
  const Writer::Sink sink = out.sink();
  if (threads <= 1 || n < 16 * kBlockLines) {
    CopyLines(text, lines, n, out);
    return;
  }
  // The bytes of each block, then batches of whole blocks and the offset
  // of each batch in the output.
  const std::size_t blocks = (n + kBlockLines - 1) / kBlockLines;
  std::vector<std::uint64_t> block_bytes(blocks);
  constexpr std::size_t kBlocksATask = 64;
  ParallelFor((blocks + kBlocksATask - 1) / kBlocksATask, threads, [&](std::size_t t) {
    const std::size_t last = std::min(blocks, (t + 1) * kBlocksATask);
    for (std::size_t b = t * kBlocksATask; b < last; ++b) {
      const std::size_t to = std::min(n, (b + 1) * kBlockLines);
      std::uint64_t size = 0;
      for (std::size_t i = b * kBlockLines; i < to; ++i) size += LengthOf(text, lines[i]) + 1;
      block_bytes[b] = size;
    }
  });
  struct Batch {
    std::size_t first;  // line
    std::size_t count;  // lines
    std::uint64_t offset;
    std::uint64_t bytes;
  };
  // Into a regular file every thread holds a batch at once: smaller ones,
  // so that together they stay about kAheadBytes.
  const std::uint64_t batch_bytes = sink == Writer::Sink::kPositional
                                        ? std::max<std::uint64_t>(kAheadBytes / threads, 64 << 10)
                                        : kBatchBytes;
  std::vector<Batch> batches;
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (batches.empty() || batches.back().bytes >= batch_bytes) {
      batches.push_back({b * kBlockLines, 0, total, 0});
    }
    Batch& batch = batches.back();
    batch.count += std::min(n, (b + 1) * kBlockLines) - b * kBlockLines;
    batch.bytes += block_bytes[b];
    total += block_bytes[b];
  }
  if (sink == Writer::Sink::kPositional) {
    // Every thread writes what it gathers at its place.
    ParallelFor(batches.size(), threads, [&](std::size_t k) {
      const Batch& b = batches[k];
      if (b.bytes > kDirectBytes) {
        std::uint64_t at = b.offset;
        for (std::size_t i = b.first; i < b.first + b.count; ++i) {
          const std::string_view line(text + OffsetOf(lines[i]), LengthOf(text, lines[i]) + 1);
          out.PutAt(line, at);
          at += line.size();
        }
        return;
      }
      thread_local BatchMemory memory;
      char* to = memory.Get(b.bytes, false);
      GatherLines(text, lines + b.first, b.count, to);
      if (discard) ReleasePages(lines + b.first, lines + b.first + b.count);
      out.PutAt(std::string_view(to, b.bytes), b.offset);
    });
    out.Advance(total);
    return;
  }
  // In order: this thread writes each batch in turn while the others
  // gather the batches after it, as far ahead as the memory allows: the
  // batches taken and not yet written hold at most kAheadBytes, plus what
  // the written batches' line records gave back (with `discard`).  This
  // thread gathers a batch itself when no other has taken it yet.
  // Each batch is gathered in a mapping of its own, unmapped once written
  // (into a pipe, its pages are handed over): the batches' memory is then
  // only what is gathered ahead, where buffers used again would each stay
  // as long as the write.
  const bool handed = sink == Writer::Sink::kPipe;
  struct Taken {
    std::unique_ptr<BatchMemory> memory;
    char* bytes = nullptr;  // null: written from the text
    bool done = false;
  };
  std::vector<Taken> taken(batches.size());
  std::vector<std::unique_ptr<BatchMemory>> spare;
  std::mutex mutex;
  std::condition_variable gathered;  // this thread waits for its next batch
  std::condition_variable roomier;   // the others wait for room to take one
  std::size_t next = 0;              // the first batch not taken
  std::size_t written = 0;           // batches written
  std::uint64_t ahead = 0;           // bytes of the batches taken, not written
  std::uint64_t given_back = 0;      // bytes of line records discarded
  bool stop = false;                 // some thread failed
  // Whether batch `next` may be taken now (with `mutex` held).
  auto room = [&] {
    return next < batches.size() &&
           (ahead == 0 || ahead + batches[next].bytes <= kAheadBytes + given_back);
  };
  // Takes batch `next`, with `mutex` held; then gathers it without.
  auto take = [&](std::unique_lock<std::mutex>& lock) {
    const std::size_t k = next++;
    const Batch& b = batches[k];
    ahead += b.bytes;
    // Room for more: one more thread may take the next (which wakes
    // another in turn, as long as there is room); none left: all may go.
    if (next == batches.size()) {
      roomier.notify_all();
    } else if (room()) {
      roomier.notify_one();
    }
    std::unique_ptr<BatchMemory> memory;
    if (!spare.empty()) {
      memory = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    if (!memory) memory = std::make_unique<BatchMemory>();
    char* to = nullptr;
    std::uint64_t freed = 0;
    if (b.bytes <= kDirectBytes && !discard) {
      to = memory->Get(b.bytes, /*fresh=*/true);
      GatherLines(text, lines + b.first, b.count, to);
    } else if (b.bytes <= kDirectBytes) {
      // Block by block, each block's records are given back once gathered
      // (but the pages they share with the block or batch after), before
      // the next block's output pages are faulted in: the batch takes
      // hardly more memory than its records did.
      to = memory->Get(b.bytes, /*fresh=*/true, /*populate=*/false);
      char* at = to;
      const auto* released = reinterpret_cast<const char*>(lines + b.first);  // NOLINT
      for (std::size_t i = b.first; i < b.first + b.count; i += kBlockLines) {
        const std::size_t count = std::min(kBlockLines, b.first + b.count - i);
        Populate(at, at + block_bytes[i / kBlockLines]);
        at = GatherLines(text, lines + i, count, at);
        const auto* end = reinterpret_cast<const char*>(lines + i + count);  // NOLINT
        freed += ReleasePages(released, end);
        released = std::max(released, PageStart(end));
      }
    }
    lock.lock();
    given_back += freed;
    taken[k] = Taken{std::move(memory), to, true};
    gathered.notify_one();
    if (freed > 0 && room()) roomier.notify_one();
  };
  auto halt = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    gathered.notify_all();
    roomier.notify_all();
  };
  const std::function<void()> help = [&] {
    try {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        roomier.wait(lock, [&] { return stop || next >= batches.size() || room(); });
        if (stop || next >= batches.size()) return;
        take(lock);
      }
    } catch (...) {
      halt();
      throw;
    }
  };
  const std::function<void()> own = [&] {
    try {
      for (std::size_t k = 0; k < batches.size(); ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        if (next == k) take(lock);
        gathered.wait(lock, [&] { return stop || taken[k].done; });
        if (stop) return;
        Taken t = std::move(taken[k]);
        lock.unlock();
        const Batch& b = batches[k];
        if (t.bytes == nullptr) {
          CopyLines(text, lines + b.first, b.count, out);
          out.Flush();
        } else {
          out.PutBlock(std::string_view(t.bytes, b.bytes), handed);
          // Into a pipe the pages are the pipe's now: unmapped, never
          // written again.
          t.memory->Unmap();
        }
        lock.lock();
        written = k + 1;
        ahead -= b.bytes;
        spare.push_back(std::move(t.memory));
        if (room()) roomier.notify_one();
      }
    } catch (...) {
      halt();
      throw;
    }
  };
  RunWithHelpers(threads, own, help);
}

namespace {

// Writes the lines of a sort in order as they come sorted, in batches of
// about kBatchBytes gathered on every thread (see WriteLines): the thread
// that sorts writes each batch in turn once it is gathered, gathering it
// itself when no other thread has; the others gather the batches after
// it, as far ahead as kFollowAheadBytes (plus the line records given back)
// allows, before they sort.  A batch holds a fixed number of lines, about
// kBatchBytes of them on average.  Batches are gathered into buffers that
// are used again and copied into a pipe by write(), not handed over as
// pages: unmapping each batch's pages, while the other threads sort,
// cost the writing thread more than the copy.
class StreamFollower final : public SortFollower {
 public:
  StreamFollower(const char* text, std::size_t text_size, Line* lines, std::size_t n, Writer& out,
                 const Order* unique, bool discard, const std::function<void()>& sorted)
      : text_(text),
        lines_(lines),
        n_(n),
        out_(out),
        unique_(unique),
        discard_(discard),
        sorted_(sorted) {
    const std::size_t average = std::max<std::size_t>(1, text_size / std::max<std::size_t>(n, 1));
    per_ = std::max<std::size_t>(1, kBatchBytes / average);
    estimate_ = per_ * average;
    taken_.resize((n + per_ - 1) / per_);
  }

  bool Step(std::unique_lock<std::mutex>& lock, std::size_t final, bool leader) override {
    if (final == n_ && !told_sorted_) {
      told_sorted_ = true;
      if (sorted_) sorted_();
    }
    const std::size_t count = taken_.size();
    if (leader && written_ < count && taken_[written_].done) {
      Write(lock);
      return true;
    }
    if (next_ < count && End(next_) <= final &&
        (leader ? next_ == written_ : ahead_ == 0 || ahead_ + estimate_ <= Allowance(final))) {
      Take(lock);
      return true;
    }
    return false;
  }

  [[nodiscard]] bool Finished(bool leader) const override {
    return (leader ? written_ : next_) == taken_.size();
  }

 private:
  struct Taken {
    std::unique_ptr<BatchMemory> memory;
    char* bytes = nullptr;
    std::uint64_t size = 0;
    bool direct = false;              // written from the text, not gathered
    std::vector<unsigned char> keep;  // with -u, written from the text: the lines kept
    bool done = false;
  };

  // How many bytes of batches may be gathered ahead: kFollowAheadBytes, and
  // once the sort is done (its own memory is given back), as much more as
  // the line records given back.
  [[nodiscard]] std::uint64_t Allowance(std::size_t final) const noexcept {
    return kFollowAheadBytes + (final == n_ ? given_back_ : 0);
  }
  [[nodiscard]] std::size_t First(std::size_t k) const noexcept { return k * per_; }
  [[nodiscard]] std::size_t End(std::size_t k) const noexcept {
    return std::min(n_, (k + 1) * per_);
  }

  void Take(std::unique_lock<std::mutex>& lock) {
    const std::size_t k = next_++;
    ahead_ += estimate_;
    std::unique_ptr<BatchMemory> memory;
    if (!spare_.empty()) {
      memory = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    const Line* first = lines_ + First(k);
    const std::size_t count = End(k) - First(k);
    // With -u, the first of each run of equal lines (the line before this
    // batch is sorted too).
    std::vector<unsigned char> keep;
    if (unique_ != nullptr) {
      keep.assign(count, 1);
      const std::size_t from = std::max<std::size_t>(First(k), 1);
      MarkFirstOfRuns(lines_, from, End(k), n_, text_, *unique_, keep.data() + (from - First(k)));
    }
    const unsigned char* kept = keep.empty() ? nullptr : keep.data();
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (kept == nullptr || kept[i] != 0) size += LengthOf(text_, first[i]) + 1;
    }
    if (!memory) memory = std::make_unique<BatchMemory>();
    char* to = nullptr;
    std::uint64_t freed = 0;
    if (size <= kDirectBytes) {
      to = memory->Get(size, false);
      GatherLines(text_, first, count, to, kept);
      keep.clear();
      // Gathered: its records are wanted no more (the pages it shares with
      // the batches next to it stay until the end; with -u, so does the
      // page of its last one, which the next batch compares with).
      if (discard_) freed = ReleasePages(first, first + count - (unique_ != nullptr ? 1 : 0));
    }
    lock.lock();
    ahead_ = ahead_ - estimate_ + size;
    given_back_ += freed;
    taken_[k] = Taken{std::move(memory), to, size, size > kDirectBytes, std::move(keep), true};
  }

  void Write(std::unique_lock<std::mutex>& lock) {
    const std::size_t k = written_;
    Taken t = std::move(taken_[k]);
    lock.unlock();
    if (t.direct) {
      CopyLines(text_, lines_ + First(k), End(k) - First(k), out_,
                t.keep.empty() ? nullptr : t.keep.data());
      out_.Flush();
    } else {
      out_.PutBlock(std::string_view(t.bytes, t.size), false);
    }
    lock.lock();
    written_ = k + 1;
    ahead_ -= t.size;
    spare_.push_back(std::move(t.memory));
  }

  const char* text_;
  Line* lines_;
  std::size_t n_;
  Writer& out_;
  const Order* unique_;  // with -u: the order that says which lines are equal
  bool discard_;
  const std::function<void()>& sorted_;
  bool told_sorted_ = false;
  std::size_t per_ = 1;         // lines a batch
  std::uint64_t estimate_ = 0;  // bytes a batch, on average
  std::vector<Taken> taken_;    // each batch
  std::vector<std::unique_ptr<BatchMemory>> spare_;
  std::size_t next_ = 0;          // the first batch not taken
  std::size_t written_ = 0;       // batches written
  std::uint64_t ahead_ = 0;       // bytes of the batches taken, not written
  std::uint64_t given_back_ = 0;  // bytes of line records discarded
};

}  // namespace

bool CanSortWhileWriting(Writer& out) {
  out.Flush();
  return out.sink() != Writer::Sink::kPositional;
}

void SortAndWriteLines(const char* text, std::size_t text_size, Line* lines, std::size_t n,
                       const Order& order, unsigned threads, const std::vector<std::size_t>* groups,
                       Writer& out, bool unique, bool discard,
                       const std::function<void()>& sorted) {
  out.Flush();
  StreamFollower follower(text, text_size, lines, n, out, unique ? &order : nullptr, discard,
                          sorted);
  SortLines(lines, n, text, order, threads, groups, &follower);
}

void GiveBack(const char* begin, const char* end, unsigned threads) {
  constexpr std::size_t kSlice = std::size_t{8} << 20;
  const auto size = static_cast<std::size_t>(end - begin);
  ParallelFor((size + kSlice - 1) / kSlice, threads, [&](std::size_t k) {
    ReleasePages(begin + k * kSlice, begin + std::min(size, (k + 1) * kSlice));
  });
}

void MergeFiles(const std::vector<std::string>& files, const MergeSettings& settings, Writer& out) {
  const std::size_t fan_in = MergeFanIn(settings.batch_size);
  if (files.size() <= fan_in) {
    std::vector<Source> sources = OpenSources(files, 0, files.size(), true, settings.eol);
    Merge(sources, settings, out);
    return;
  }
  // Too many to read at once: merge them in groups into runs first.
  MergeSettings run_settings = settings;
  RunFiles runs(run_settings);
  for (std::size_t first = 0; first < files.size(); first += fan_in) {
    const std::size_t count = std::min(fan_in, files.size() - first);
    std::vector<Source> sources = OpenSources(files, first, count, true, settings.eol);
    const std::string run =
        WriteScratchRun(settings.temp_dir, [&](Writer& w) { Merge(sources, settings, w); });
    sources.clear();  // closed before Adopt() may open runs to combine them
    runs.Adopt(run);
  }
  runs.MergeInto(out);
}

RunFiles::~RunFiles() {
  for (const std::string& p : paths_) RemoveScratchFile(p);
}

void RunFiles::Adopt(const std::string& path) {
  paths_.push_back(path);
  levels_.push_back(0);
  Carry();
}

void RunFiles::Add(const char* text, const Line* lines, std::size_t n) {
  Adopt(WriteScratchRun(settings_.temp_dir, [&](Writer& w) { WriteLines(text, lines, n, w); }));
}

void RunFiles::Carry() {
  // Runs combine as the digits of a counter in base fan_in carry: a full
  // set of runs of one level becomes one run of the next.  So each byte is
  // rewritten once a level, log(runs) / log(fan_in) times in all, and at
  // most fan_in - 1 runs wait at each level; combining whatever had
  // gathered instead rewrites the oldest runs each time, which grows with
  // the square of their number.
  for (;;) {
    const std::size_t fan_in = MergeFanIn(settings_.batch_size);
    const std::size_t n_runs = levels_.size();
    std::size_t same = 1;
    while (same < n_runs && levels_[n_runs - 1 - same] == levels_.back()) ++same;
    if (same < fan_in) break;
    Combine(n_runs - fan_in, fan_in);
  }
}

void RunFiles::Combine(std::size_t first, std::size_t count) {
  if (count < 2) return;
  MergeSettings s = settings_;
  s.check_utf8 = false;
  std::vector<Source> sources = OpenSources(paths_, first, count, false, s.eol);
  const std::string path = WriteScratchRun(s.temp_dir, [&](Writer& w) { Merge(sources, s, w); });
  sources.clear();
  for (std::size_t i = first; i < first + count; ++i) RemoveScratchFile(paths_[i]);
  const auto at = static_cast<std::ptrdiff_t>(first);
  const auto end = static_cast<std::ptrdiff_t>(first + count);
  paths_.erase(paths_.begin() + at, paths_.begin() + end);
  paths_.insert(paths_.begin() + at, path);
  const unsigned level = levels_[first] + 1;
  levels_.erase(levels_.begin() + at, levels_.begin() + end);
  levels_.insert(levels_.begin() + at, level);
}

void RunFiles::MergeInto(Writer& out) {
  // Down to what one merge may open, combining the newest (the smallest)
  // runs first: as few bytes as possible go through a scratch run again.
  for (std::size_t fan_in = MergeFanIn(settings_.batch_size); paths_.size() > fan_in;
       fan_in = MergeFanIn(settings_.batch_size)) {
    const std::size_t count = std::min(fan_in, paths_.size() - fan_in + 1);
    Combine(paths_.size() - count, count);
  }
  MergeSettings s = settings_;
  s.check_utf8 = false;
  std::vector<Source> sources = OpenSources(paths_, 0, paths_.size(), false, s.eol);
  Merge(sources, s, out);
  sources.clear();
  for (const std::string& p : paths_) RemoveScratchFile(p);
  paths_.clear();
  levels_.clear();
}

}  // namespace diacase_sort
