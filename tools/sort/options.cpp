/*
 * Turns the command line into an Options value, and works out how much memory a run may use.
 * ParseOptions drives getopt_long through one loop, handing -k text to ParseKey and -S text to
 * ParseSize, and checks combinations of options only after the loop, when their order no longer
 * matters. Bad usage goes to Fail with kExitUsage rather than back to the caller, whereas
 * ParseSize reports failure by its result and leaves the message to ParseOptions. The parse runs
 * on getopt's global state (optind, optarg, optopt), so two parses must not overlap.
 */
#include "options.h"

#include <getopt.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "failure.h"
#include "fan_in.h"

namespace diacase_sort {

namespace {

constexpr const char kHelp[] =
    "Usage: diacase-sort [OPTION]... [FILE]...\n"
    "Sort lines of Mac OS Roman text without regard to case; accents count.\n"
    "With no FILE, or when FILE is -, read standard input.  Lines whose keys\n"
    "compare equal keep their input order.\n"
    "\n"
    "  -c, --check, --check=diagnose-first\n"
    "                        check that the input is sorted; report the first\n"
    "                        line out of order and exit 1\n"
    "  -C, --check=quiet, --check=silent\n"
    "                        like -c, but report nothing\n"
    "  -f, --ignore-case     accepted for sort's sake: case is always ignored\n"
    "  -k, --key=POS1[,POS2] compare the key from POS1 to POS2 (the end of the\n"
    "                        line when there is no POS2); POS is F[.C], field F\n"
    "                        and character C of it, from 1; several -k are\n"
    "                        compared in turn; POS may end in f, accepted for\n"
    "                        sort's sake\n"
    "  -m, --merge           merge files that are already sorted; of equal lines,\n"
    "                        the earlier file's comes first\n"
    "  -o, --output=FILE     write to FILE instead of standard output, once all\n"
    "                        input is read (FILE may be one of the inputs)\n"
    "  -r, --reverse         reverse the order (equal lines keep their input order)\n"
    "  -s, --stable          accepted for sort's sake: the sort is always stable\n"
    "  -S, --buffer-size=SIZE\n"
    "                        use about SIZE of memory for the lines, then sort in\n"
    "                        runs on disk; SIZE takes b, K, M, G, T or % (of\n"
    "                        physical memory), K when there is no suffix\n"
    "  -t, --field-separator=SEP\n"
    "                        fields end at SEP instead of at runs of blanks\n"
    "  -T, --temporary-directory=DIR\n"
    "                        put scratch files in DIR, not $TMPDIR or /tmp\n"
    "  -u, --unique          of lines whose keys compare equal, keep only the first\n"
    "  -z, --zero-terminated lines end with a 0 byte, not a newline\n"
    "      --batch-size=N    merge at most N runs or files at once (64; fewer\n"
    "                        when the limit on open files is lower), more in\n"
    "                        passes through scratch files\n"
    "      --parallel=N      sort on at most N threads\n"
    "      --utf8            input is UTF-8, compared by diacase's UTF-8 rule and\n"
    "                        written out as read\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 on success (and for sorted input with -c); 1 when, with -c\n"
    "or -C, the input is not sorted; 2 for any trouble: a usage error, a file\n"
    "that cannot be read or written, a line that is not valid UTF-8.\n";

// Starts above the range of a char, so that in the switch of ParseOptions these codes cannot be
// mistaken for an option letter.
enum LongOnly { kParallel = 256, kUtf8, kVersion, kBatchSize };

// An entry whose code is a letter lands in the same case as the short option. The optional
// argument of --check is taken only when joined by '=', so in "--check quiet" the second word is a
// file. The entry of nulls ends the table for getopt_long.
const option kLongOptions[] = {
    {"check", optional_argument, nullptr, 'c'},
    {"merge", no_argument, nullptr, 'm'},
    {"zero-terminated", no_argument, nullptr, 'z'},
    {"unique", no_argument, nullptr, 'u'},
    {"reverse", no_argument, nullptr, 'r'},
    {"stable", no_argument, nullptr, 's'},
    {"ignore-case", no_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"field-separator", required_argument, nullptr, 't'},
    {"key", required_argument, nullptr, 'k'},
    {"buffer-size", required_argument, nullptr, 'S'},
    {"temporary-directory", required_argument, nullptr, 'T'},
    {"parallel", required_argument, nullptr, kParallel},
    {"batch-size", required_argument, nullptr, kBatchSize},
    {"utf8", no_argument, nullptr, kUtf8},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Quotes the whole key as given, not just the part that failed. ParseKey relies on this not
// returning: it goes on to use its counts without another test.
[[noreturn]] void BadKey(const char* text, const char* reason) {
  Fail(kExitUsage, std::string(reason) + ": invalid key " + Quote(text));
}

// Reads a decimal count at *s, advancing past it; false when there is none.
bool ReadCount(const char** s, std::size_t* value) {
  // With no digit here, neither *s nor *value is changed.
  if (std::isdigit(static_cast<unsigned char>(**s)) == 0) return false;
  std::size_t v = 0;
  // Once clamped to kWhole - 1 the value stays there, but the remaining digits are still consumed,
  // so the caller resumes after the number and not inside it. kWhole itself is never produced.
  for (; std::isdigit(static_cast<unsigned char>(**s)) != 0; ++*s) {
    const auto digit = static_cast<std::size_t>(**s - '0');
    // A count too large to hold means "past the end" just as well.
    v = v > (KeyRange::kWhole - 1 - digit) / 10 ? KeyRange::kWhole - 1 : v * 10 + digit;
  }
  *value = v;
  return true;
}

// Skips sort's 'f' (fold case) after a key position, which changes
// nothing but that the key has an ordering of its own: keys always fold.
void SkipFold(const char** s, KeyRange* key) {
  // The flag matters later: ParseOptions counts the keys that have it to decide whether -r still
  // applies.
  for (; **s == 'f'; ++*s) key->own_order = true;
}

// Walks the text once from left to right, turning positions counted from 1 into offsets from 0,
// except the end character. "2.3,4.5" gives start_field 1, start_char 2, end_field 3 and end_char
// 5.
KeyRange ParseKey(const char* text) {
  KeyRange key;
  const char* s = text;
  std::size_t field = 0;
  if (!ReadCount(&s, &field)) BadKey(text, "invalid number at field start");
  if (field == 0) BadKey(text, "field number is zero");
  std::size_t chr = 1;
  if (*s == '.') {
    ++s;
    if (!ReadCount(&s, &chr)) BadKey(text, "invalid number after '.'");
    if (chr == 0) BadKey(text, "character offset is zero");
  }
  // A start at the very beginning of the line ("1" or "1.1") leaves the start members as KeyRange
  // sets them up.
  if (field > 1 || chr > 1) {
    key.start_field = field - 1;
    key.start_char = chr - 1;
  }
  SkipFold(&s, &key);
  if (*s == ',') {
    ++s;
    if (!ReadCount(&s, &field)) BadKey(text, "invalid number after ','");
    if (field == 0) BadKey(text, "field number is zero");
    // An end_char of 0 means no character was named. Zero is accepted after the '.' here, unlike
    // at the start, so "1,2.0" and "1,2" parse alike.
    key.end_field = field - 1;
    key.end_char = 0;
    if (*s == '.') {
      ++s;
      if (!ReadCount(&s, &key.end_char)) BadKey(text, "invalid number after '.'");
    }
    SkipFold(&s, &key);
  }
  // Whatever the steps above did not consume is an error: "2n" is told that ordering options are
  // not supported, "1,2,3" that it has a stray character.
  if (*s != '\0') {
    // sort's other ordering letters (b, n, d...) have no meaning here.
    BadKey(text, std::isalpha(static_cast<unsigned char>(*s)) != 0
                     ? "ordering options are not supported"
                     : "stray character in key");
  }
  return key;
}

}  // namespace

// The view is of a constant array, so it stays valid as long as the program runs.
std::string_view HelpText() { return kHelp; }

// Returns 0 when the system does not tell, which DefaultMemory() replaces by a fixed amount.
std::size_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  const auto p = static_cast<unsigned long long>(pages);
  const auto s = static_cast<unsigned long long>(size);
  // Tested by division, since the product itself could wrap; a result too large for size_t becomes
  // its maximum.
  if (p > std::numeric_limits<std::size_t>::max() / s) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(p * s);
}

std::size_t DefaultMemory() {
  // Half of physical memory, as a sort that leaves room for the rest of the
  // machine; within the address-space and data limits, which count more
  // than the lines (the buffer of the output, the threads' stacks).
  std::size_t budget = PhysicalMemory() / 2;
  // 1 GiB when the physical memory is unknown.
  if (budget == 0) budget = std::size_t{1} << 30;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      // Three quarters of the limit, divided first so that the multiplication cannot overflow.
      // With 16 GiB of memory and a 4 GiB limit, the budget drops from 8 GiB to 3 GiB; the lower
      // of the two limits decides.
      const auto cap = static_cast<std::size_t>(limit.rlim_cur / 4 * 3);
      if (cap < budget) budget = cap;
    }
  }
  return budget;
}

// Writes *bytes only on success, so a refused argument leaves the caller's value alone.
bool ParseSize(std::string_view arg, std::size_t physical, std::size_t* bytes) {
  std::size_t i = 0;
  unsigned long long value = 0;
  for (; i < arg.size() && std::isdigit(static_cast<unsigned char>(arg[i])) != 0; ++i) {
    const auto digit = static_cast<unsigned long long>(arg[i] - '0');
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // At least one digit and at most one character after the digits: "M" and "10MB" are both
  // refused.
  if (i == 0 || arg.size() - i > 1) return false;
  const char suffix = i < arg.size() ? arg[i] : 'K';
  if (suffix == '%') {
    if (value > 100) return false;
    *bytes = static_cast<std::size_t>(static_cast<unsigned long long>(physical) / 100 * value);
    return true;
  }
  const char* const units = "BKMGT";
  // strchr also finds the terminating 0 of the string, so a suffix that is a 0 byte would match
  // without the second test.
  const char* at = std::strchr(units, std::toupper(static_cast<unsigned char>(suffix)));
  if (at == nullptr || *at == '\0') return false;
  // The place in `units` is the number of multiplications by 1024: none for B, two for M, so "2M"
  // becomes 2097152. A bare "10" counts as K and gives 10240.
  for (auto shift = at - units; shift > 0; --shift) {
    if (value > std::numeric_limits<std::size_t>::max() / 1024) return false;
    value *= 1024;
  }
  // Matters for the B suffix, which skips the loop and its check, where size_t is narrower than
  // unsigned long long.
  if (value > std::numeric_limits<std::size_t>::max()) return false;
  *bytes = static_cast<std::size_t>(value);
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options opt;
  // The leading ':' makes getopt_long return ':' for a missing argument instead of '?', which lets
  // the two errors have messages of their own.
  const char* const short_options = ":cCfmzursho:t:k:S:T:";
  // Keeps getopt from printing its own messages beside those passed to Fail.
  opterr = 0;
  // 0, not 1: glibc then also forgets where it was inside a bundle of short
  // options ("-k2,2" after "-r"), so a second parse starts clean.
  optind = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, short_options, kLongOptions, nullptr);
    if (c == -1) break;
    // getopt_long sets optarg for every option that takes an argument.
    const char* const arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'c':
        // Tests optarg, not arg, because arg is "" in both cases: "--check" alone is valid,
        // "--check=" with nothing after it is not.
        if (optarg == nullptr || std::strcmp(arg, "diagnose-first") == 0) {
          opt.check = CheckMode::kDiagnose;
        } else if (std::strcmp(arg, "quiet") == 0 || std::strcmp(arg, "silent") == 0) {
          opt.check = CheckMode::kQuiet;
        } else {
          Fail(kExitUsage, "invalid argument " + Quote(arg) + " for '--check'");
        }
        break;
      case 'C':
        opt.check = CheckMode::kQuiet;
        break;
      case 'm':
        opt.merge = true;
        break;
      case 'z':
        opt.eol = '\0';
        break;
      case 'u':
        opt.unique = true;
        break;
      case 'r':
        opt.reverse = true;
        break;
      case 's':  // the sort is always stable
      // Unlike an 'f' inside -k, this leaves own_order alone and so has no effect on -r.
      case 'f':  // and always folds case
        break;
      case 'h':
        opt.help = true;
        break;
      case kVersion:
        opt.version = true;
        break;
      case kUtf8:
        opt.utf8 = true;
        break;
      case 'o':
        // Naming the same file twice is accepted. The pointer kept is into argv, which must
        // outlive the Options.
        if (opt.output != nullptr && std::strcmp(opt.output, arg) != 0) {
          Fail(kExitUsage, "multiple output files given");
        }
        opt.output = arg;
        break;
      case 't': {
        // Through unsigned char, so that byte 0xFF becomes 255 and not -1, which stands for no
        // separator given.
        int sep = static_cast<unsigned char>(arg[0]);
        if (arg[0] == '\0') Fail(kExitUsage, "empty tab");
        if (arg[1] != '\0') {
          // A 0 byte cannot occur inside an argument, so it is spelled as a backslash followed by
          // the digit 0.
          if (std::strcmp(arg, "\\0") != 0) {
            Fail(kExitUsage, "multi-character tab " + Quote(arg));
          }
          sep = 0;
        }
        if (opt.separator != -1 && opt.separator != sep) Fail(kExitUsage, "incompatible tabs");
        opt.separator = sep;
        break;
      }
      case 'k':
        opt.keys.push_back(ParseKey(arg));
        break;
      case 'S':
        if (!ParseSize(arg, PhysicalMemory(), &opt.memory)) {
          Fail(kExitUsage, "invalid -S argument " + Quote(arg));
        }
        break;
      case 'T':
        opt.temp_dir = arg;
        break;
      case kParallel: {
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(arg, &end, 10);
        // strtoul itself would accept leading blanks or a sign and wrap "-1" to a huge number,
        // hence the test of the first character. A number too large for unsigned long is an error,
        // while 5000 is merely lowered to 1024.
        if (*arg < '0' || *arg > '9' || *end != '\0' || errno != 0) {
          Fail(kExitUsage, "invalid number after '--parallel=': " + Quote(arg));
        }
        if (n == 0) Fail(kExitUsage, "number in parallel must be nonzero");
        opt.threads = n > 1024 ? 1024U : static_cast<unsigned>(n);
        break;
      }
      case kBatchSize: {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(arg, &end, 10);
        const std::string bad = "invalid --batch-size argument " + Quote(arg);
        const std::string more = std::string("\n") + kProgram + ": ";
        // Overflow is not tested yet: strtoull then returns its maximum, which passes the minimum
        // test and is reported below as too large.
        if (*arg < '0' || *arg > '9' || *end != '\0') Fail(kExitUsage, bad);
        if (n < kMinBatchSize) {
          Fail(kExitUsage, bad + more + "minimum --batch-size argument is '2'");
        }
        const std::size_t most = MaxBatchSize();
        if (errno != 0 || n > most) {
          Fail(kExitUsage, "--batch-size argument " + Quote(arg) + " too large" + more +
                               "maximum --batch-size argument with current rlimit is " +
                               std::to_string(most));
        }
        opt.batch_size = static_cast<std::size_t>(n);
        break;
      }
      case ':': {
        // A missing argument: name the option as it was written.
        const std::string written = argv[optind - 1];
        // optopt can hold a letter for a long option too, so the spelling decides: "-ro" without a
        // file names "-o", while "--output" is named in full.
        const std::string name = optopt != 0 && written.rfind("--", 0) != 0
                                     ? std::string("-") + static_cast<char>(optopt)
                                     : written.substr(0, written.find('='));
        Fail(kExitUsage, "option " + Quote(name) + " needs an argument");
      }
      default: {
        // An unknown short option leaves its letter in optopt, which picks it out of a bundle; an
        // unknown long one leaves 0, and the whole word is quoted.
        const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                             : std::string(argv[optind - 1]);
        Fail(kExitUsage, "unknown option " + Quote(name));
      }
    }
  }
  for (int i = optind; i < argc; ++i) opt.files.emplace_back(argv[i]);
  if (opt.files.empty()) opt.files.emplace_back("-");
  // Returns ahead of the checks below, so help is shown even beside options that conflict; errors
  // found in the loop still come first.
  if (opt.help || opt.version) return opt;
  if (opt.check != CheckMode::kNone) {
    if (opt.output != nullptr) Fail(kExitUsage, "options '-c' and '-o' are incompatible");
    if (opt.merge) Fail(kExitUsage, "options '-c' and '-m' are incompatible");
    if (opt.files.size() > 1) {
      Fail(kExitUsage, "extra operand " + Quote(opt.files[1]) + " not allowed with -c");
    }
  }
  // sort applies -r only to the keys without ordering letters of their
  // own: to none when every key has them (-r -k2f is not reversed); one
  // direction for some keys and another for the rest is not supported.
  const auto own = static_cast<std::size_t>(std::count_if(
      opt.keys.begin(), opt.keys.end(), [](const KeyRange& k) { return k.own_order; }));
  // "-r -k1 -k2f" is refused, "-r -k1f -k2f" drops the reversal, and "-r -k1 -k2" keeps it.
  if (opt.reverse && own > 0) {
    if (own < opt.keys.size()) {
      Fail(kExitUsage, "-r with keys of which only some have ordering options is not supported");
    }
    opt.reverse = false;
  }
  // An empty -T argument ends up here too, as if it had not been given; an empty TMPDIR counts as
  // unset.
  if (opt.temp_dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    opt.temp_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  return opt;
}

}  // namespace diacase_sort
