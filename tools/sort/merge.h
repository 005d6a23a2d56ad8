// merge.h -- merging sorted sources: the runs an input larger than the
// memory budget is cut into, and the inputs of -m.  Equal lines come out
// in source order, so merging keeps the sort stable.
#ifndef DIACASE_SORT_MERGE_H
#define DIACASE_SORT_MERGE_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lines.h"
#include "options.h"
#include "order.h"
#include "output.h"

namespace diacase_sort {

struct MergeSettings {
  const Order* order;
  char eol;
  bool unique;      // keep only the first of equal lines
  bool check_utf8;  // fail on a source line that is not valid UTF-8
  std::string temp_dir;
  // At most this many sources are read at once, fewer when the limit on
  // open files says so (see MergeFanIn()); more are merged in passes.
  std::size_t batch_size;
};

// Merges the sorted files `files` ("-" for standard input) into `out`.
void MergeFiles(const std::vector<std::string>& files, const MergeSettings& settings, Writer& out);

// Sorted runs in scratch files, in input order.
class RunFiles {
 public:
  explicit RunFiles(MergeSettings settings) : settings_(std::move(settings)) {}
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  ~RunFiles();

  bool empty() const noexcept { return paths_.empty(); }

  // Takes over a scratch file that holds a sorted run, as the next run.
  void Adopt(const std::string& path);

  // Writes sorted lines[0, n) of `text` as the next run.  Both combine the
  // newest runs whenever fan-in of them have been combined as often (see
  // Carry()), so that no line is rewritten more than about
  // log(runs) / log(fan-in) times.
  void Add(const char* text, const Line* lines, std::size_t n);

  // Merges every run into `out`, removing them.
  void MergeInto(Writer& out);

 private:
  // Combines the newest runs while fan_in of them share a level.
  void Carry();
  // Merges runs [first, first+count) into one new run in their place, of
  // the next level after the first's.
  void Combine(std::size_t first, std::size_t count);

  MergeSettings settings_;
  std::vector<std::string> paths_;
  // levels_[i]: how many times the lines of run i have been combined
  // (0 for a run written from memory or adopted).
  std::vector<unsigned> levels_;
};

// Writes sorted lines[0, n) of `text`, each with the end-of-line byte that
// follows it in the text.  With several `threads`, batches of lines are
// gathered into memory on every thread, and written by each at its place
// in a regular file, else in order by this thread (into a pipe by handing
// it the pages).  With `discard`, the caller wants lines[0, n) no more:
// the memory of the records written may be given back (their values are
// then lost), so that the batches gathered ahead take no more memory.
void WriteLines(const char* text, const Line* lines, std::size_t n, Writer& out,
                unsigned threads = 1, bool discard = false);

// Whether SortAndWriteLines() may write to `out`: a pipe, a device or
// anything else that takes its bytes in order (a regular file is written
// by WriteLines(), at each batch's place from every thread).
bool CanSortWhileWriting(Writer& out);

// Sorts lines[0, n) of `text` (`text_size` bytes) as SortLines() does on
// `threads` threads, and writes them to `out` in order, in batches
// gathered on every thread as WriteLines() does, each batch as soon as its
// lines are sorted, beside the sort of the lines after them.  With
// `unique`, only the first of each run of equal lines.  `discard` as for
// WriteLines().  `sorted`, when set, is called once the sort is done, on
// any of the threads.
void SortAndWriteLines(const char* text, std::size_t text_size, Line* lines, std::size_t n,
                       const Order& order, unsigned threads, const std::vector<std::size_t>* groups,
                       Writer& out, bool unique, bool discard, const std::function<void()>& sorted);

// Gives the memory of the whole pages of [begin, end) back to the system,
// on up to `threads` threads (faster than freeing it on one, at the end):
// their bytes read as zeros after.
void GiveBack(const char* begin, const char* end, unsigned threads);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_MERGE_H
