// diacase-sort -- sorts lines of Mac OS Roman text in diacase's order, the
// habit of `sort -f` for this character set: case does not count, accents do.
//
//   diacase-sort [-u] [-r] [-o FILE] [--utf8] [FILE...]
//
// Lines are read from the files in turn (standard input when there are none,
// or for "-"), sorted by diacase::compare and written each ended by a
// newline.  The sort is stable.  See diacase-sort(1).

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diacase.hpp"

#ifndef DIACASE_VERSION
#define DIACASE_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "diacase-sort";
constexpr int kExitFile = 1;   // a file that cannot be read or written, bad input
constexpr int kExitUsage = 2;  // a usage error

constexpr const char* kHelp =
    "Usage: diacase-sort [OPTION]... [FILE]...\n"
    "Sort lines of Mac OS Roman text without regard to case; accents count.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -u, --unique        of lines that compare equal, keep only the first\n"
    "  -r, --reverse       reverse the order (equal lines keep their input order)\n"
    "  -o, --output FILE   write to FILE, replacing it only once the output is\n"
    "                      complete (FILE may be one of the inputs)\n"
    "      --utf8          input and output are UTF-8; lines are compared in\n"
    "                      their Mac OS Roman form\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or a\n"
    "line cannot be converted, 2 for a usage error.\n";

struct Options {
  bool unique = false;
  bool reverse = false;
  bool utf8 = false;
  const char* output = nullptr;
  std::vector<const char*> files;
};

// A failure that ends the program with `status` after `message` is shown.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void Fail(int status, std::string message) {
  throw Failure{status, std::move(message)};
}

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

// Writes `text` to `stream`; there is nothing useful to do if that fails.
void Print(std::FILE* stream, std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stream);
}

// "U+00E9" and the like.
std::string CodePoint(unsigned cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (; cp != 0 || digits.size() < 4; cp >>= 4) digits.insert(digits.begin(), kHex[cp & 0xFU]);
  return "U+" + digits;
}

Options ParseOptions(int argc, char** argv) {
  Options opt;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      opt.files.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-u" || arg == "--unique") {
      opt.unique = true;
    } else if (arg == "-r" || arg == "--reverse") {
      opt.reverse = true;
    } else if (arg == "--utf8") {
      opt.utf8 = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 == argc) Fail(kExitUsage, "option " + Quote(arg) + " needs a file name");
      opt.output = argv[++i];
    } else if (arg.rfind("--output=", 0) == 0) {
      opt.output = argv[i] + std::strlen("--output=");
    } else if (arg == "-h" || arg == "--help") {
      Print(stdout, kHelp);
      std::exit(0);
    } else if (arg == "--version") {
      Print(stdout, std::string(kProgram) + " " + DIACASE_VERSION + "\n");
      std::exit(0);
    } else if (arg.size() > 2 && arg[1] != '-') {
      // Bundled short options: -ur, -ru, -uo FILE.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const char c = arg[k];
        if (c == 'u') {
          opt.unique = true;
        } else if (c == 'r') {
          opt.reverse = true;
        } else if (c == 'o') {
          if (k + 1 < arg.size()) {
            opt.output = argv[i] + k + 1;
          } else if (i + 1 < argc) {
            opt.output = argv[++i];
          } else {
            Fail(kExitUsage, "option '-o' needs a file name");
          }
          break;
        } else {
          Fail(kExitUsage, "unknown option " + Quote(std::string("-") + c));
        }
      }
    } else {
      Fail(kExitUsage, "unknown option " + Quote(arg));
    }
  }
  if (opt.files.empty()) opt.files.push_back("-");
  return opt;
}

// Appends the whole of file descriptor `fd` to `out`, in large blocks.
bool ReadAll(int fd, std::string& out) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(out.size() + static_cast<std::size_t>(st.st_size) + kBlock);
  }
  for (;;) {
    const std::size_t old = out.size();
    out.resize(old + kBlock);
    const ssize_t got = read(fd, &out[old], kBlock);
    if (got < 0 && errno == EINTR) {
      out.resize(old);
      continue;
    }
    out.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) return false;
    if (got == 0) return true;
  }
}

struct Source {
  std::string name;   // as the user gave it, "-" shown as "standard input"
  std::string bytes;  // the whole file
};

struct Line {
  std::string_view text;  // what is written out
  std::string_view key;   // what is compared
  // The first 16 bytes of key folded, big-endian, padded with zeros.
  std::uint64_t head = 0;
  std::uint64_t next = 0;
};

// The first bytes decide most comparisons; kept folded in the line itself,
// they spare the sort a trip to the text.  Comparing them as integers
// orders lines exactly as diacase::compare does wherever they differ: a
// line that ends early pads with 0x00, and the end of a line sorts before
// every byte.
std::uint64_t Folded8(std::string_view key, std::size_t from) {
  std::uint64_t p = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    const unsigned char c = i < key.size() ? diacase::upper(static_cast<unsigned char>(key[i])) : 0;
    p = (p << 8) | c;
  }
  return p;
}

bool Before(const Line& a, const Line& b) {
  if (a.head != b.head) return a.head < b.head;
  if (a.next != b.next) return a.next < b.next;
  // The first 16 bytes are equal folded; when both lines have them, only
  // the rest can differ.
  if (a.key.size() >= 16 && b.key.size() >= 16) {
    return diacase::compare(a.key.substr(16), b.key.substr(16)) < 0;
  }
  return diacase::compare(a.key, b.key) < 0;
}

// A stable sort that uses the machine's cores for large inputs: each thread
// sorts a slice, then neighbouring slices are merged, the left one first on
// ties, until one is left.
template <typename Less>
void StableSort(std::vector<Line>& lines, Less less) {
  constexpr std::size_t kParallelFrom = 1U << 16;
  const std::size_t threads =
      std::min<std::size_t>(8, std::max(1U, std::thread::hardware_concurrency()));
  if (lines.size() < kParallelFrom || threads < 2) {
    std::stable_sort(lines.begin(), lines.end(), less);
    return;
  }
  std::vector<std::size_t> bounds;
  for (std::size_t t = 0; t <= threads; ++t) bounds.push_back(lines.size() * t / threads);
  {
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(bounds[t]),
                         lines.begin() + static_cast<std::ptrdiff_t>(bounds[t + 1]), less);
      });
    }
    for (std::thread& th : pool) th.join();
  }
  std::vector<Line> buffer(lines.size());
  std::vector<Line>* from = &lines;
  std::vector<Line>* to = &buffer;
  while (bounds.size() > 2) {
    std::vector<std::size_t> next;
    std::vector<std::thread> pool;
    for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
      next.push_back(bounds[k]);
      const std::size_t lo = bounds[k];
      const std::size_t mid = bounds[k + 1];
      const std::size_t hi = k + 2 < bounds.size() ? bounds[k + 2] : mid;
      pool.emplace_back([from, to, lo, mid, hi, &less] {
        auto base = from->begin();
        std::merge(base + static_cast<std::ptrdiff_t>(lo), base + static_cast<std::ptrdiff_t>(mid),
                   base + static_cast<std::ptrdiff_t>(mid), base + static_cast<std::ptrdiff_t>(hi),
                   to->begin() + static_cast<std::ptrdiff_t>(lo), less);
      });
    }
    for (std::thread& th : pool) th.join();
    next.push_back(bounds.back());
    bounds = std::move(next);
    std::swap(from, to);
  }
  if (from != &lines) lines.swap(*from);
}

// Splits every source into lines: each ends at a newline, and a last line
// without one is still a line.  counts[i] gets the number of lines of
// source i, for error messages.
std::vector<Line> SplitLines(const std::vector<Source>& sources, std::vector<std::size_t>& counts) {
  std::vector<Line> lines;
  for (const Source& src : sources) {
    const std::string_view all = src.bytes;
    const std::size_t before = lines.size();
    std::size_t start = 0;
    while (start < all.size()) {
      const std::size_t end = all.find('\n', start);
      const std::size_t stop = end == std::string_view::npos ? all.size() : end;
      const std::string_view line = all.substr(start, stop - start);
      lines.push_back({line, line});
      start = stop + 1;
    }
    counts.push_back(lines.size() - before);
  }
  return lines;
}

// Length of the UTF-8 sequence at the front of `s`, or 0 when it is not a
// valid one (overlong forms, surrogates and code points past U+10FFFF
// included).  Sets *code to the code point.
std::size_t Utf8Sequence(std::string_view s, unsigned* code) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned cp = 0;
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0FU;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07U;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0U) != 0x80U) return 0;
    cp = (cp << 6) | (b & 0x3FU);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *code = cp;
  return len;
}

// The outcome of converting one piece of a source: where the first bad
// byte is (npos for none), and whether it is bad UTF-8 or a character Mac
// OS Roman lacks.
struct Converted {
  std::size_t error = std::string_view::npos;
  bool unmappable = false;
  std::size_t size = 0;  // bytes written
};

// Validates bytes[from, to) as UTF-8 and converts it with iconv into `out`
// (which has room for to - from bytes: Mac OS Roman never takes more bytes
// than UTF-8).  Validating first tells bad UTF-8 from an unmappable
// character.
Converted ConvertPiece(std::string_view bytes, std::size_t from, std::size_t to, char* out) {
  Converted result;
  for (std::size_t k = from; k < to;) {
    // Runs of ASCII, the bulk of most text, eight bytes at a time.
    std::uint64_t word = 0;
    if (k + 8 <= to) {
      std::memcpy(&word, bytes.data() + k, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        k += 8;
        continue;
      }
    }
    unsigned cp = 0;
    const std::size_t len = Utf8Sequence(bytes.substr(k, to - k), &cp);
    if (len == 0) {
      result.error = k;
      return result;
    }
    k += len;
  }
  iconv_t cd = iconv_open("MACINTOSH", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    Fail(kExitFile, "this system's iconv cannot convert UTF-8 to MACINTOSH");
  }
  char* in = const_cast<char*>(bytes.data() + from);  // NOLINT: iconv's interface
  std::size_t in_left = to - from;
  char* dst = out;
  std::size_t out_left = to - from;
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1)) {
    result.error = to - in_left;
    result.unmappable = true;
  }
  iconv_close(cd);
  result.size = static_cast<std::size_t>(dst - out);
  return result;
}

// Converts the lines of every source to Mac OS Roman, in pieces that end at
// line ends and run on several threads, into `storage` at the offsets the
// input has; each line's key then points at its converted form (a newline
// stays a newline, so lines correspond one to one).  Input that is not
// UTF-8, or a character Mac OS Roman lacks, fails naming the file, the line
// and the character.
void ConvertKeys(const std::vector<Source>& sources, const std::vector<std::size_t>& counts,
                 std::vector<Line>& lines, std::string& storage) {
  std::size_t total = 0;
  for (const Source& src : sources) total += src.bytes.size();
  storage.resize(total);
  std::size_t at = 0;
  std::size_t index = 0;
  const std::size_t threads =
      std::min<std::size_t>(8, std::max(1U, std::thread::hardware_concurrency()));
  for (std::size_t source = 0; source < sources.size(); ++source) {
    const std::string_view bytes = sources[source].bytes;
    // Cut the source after a newline near every 1/threads of it.
    const std::size_t pieces = bytes.size() < (std::size_t{1} << 20) ? 1 : threads;
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < pieces; ++k) {
      const std::size_t nl = bytes.find('\n', std::max(cuts.back(), bytes.size() * k / pieces));
      if (nl == std::string_view::npos) break;
      cuts.push_back(nl + 1);
    }
    cuts.push_back(bytes.size());
    std::vector<Converted> results(cuts.size() - 1);
    {
      std::vector<std::thread> pool;
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        pool.emplace_back([&, k] {
          results[k] = ConvertPiece(bytes, cuts[k], cuts[k + 1], &storage[at + cuts[k]]);
        });
      }
      for (std::thread& th : pool) th.join();
    }
    for (const Converted& r : results) {
      if (r.error == std::string_view::npos) continue;
      const auto line =
          std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(r.error), '\n');
      const std::string where = sources[source].name + ":" + std::to_string(line + 1);
      if (!r.unmappable) Fail(kExitFile, where + ": not valid UTF-8");
      unsigned cp = 0;
      const std::size_t len = Utf8Sequence(bytes.substr(r.error), &cp);
      Fail(kExitFile, where + ": character " + CodePoint(cp) + " (" +
                          std::string(bytes.substr(r.error, len)) + ") has no Mac OS Roman form");
    }
    // Lines never span a cut, so each piece holds whole lines, in order.
    const std::size_t last = index + counts[source];
    for (std::size_t k = 0; k < results.size(); ++k) {
      const std::string_view converted(&storage[at + cuts[k]], results[k].size);
      std::size_t from = 0;
      const char* piece_end = bytes.data() + cuts[k + 1];
      for (; index < last && lines[index].text.data() < piece_end; ++index) {
        const std::size_t end = std::min(converted.find('\n', from), converted.size());
        lines[index].key = converted.substr(from, end - from);
        from = end + 1;
      }
    }
    at += bytes.size();
  }
}

// Writes `data` to `fd` in full.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool WriteLines(int fd, const std::vector<Line>& lines) {
  constexpr std::size_t kBuffer = std::size_t{1} << 20;
  std::string buffer;
  buffer.reserve(kBuffer + 4096);
  for (const Line& line : lines) {
    buffer.append(line.text);
    buffer.push_back('\n');
    if (buffer.size() >= kBuffer) {
      if (!WriteAll(fd, buffer)) return false;
      buffer.clear();
    }
  }
  return WriteAll(fd, buffer);
}

// Writes the lines to `path` through a temporary file in the same folder,
// renamed over `path` once complete, so that `path` may be an input.
void WriteFile(const std::string& path, const std::vector<Line>& lines) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string tmp = (slash == std::string::npos ? std::string() : dir) + ".diacase-sort.XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) Fail(kExitFile, "cannot write in " + Quote(dir) + ": " + std::strerror(errno));
  // Keep the mode of the file replaced, or give a new one the usual mode.
  struct stat st {};
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const bool ok = fchmod(fd, mode) == 0 && WriteLines(fd, lines) && fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = ok ? errno : saved;
    unlink(tmp.c_str());
    Fail(kExitFile, "cannot write " + Quote(path) + ": " + std::strerror(err));
  }
}

int Run(int argc, char** argv) {
  const Options opt = ParseOptions(argc, argv);

  std::vector<Source> sources;
  sources.reserve(opt.files.size());
  for (const char* file : opt.files) {
    const bool stdin_file = std::strcmp(file, "-") == 0;
    Source src{stdin_file ? "standard input" : file, {}};
    const int fd = stdin_file ? STDIN_FILENO
                              : open(file, O_RDONLY | O_CLOEXEC);  // NOLINT(*-vararg): POSIX open
    if (fd < 0 || !ReadAll(fd, src.bytes)) {
      Fail(kExitFile, "cannot read " + Quote(file) + ": " + std::strerror(errno));
    }
    if (!stdin_file) close(fd);
    sources.push_back(std::move(src));
  }

  std::vector<std::size_t> counts;
  std::vector<Line> lines = SplitLines(sources, counts);
  std::string keys;
  if (opt.utf8) ConvertKeys(sources, counts, lines, keys);

  for (Line& line : lines) {
    line.head = Folded8(line.key, 0);
    line.next = Folded8(line.key, 8);
  }
  if (opt.reverse) {
    StableSort(lines, [](const Line& a, const Line& b) { return Before(b, a); });
  } else {
    StableSort(lines, Before);
  }
  if (opt.unique) {
    // The sort is stable, so the first of each run of equal lines is the
    // first of them in input order.
    const auto last = std::unique(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
      return diacase::equal(a.key, b.key);
    });
    lines.erase(last, lines.end());
  }

  if (opt.output != nullptr) {
    WriteFile(opt.output, lines);
  } else if (!WriteLines(STDOUT_FILENO, lines)) {
    Fail(kExitFile, std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& f) {
    Print(stderr, std::string(kProgram) + ": " + f.message + "\n");
    return f.status;
  } catch (const std::bad_alloc&) {
    Print(stderr, std::string(kProgram) + ": out of memory\n");
    return kExitFile;
  }
}
