#include "sort_main.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "failure.h"
#include "input.h"
#include "lines.h"
#include "merge.h"
#include "options.h"
#include "order.h"
#include "output.h"
#include "scratch.h"
#include "thread_pool.h"
#include "utf8_text.h"

#ifndef DIACASE_VERSION
#define DIACASE_VERSION "unknown"
#endif

namespace diacase_sort {

namespace {

// The least memory budget: a few blocks, so that a tiny -S still sorts.
constexpr std::size_t kMinMemory = std::size_t{64} << 10;

// The least number of lines that are written while they are sorted, and
// the least number of threads: the thread that writes sorts nothing then,
// which pays only when the others are many (on 4 cores, 6% slower; on 8,
// 14% faster than sorting first and writing after).
constexpr std::size_t kSortWhileWritingFrom = std::size_t{1} << 16;
constexpr unsigned kSortWhileWritingThreads = 8;

// Writes "diacase-sort: <message>" to standard error, ended by `end` (the
// disorder of -c -z ends with a 0 byte, as sort's does, since the line it
// shows may hold newlines).
void Report(std::string_view message, char end = '\n') {
  const std::string line = std::string(kProgram) + ": " + std::string(message) + end;
  // Nothing more can be done when standard error fails too.
  const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(ignored);
}

// -c and -C: returns 0 when the input is in order, else kExitDisorder.
int Check(const Options& opt, const Order& order) {
  const std::string& file = opt.files.front();
  // As sort words it under -c: "open failed: FILE: REASON".
  int fd = STDIN_FILENO;
  if (file != "-") fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);  // NOLINT(*-vararg): POSIX open
  if (fd < 0) FailFile("open failed", file, errno);
  LineReader reader(fd, DisplayName(file), opt.eol);
  std::string previous;
  bool have = false;
  std::string_view line;
  while (reader.Next(&line)) {
    if (opt.utf8 && !utf8_text::Valid(line)) {
      FailNotUtf8(reader.name(), reader.line_number());
    }
    if (have) {
      const int c = order.Compare(previous, line);
      if (c > 0 || (opt.unique && c == 0)) {
        if (opt.check == CheckMode::kDiagnose) {
          Report(file + ":" + std::to_string(reader.line_number()) +
                     ": disorder: " + std::string(line),
                 opt.eol);
        }
        return kExitDisorder;
      }
    }
    previous.assign(line);
    have = true;
  }
  return 0;
}

// Fails, as sort does, with "cannot read: FILE: REASON" for the first
// input that this process may not read, before the output is opened: a
// missing input makes no -o file.  Nothing is opened here, so a FIFO
// input does not wait for its writer yet.
void CheckInputs(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (file != "-" && faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0) {
      FailFile("cannot read", file, errno);
    }
  }
}

// With DIACASE_SORT_TIMES=1 in the environment, the seconds each phase of
// an in-memory sort took go to standard error, and the processor seconds
// of all threads in it (how well it shares the cores): a debugging aid,
// off unless asked for.
class PhaseTimes {
 public:
  PhaseTimes() : on_(std::getenv("DIACASE_SORT_TIMES") != nullptr), last_(Clock::now()) {
    if (on_) last_cpu_ = CpuSeconds();
  }
  void Mark(std::string_view phase) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    const double cpu = CpuSeconds();
    const std::chrono::duration<double> seconds = now - last_;
    Report(std::string(phase) + ": " + std::to_string(seconds.count()) + " s, cpu " +
           std::to_string(cpu - last_cpu_) + " s");
    last_ = now;
    last_cpu_ = cpu;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
  }
  bool on_;
  Clock::time_point last_;
  double last_cpu_ = 0;
};

void Sort(const Options& opt, const Order& order, unsigned threads, OutputTarget& target) {
  PhaseTimes times;
  const std::size_t budget = std::max(opt.memory != 0 ? opt.memory : DefaultMemory(), kMinMemory);
  MergeSettings settings{&order, opt.eol, opt.unique, opt.utf8, opt.temp_dir, opt.batch_size};
  InputReader reader(opt.files, opt.eol, threads);
  RunFiles runs(settings);
  Chunk chunk;
  Buffer<Line> lines;
  std::vector<std::size_t> groups;  // see SplitLines()
  std::uint64_t total = 0;          // bytes read
  for (;;) {
    const bool more = reader.Fill(chunk, budget, sizeof(Line));
    total += chunk.text.size();
    times.Mark("read");
    const std::string_view text(chunk.text.data(), chunk.text.size());
    const std::size_t bad = SplitLines(text, opt.eol, order, opt.utf8, threads, lines, &groups);
    if (bad < lines.size()) {
      const auto [file, line] = chunk.Where(OffsetOf(lines[bad]), opt.eol);
      FailNotUtf8(DisplayName(opt.files[file]), line);
    }
    times.Mark("split");
    // The whole input in one chunk: into a pipe, each batch of the output
    // is written as soon as it is sorted, beside the sort of what follows.
    // With one key only: under more keys, a large group of lines whose
    // first keys agree for 8 bytes is left to a comparison sort, which the
    // writer would have to wait for on one thread, where it otherwise runs
    // on every thread once the cutting is done.
    const bool last = !more && runs.empty();
    Writer* out = last ? &target.Start(total) : nullptr;
    if (last && threads >= kSortWhileWritingThreads && lines.size() >= kSortWhileWritingFrom &&
        order.single_key() && CanSortWhileWriting(*out)) {
      SortAndWriteLines(text.data(), text.size(), lines.data(), lines.size(), order, threads,
                        &groups, *out, opt.unique, true, [&] { times.Mark("sort"); });
    } else {
      SortLines(lines.data(), lines.size(), text.data(), order, threads, &groups);
      std::size_t n = lines.size();
      if (opt.unique) n = UniqueLines(lines.data(), n, text.data(), order, threads);
      times.Mark("sort");
      if (!last) {
        if (n > 0) runs.Add(text.data(), lines.data(), n);
        if (!more) break;
        continue;
      }
      WriteLines(text.data(), lines.data(), n, *out, threads, true);
    }
    out->Flush();
    // Done with the text and the records.
    GiveBack(text.data(), text.data() + text.size(), threads);
    GiveBack(reinterpret_cast<const char*>(lines.data()),  // NOLINT(*-reinterpret-cast): bytes
             reinterpret_cast<const char*>(lines.data() + lines.size()), threads);
    times.Mark("write");
    return;
  }
  chunk.text.Release();
  lines.Release();
  runs.MergeInto(target.Start(total));
}

int Run(int argc, char** argv) {
  InstallScratchCleanup();
  const Options opt = ParseOptions(argc, argv);
  if (opt.help) {
    WriteStandardOutput(HelpText());
    return 0;
  }
  if (opt.version) {
    WriteStandardOutput(std::string(kProgram) + " " + DIACASE_VERSION + "\n");
    return 0;
  }
  const Order order(opt);
  if (opt.check != CheckMode::kNone) return Check(opt, order);
  CheckInputs(opt.files);
  OutputTarget target;
  target.Open(opt.output, opt.temp_dir);
  const unsigned threads = opt.threads != 0 ? opt.threads : std::min(AvailableCpus(), 32U);
  if (opt.merge) {
    std::uint64_t total = 0;
    for (const std::string& file : opt.files) {
      struct stat st {};
      if (file != "-" && stat(file.c_str(), &st) == 0) {
        total += static_cast<std::uint64_t>(st.st_size);
      }
    }
    MergeFiles(opt.files,
               MergeSettings{&order, opt.eol, opt.unique, opt.utf8, opt.temp_dir, opt.batch_size},
               target.Start(total));
  } else {
    Sort(opt, order, threads, target);
  }
  target.Finish();
  return 0;
}

}  // namespace

int SortMain(int argc, char** argv) {
  int status = 0;
  try {
    status = Run(argc, argv);
  } catch (const Failure& f) {
    Report(f.message);
    status = f.status;
  } catch (const std::bad_alloc&) {
    Report("out of memory");
    status = kExitTrouble;
  } catch (const std::exception& e) {
    Report(e.what());
    status = kExitTrouble;
  }
  RemoveAllScratchFiles();
  return status;
}

}  // namespace diacase_sort
