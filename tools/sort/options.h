// options.h -- diacase-sort's command line, parsed with getopt_long into
// Options; the help text.
#ifndef DIACASE_SORT_OPTIONS_H
#define DIACASE_SORT_OPTIONS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fan_in.h"

namespace diacase_sort {

// One -k POS1[,POS2]: fields and characters counted from 0.  A key that
// starts at the line's start has start_field == kWhole; one that runs to
// the line's end has end_field == kWhole.  end_char 0 means the end of the
// field.
struct KeyRange {
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  std::size_t start_field = kWhole;
  std::size_t start_char = 0;
  std::size_t end_field = kWhole;
  std::size_t end_char = 0;
  // The key has ordering letters of its own (f): as with sort, the global
  // ordering options (-r) then do not apply to it.
  bool own_order = false;
};

enum class CheckMode { kNone, kDiagnose, kQuiet };

struct Options {
  bool unique = false;
  bool reverse = false;
  bool utf8 = false;
  bool merge = false;
  bool help = false;
  bool version = false;
  CheckMode check = CheckMode::kNone;
  char eol = '\n';                             // '\0' with -z
  int separator = -1;                          // -t's byte, or -1 for runs of blanks
  std::vector<KeyRange> keys;                  // -k in turn; none: the whole line
  std::size_t memory = 0;                      // -S in bytes; 0: the default
  unsigned threads = 0;                        // --parallel; 0: every available CPU
  std::size_t batch_size = kDefaultBatchSize;  // --batch-size: sources merged at once, at most
  std::string temp_dir;                        // -T, else $TMPDIR, else /tmp
  const char* output = nullptr;                // -o, or nullptr for standard output
  std::vector<std::string> files;              // "-" for standard input; never empty
};

// Parses argv.  Fails with kExitUsage and sort's wording for a bad option,
// a bad -k, -t, -S or --parallel argument, or options that do not go
// together (-c with -o or -m, -c with several files).
Options ParseOptions(int argc, char** argv);

// The text --help writes.
std::string_view HelpText();

// Parses a -S argument: a number with an optional suffix b (bytes), K, M,
// G, T (powers of 1024; K when there is none) or % (of `physical` bytes).
// Returns false when `arg` is not of that form or overflows.
bool ParseSize(std::string_view arg, std::size_t physical, std::size_t* bytes);

// The machine's physical memory in bytes (0 when unknown).
std::size_t PhysicalMemory();

// The memory budget of the sort when -S is not given: a share of physical
// memory, bounded by the process's address-space and data limits.
std::size_t DefaultMemory();

}  // namespace diacase_sort

#endif  // DIACASE_SORT_OPTIONS_H
