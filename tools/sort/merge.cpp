#include "merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "failure.h"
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
}

}  // namespace

namespace {

// Copies lines[0, n) of `text`, each with its end-of-line byte, to `out`.
template <class Out>
void CopyLines(const char* text, const Line* lines, std::size_t n, Out& out) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(text + OffsetOf(lines[i + kAhead]));
    out.Write(std::string_view(text + OffsetOf(lines[i]), LengthOf(text, lines[i]) + 1));
  }
}

// A block of output gathered in memory, of a size known beforehand.
class Gathered {
 public:
  void Start(std::size_t size) {
    bytes_.resize(size);
    used_ = 0;
  }
  void Write(std::string_view bytes) {
    std::char_traits<char>::copy(bytes_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  [[nodiscard]] std::string_view bytes() const noexcept { return {bytes_.data(), used_}; }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

}  // namespace

void WriteLines(const char* text, const Line* lines, std::size_t n, Writer& out, unsigned threads) {
  // Lines per gathered block: about 300 KB of names, so that the buffers
  // of a round stay a small part of the input however many threads there
  // are.
  constexpr std::size_t kBlock = std::size_t{1} << 14;
  if (threads <= 1 || n < 4 * kBlock) {
    CopyLines(text, lines, n, out);
    return;
  }
  // Each round gathers one block per thread at once, then writes them out.
  std::vector<Gathered> blocks(threads);
  for (std::size_t begin = 0; begin < n; begin += kBlock * threads) {
    const std::size_t count = std::min<std::size_t>(threads, (n - begin + kBlock - 1) / kBlock);
    ParallelFor(count, threads, [&](std::size_t k) {
      const std::size_t from = begin + k * kBlock;
      const std::size_t to = std::min(n, from + kBlock);
      std::size_t size = 0;
      for (std::size_t i = from; i < to; ++i) size += LengthOf(text, lines[i]) + 1;
      blocks[k].Start(size);
      CopyLines(text, lines + from, to - from, blocks[k]);
    });
    for (std::size_t k = 0; k < count; ++k) out.Write(blocks[k].bytes());
  }
}

void MergeFiles(const std::vector<std::string>& files, const MergeSettings& settings, Writer& out) {
  if (files.size() <= kFanIn) {
    std::vector<Source> sources = OpenSources(files, 0, files.size(), true, settings.eol);
    Merge(sources, settings, out);
    return;
  }
  // Too many to read at once: merge them in groups into runs first.
  MergeSettings run_settings = settings;
  RunFiles runs(run_settings);
  for (std::size_t first = 0; first < files.size(); first += kFanIn) {
    const std::size_t count = std::min(kFanIn, files.size() - first);
    std::vector<Source> sources = OpenSources(files, first, count, true, settings.eol);
    runs.Adopt(WriteScratchRun(settings.temp_dir, [&](Writer& w) { Merge(sources, settings, w); }));
  }
  runs.MergeInto(out);
}

RunFiles::~RunFiles() {
  for (const std::string& p : paths_) RemoveScratchFile(p);
}

void RunFiles::Adopt(const std::string& path) { paths_.push_back(path); }

void RunFiles::Add(const char* text, const Line* lines, std::size_t n) {
  paths_.push_back(
      WriteScratchRun(settings_.temp_dir, [&](Writer& w) { WriteLines(text, lines, n, w); }));
  // Keep the number of runs, and of open files in a merge, bounded.
  if (paths_.size() >= kFanIn * 4) {
    for (std::size_t first = 0; first < paths_.size(); ++first) {
      Combine(first, std::min(kFanIn, paths_.size() - first));
    }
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
  paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(first),
               paths_.begin() + static_cast<std::ptrdiff_t>(first + count));
  paths_.insert(paths_.begin() + static_cast<std::ptrdiff_t>(first), path);
}

void RunFiles::MergeInto(Writer& out) {
  while (paths_.size() > kFanIn) {
    for (std::size_t first = 0; first < paths_.size(); ++first) {
      Combine(first, std::min(kFanIn, paths_.size() - first));
    }
  }
  MergeSettings s = settings_;
  s.check_utf8 = false;
  std::vector<Source> sources = OpenSources(paths_, 0, paths_.size(), false, s.eol);
  Merge(sources, s, out);
  sources.clear();
  for (const std::string& p : paths_) RemoveScratchFile(p);
  paths_.clear();
}

}  // namespace diacase_sort
