// Runs the diacase-sort program as a user would: arguments, standard input
// and files in, standard output, standard error and exit status out; and
// checks it against sort(1) where their orders agree.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diacase.hpp"

extern char** environ;

// Sanitizers keep memory of their own and start threads of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DIACASE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DIACASE_SANITIZED 1
#endif
#endif
#ifndef DIACASE_SANITIZED
#define DIACASE_SANITIZED 0
#endif

namespace {

struct Result {
  int status;  // the exit status, or -1 when ended by a signal
  std::string out, err;
  int signal = 0;    // the signal that ended it
  long max_rss = 0;  // peak memory, KiB
};

// How to run the program: as whom, with which input.
struct RunAs {
  bool nobody = false;      // through setpriv, as nobody:nogroup (root only)
  std::string stdin_path;   // a file to read instead of the `input` text
  std::string stdout_path;  // a file to write instead of .stdout
  int open_files = 0;       // a limit on open files (ulimit -n), 0 for none
};

bool IsRoot() { return geteuid() == 0; }

class SortTool : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/diacase-sort-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Searchable by the cases run as nobody.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    if (IsRoot()) {
      // The build tree may sit below a folder that only root can enter (a
      // checkout in mktemp -d), so the cases run as nobody start a copy of
      // the program from a folder of their own.
      char bin[] = "/tmp/diacase-sort-bin.XXXXXX";
      ASSERT_NE(mkdtemp(bin), nullptr);
      bin_dir_ = bin;
      ASSERT_EQ(chmod(bin_dir_.c_str(), 0755), 0);
      program_ = bin_dir_ + "/diacase-sort";
      const std::string copy =
          "cp '" DIACASE_SORT_PATH "' '" + program_ + "' && chmod 0755 '" + program_ + "'";
      ASSERT_EQ(std::system(copy.c_str()), 0);
    }
  }
  void TearDown() override {
    std::string cmd = "umount '" + dir_ + "/small' 2>/dev/null; chmod -R u+rwx '" + dir_ +
                      "'; rm -rf '" + dir_ + "'";
    if (!bin_dir_.empty()) cmd += "; rm -rf '" + bin_dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Starts `argv` in the test folder with standard input from `in`; output
  // to .stdout and .stderr.  Returns the process id, or -1.
  pid_t Start(const std::vector<std::string>& args, const std::string& in,
              const RunAs& how = {}) const {
    std::vector<std::string> all;
    if (how.nobody) {
      all = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    if (how.open_files > 0) {
      all.insert(all.begin(),
                 {"/bin/sh", "-c",
                  "ulimit -n " + std::to_string(how.open_files) + " && exec \"$@\"", "sh"});
    }
    all.emplace_back(how.nobody ? program_ : std::string(DIACASE_SORT_PATH));
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    const std::string out = how.stdout_path.empty() ? Path(".stdout") : how.stdout_path;
    Write(".stdout", "");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, Path(".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // The signals the tests send take effect whatever the test runner
    // ignores or blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    for (const int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  Result Wait(pid_t pid) const {
    if (pid < 0) return {-1, "", "spawn failed"};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(".stdout"), Read(".stderr")};
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.max_rss = usage.ru_maxrss;
    return r;
  }

  // Runs diacase-sort with `args`, feeding it `input` on standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "",
             const RunAs& how = {}) const {
    std::string in = how.stdin_path;
    if (in.empty()) {
      Write(".stdin", input);
      in = Path(".stdin");
    }
    return Wait(Start(args, in, how));
  }

  // Runs `sort` from coreutils in the C locale on the same input.
  std::string RunSort(const std::vector<std::string>& args, const std::string& input) const {
    Write(".sort-in", input);
    std::string cmd = "LC_ALL=C sort";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " < '" + Path(".sort-in") + "' > '" + Path(".sort-out") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return Read(".sort-out");
  }

  std::string dir_;
  std::string bin_dir_;  // root only: a copy of the program that nobody may start
  std::string program_;
};

TEST_F(SortTool, SortsStandardInput) {
  struct Case {
    std::vector<std::string> args;
    std::string input, want;
  };
  const Case cases[] = {
      // Case does not count, and equal lines keep their input order.
      {{}, "b\nA\na\nB\n", "A\na\nb\nB\n"},
      // A last line without a newline is still a line; empty lines first.
      {{}, "b\n\na", "\na\nb\n"},
      {{}, "", ""},
      // Accents count: e < é, and the upper half sorts after ASCII.
      {{}, "\x8E\ne\nE\n\x83\nz\n", "e\nE\nz\n\x8E\n\x83\n"},
      // The bytes between Z and a sort after the letters.
      {{}, "_x\nZ\na\n", "a\nZ\n_x\n"},
      {{"-u"}, "b\nA\na\nB\n", "A\nb\n"},
      {{"--unique"}, "\x83t\x83\n\x8Et\x8E\n", "\x83t\x83\n"},
      {{"-r"}, "b\nA\na\nB\n", "b\nB\nA\na\n"},
      {{"--reverse", "-u"}, "b\nA\na\nB\n", "b\nA\n"},
      {{"-ur"}, "b\nA\na\nB\n", "b\nA\n"},
      {{"-"}, "y\nx\n", "x\ny\n"},
      // Carriage returns are part of the line.
      {{}, "b\r\na\r\n", "a\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.input));
    const Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(SortTool, ReadsFilesInTurn) {
  Write("one", "d\nB\n");
  Write("two", "c\na");
  const Result r = Run({"one", "-", "two"}, "b\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a\nB\nb\nc\nd\n");
}

TEST_F(SortTool, Utf8InAndOut) {
  // Compared in their Mac OS Roman form, written out as given.
  const Result r = Run({"--utf8"}, "\xC3\x89mile\nemile\n\xC3\xA9mile\nZo\xC3\xA9\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "emile\nZo\xC3\xA9\n\xC3\x89mile\n\xC3\xA9mile\n");
  const Result unique = Run({"--utf8", "-u"}, "\xC3\x89T\xC3\x89\n\xC3\xA9t\xC3\xA9\n");
  EXPECT_EQ(unique.out, "\xC3\x89T\xC3\x89\n");
}

TEST_F(SortTool, Utf8CharactersOutsideTheSetSortAfterIt) {
  // U+03A3 and U+0142 have no Mac OS Roman form: after every character of
  // the set, by code point, never folded (U+03C3 is not U+03A3's equal).
  const Result r = Run({"--utf8"}, "\xCF\x83\n\xCE\xA3igma\nzz\n\xC5\x82\n\xC3\xBF\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "zz\n\xC3\xBF\n\xC5\x82\n\xCE\xA3igma\n\xCF\x83\n");
}

TEST_F(SortTool, Utf8ErrorsNameFileAndLine) {
  const Result invalid = Run({"--utf8"}, "ok\n\xFF\n");
  EXPECT_EQ(invalid.status, 2);
  EXPECT_EQ(invalid.out, "");
  EXPECT_EQ(invalid.err, "diacase-sort: -:2: not valid UTF-8\n");
  Write("names", "ok\nfine\n\xC0\xAF\n");
  const Result overlong = Run({"--utf8", "-", "names"}, "a\n");
  EXPECT_EQ(overlong.status, 2);
  EXPECT_EQ(overlong.err, "diacase-sort: names:3: not valid UTF-8\n");
}

TEST_F(SortTool, Utf8ErrorsInLargeInputNameTheFirstLine) {
  // Large enough to be checked in pieces on several threads.
  std::string big;
  for (int i = 1; i <= 120000; ++i) {
    if (i == 70000) {
      big += "\xE2\x88\x9E\n";  // U+221E (infinity) is in Mac OS Roman
    } else if (i == 80000) {
      big += "\xCE\xA3\n";  // U+03A3 is not, and is fine
    } else if (i == 90000 || i == 110000) {
      big += "\xFF\n";
    } else {
      big += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n";
    }
  }
  Write("big", big);
  const Result r = Run({"--utf8", "big"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "diacase-sort: big:90000: not valid UTF-8\n");
}

TEST_F(SortTool, OutputFileMayBeAnInput) {
  Write("list", "c\nB\na\n");
  Result r = Run({"-o", "list", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read("list"), "a\nB\nc\n");
  r = Run({"--output=sorted", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("sorted"), "a\nB\nc\n");
  // No temporary file is left behind.
  const Result ls = Run({"-o", "x"}, "");
  EXPECT_EQ(ls.status, 0);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir_ + "' | grep diacase-sort)\"").c_str()), 0);
  // A run that fails leaves no output file of its own making, and an
  // existing one as it was.
  r = Run({"-o", "new", "missing"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(std::system(("test -e '" + Path("new") + "'").c_str()), 0);
  r = Run({"-o", "sorted", "missing"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Read("sorted"), "a\nB\nc\n");
}

TEST_F(SortTool, Errors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-x"}, 2, "diacase-sort: unknown option '-x'\n"},
      {{"--frobnicate"}, 2, "diacase-sort: unknown option '--frobnicate'\n"},
      {{"-o"}, 2, "diacase-sort: option '-o' needs an argument\n"},
      {{"--output"}, 2, "diacase-sort: option '--output' needs an argument\n"},
      {{"missing"}, 2, "diacase-sort: cannot read: missing: No such file or directory\n"},
      {{"-o", "no/such/dir/out"},
       2,
       "diacase-sort: open failed: no/such/dir/out: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = Run(c.args, "a\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// The test folder's files, sorted, but for the fixture's own (.stdin...).
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SortTool, StatusesAndLeftoversAsSort) {
  // 0 for success, 1 only for disorder under -c or -C, 2 for any trouble; a
  // run that fails, or is ended by a signal, leaves no file of its own
  // making, and an existing -o file as it was.  Where `like_sort`,
  // `LC_ALL=C sort -f` gives the same status and leaves the same files.
  struct Case {
    const char* what;
    const char* setup;  // shell, in the emptied test folder
    std::vector<std::string> args;
    int status;  // -1: ended by `sig`
    std::string err;
    std::vector<std::string> left;  // the folder's files afterwards
    bool like_sort;
    const char* stdout_path = "";  // "": the fixture's .stdout
    int sig = 0;                   // sent once the file `made` exists
    const char* made = "";
  };
  const std::string enoent = ": No such file or directory\n";
  const char* const two = "printf 'a\\nb\\n' > sorted && printf 'b\\na\\n' > unsorted";
  const char* const bad = "printf 'a\\n\\377\\n' > bad";
  const std::vector<std::string> both = {"sorted", "unsorted"};
  // clang-format off
  const Case cases[] = {
      {"sorted", two, {"sorted"}, 0, "", both, true},
      {"-o a new file", two, {"-o", "new", "unsorted"}, 0, "", {"new", "sorted", "unsorted"}, true},
      {"--help", ":", {"--help"}, 0, "", {}, true, "/dev/null"},
      {"--version", ":", {"--version"}, 0, "", {}, true, "/dev/null"},
      {"missing input, -o a new file", ":", {"-o", "new", "missing"}, 2,
       "diacase-sort: cannot read: missing" + enoent, {}, true},
      {"-o F F, F missing", ":", {"-o", "F", "F"}, 2,
       "diacase-sort: cannot read: F" + enoent, {}, true},
      {"missing input, -o a dangling link", "ln -s t link", {"-o", "link", "missing"}, 2,
       "diacase-sort: cannot read: missing" + enoent, {"link"}, true},
      // sort leaves an empty `new` here.
      {"unreadable input after a readable one", "printf 'a\\n' > in && mkdir dir",
       {"-o", "new", "in", "dir"}, 2,
       "diacase-sort: cannot read: dir: Is a directory\n", {"dir", "in"}, false},
      {"-c, missing file", ":", {"-c", "missing"}, 2,
       "diacase-sort: open failed: missing" + enoent, {}, true},
      {"-c, sorted", two, {"-c", "sorted"}, 0, "", both, true},
      {"-c, disorder", two, {"-c", "unsorted"}, 1,
       "diacase-sort: unsorted:2: disorder: a\n", both, true},
      {"-c, disorder on standard input", "printf 'b\\na\\n' > .stdin", {"-c"}, 1,
       "diacase-sort: -:2: disorder: a\n", {}, true},
      {"-C, disorder", two, {"-C", "unsorted"}, 1, "", both, true},
      {"invalid UTF-8, -o a new file", bad, {"--utf8", "-o", "new", "bad"}, 2,
       "diacase-sort: bad:2: not valid UTF-8\n", {"bad"}, false},
      {"invalid UTF-8, -o a dangling link", "ln -s t link && printf '\\377\\n' > bad",
       {"--utf8", "-o", "link", "bad"}, 2,
       "diacase-sort: bad:1: not valid UTF-8\n", {"bad", "link"}, false},
      {"invalid UTF-8 on standard input, -c", "printf '\\377\\n' > .stdin", {"--utf8", "-c"}, 2,
       "diacase-sort: -:1: not valid UTF-8\n", {}, false},
      {"write error, -o", two, {"-o", "/dev/full", "unsorted"}, 2,
       "diacase-sort: write failed: /dev/full: No space left on device\n", both, true},
      {"write error, standard output", two, {"unsorted"}, 2,
       "diacase-sort: write error: No space left on device\n", both, true, "/dev/full"},
      {"bad option", ":", {"-x"}, 2, "diacase-sort: unknown option '-x'\n", {}, true},
      {"bad option argument", ":", {"--parallel=0"}, 2,
       "diacase-sort: number in parallel must be nonzero\n", {}, true},
      // The input is a FIFO that no one writes: the run waits, -o opened.
      // sort leaves a new -o file behind.
      {"SIGTERM, -o a new file", "mkfifo fifo", {"-o", "new", "fifo"}, -1, "", {"fifo"}, false,
       "", SIGTERM, "new"},
      {"SIGHUP, -o a new file", "mkfifo fifo", {"-o", "new", "fifo"}, -1, "", {"fifo"}, false,
       "", SIGHUP, "new"},
      {"SIGINT, -o a new file", "mkfifo fifo", {"-o", "new", "fifo"}, -1, "", {"fifo"}, false,
       "", SIGINT, "new"},
      {"SIGPIPE, -o a new file", "mkfifo fifo", {"-o", "new", "fifo"}, -1, "", {"fifo"}, false,
       "", SIGPIPE, "new"},
      {"SIGTERM, -o a dangling link", "mkfifo fifo && ln -s t link", {"-o", "link", "fifo"}, -1,
       "", {"fifo", "link"}, false, "", SIGTERM, "t"},
      {"SIGTERM, -o an existing file", "mkfifo fifo && printf 'old\\n' > old",
       {"-o", "old", "fifo"}, -1, "", {"fifo", "old"}, false, "", SIGTERM, "old"},
  };
  // clang-format on
  const auto reset = [&](const Case& c) {
    const std::string cmd = "cd '" + dir_ + "' && rm -rf ./* .stdin && : > .stdin && " + c.setup;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c);
    RunAs how;
    how.stdin_path = Path(".stdin");
    how.stdout_path = c.stdout_path;
    const pid_t pid = Start(c.args, how.stdin_path, how);
    ASSERT_GT(pid, 0);
    if (c.sig != 0) {
      struct stat st {};
      for (int wait = 0; wait < 1000 && lstat(Path(c.made).c_str(), &st) != 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      kill(pid, c.sig);
    }
    const Result r = Wait(pid);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.signal, c.sig);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(FilesIn(dir_), c.left);
    if (c.sig != 0 && std::string(c.made) == "old") {
      EXPECT_EQ(Read("old"), "old\n");
    }
    if (!c.like_sort) continue;
    reset(c);
    std::string cmd = "cd '" + dir_ + "' && LC_ALL=C sort -f";
    for (const std::string& a : c.args) cmd += " '" + a + "'";
    cmd += " < .stdin > '" + std::string(*c.stdout_path != '\0' ? c.stdout_path : ".stdout") +
           "' 2> .stderr";
    const int sort_status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(sort_status), c.status) << "sort: " << Read(".stderr");
    EXPECT_EQ(FilesIn(dir_), c.left) << "sort";
  }
}

TEST_F(SortTool, HelpAndVersion) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: diacase-sort"), std::string::npos);
  // Every option is in the help.
  for (const char* option : {"--check",
                             "--key",
                             "--merge",
                             "--output",
                             "--reverse",
                             "--stable",
                             "--ignore-case",
                             "--buffer-size",
                             "--field-separator",
                             "--temporary-directory",
                             "--unique",
                             "--zero-terminated",
                             "--parallel",
                             "--batch-size",
                             "--utf8",
                             "--help",
                             "--version",
                             "-C,",
                             "-c,",
                             "-f,",
                             "-k,",
                             "-m,",
                             "-o,",
                             "-r,",
                             "-s,",
                             "-S,",
                             "-t,",
                             "-T,",
                             "-u,",
                             "-z,"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("diacase-sort ", 0), 0U);
}

TEST_F(SortTool, WriteErrorsOnStandardOutput) {
  // /dev/full takes nothing: help, version and sorted lines all fail alike.
  RunAs full;
  full.stdout_path = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {}, {"-m", "-"}, {"-u", "-S", "64K"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = Run(args, "b\na\n", full);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "diacase-sort: write error: No space left on device\n");
  }
}

// Random lines of the bytes that sort -f in the C locale orders as diacase
// does: ASCII letters of both cases, digits, blanks and a few separators.
std::string AsciiFixture(unsigned seed, int lines, char eol = '\n') {
  static const char kBytes[] = "abcAB C:,\t_[x1";
  std::mt19937 rng(seed);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const auto len = rng() % 15;
    for (unsigned k = 0; k < len; ++k) text += kBytes[rng() % (sizeof kBytes - 1)];
    text += eol;
  }
  return text;
}

std::vector<std::string> SplitOn(const std::string& text, char eol) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(eol, start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(SortTool, OptionsAgreeWithSortOnAscii) {
  const std::string input = AsciiFixture(7, 2000);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-r"},
      {"-u"},
      {"-r", "-u"},
      {"-k2"},
      {"-k2,2"},
      {"-k", "1.2,1.3"},
      {"-k2.2,3.1"},
      {"-k3", "-r"},
      {"-k2,2", "-u", "-r"},
      {"-k", "2.5,2.2"},
      {"-k1,1.0"},
      {"-t:", "-k2"},
      {"-t", ":", "-k2,2", "-k1,1"},
      {"-t,", "-k3,3", "-u"},
      {"--field-separator=:", "--key=2.3"},
      {"-s", "-k2,2"},
      {"--parallel=3", "-S", "64K", "-k2"},
      // Folding case is what the tool always does: sort's -f and a key's f
      // are accepted, as scripts written for sort -f pass them.
      {"-f"},
      {"--ignore-case", "-u"},
      {"-k2f"},
      {"-k2,2f", "-r"},
      {"-k2f,3f", "-f"},
      {"-r", "-k3f", "-k2,2f"},  // a key with letters of its own is not reversed
      {"-k", "1.2f,1.3f"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> sort_args = {"-f", "-s"};
    for (const std::string& a : args) {
      if (a.rfind("--parallel", 0) != 0) sort_args.push_back(a);
    }
    const Result r = Run(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, RunSort(sort_args, input));
  }
  // -z: lines end with 0 bytes, newlines are ordinary (blank) bytes.
  std::string zero = AsciiFixture(8, 500, '\0');
  for (std::size_t i = 0; i < zero.size(); i += 7) {
    if (zero[i] != '\0') zero[i] = '\n';
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-z"}, {"-z", "-k2"}, {"--zero-terminated", "-u", "-r"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> sort_args = {"-f", "-s"};
    sort_args.insert(sort_args.end(), args.begin(), args.end());
    EXPECT_EQ(Run(args, zero).out, RunSort(sort_args, zero));
  }
}

TEST_F(SortTool, CheckAndMergeAgreeWithSortOnAscii) {
  // -c and -C: the first line out of order, by the same rule as sort.
  for (const std::string& input : {AsciiFixture(9, 300), std::string("a\nB\nb\nc\n"),
                                   std::string("a\nA\n"), std::string("")}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c"}, {"-c", "-u"}, {"-C"}, {"--check=quiet", "-k2"}}) {
      SCOPED_TRACE(testing::PrintToString(args) + testing::PrintToString(input.substr(0, 20)));
      std::string cmd = "LC_ALL=C sort -f -s";
      for (const std::string& a : args) cmd += " " + a;
      Write(".check", input);
      const int sort_status = std::system(
          (cmd + " < '" + Path(".check") + "' 2> '" + Path(".check-err") + "'").c_str());
      const Result r = Run(args, input);
      EXPECT_EQ(r.status, WEXITSTATUS(sort_status));
      const std::string sort_err = Read(".check-err");
      EXPECT_EQ(r.err, sort_err.empty() ? "" : "diacase-sort" + sort_err.substr(4));
    }
  }
  EXPECT_EQ(Run({"-c"}, "b\na\n").err, "diacase-sort: -:2: disorder: a\n");
  // With -z the line shown ends as the input's lines do, with a 0 byte, as
  // sort's message does (the line may hold newlines).
  EXPECT_EQ(Run({"-c", "-z"}, std::string("b\0a\nc\0", 6)).err,
            std::string("diacase-sort: -:2: disorder: a\nc\0", 33));
  Write("names", "a\nc\nB\n");
  EXPECT_EQ(Run({"-c", "names"}).err, "diacase-sort: names:3: disorder: B\n");
  // -m: already sorted files merged; the earlier file's line first on ties.
  const std::string all = AsciiFixture(10, 900);
  std::vector<std::string> files;
  std::vector<std::string> parts(3);
  const std::vector<std::string> lines = SplitOn(all, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) parts[i % 3] += lines[i] + "\n";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Write("part" + std::to_string(k), RunSort({"-f", "-s"}, parts[k]));
    files.push_back("part" + std::to_string(k));
  }
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-m"}, {"--merge", "-u"}}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), files.begin(), files.end());
    std::string cmd = "cd '" + dir_ + "' && LC_ALL=C sort -f -s";
    for (const std::string& a : args) cmd += " " + a;
    cmd += " > .merge-out";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Run(args).out, Read(".merge-out")) << testing::PrintToString(extra);
  }
  Write("x", "a\nb\n");
  Write("y", "A\nB\n");
  EXPECT_EQ(Run({"-m", "y", "x"}).out, "A\na\nB\nb\n");
  EXPECT_EQ(Run({"-m", "x", "y"}).out, "a\nA\nb\nB\n");
}

// Random Mac OS Roman lines of ':'-separated fields, with case variants of
// accented letters, for the model below.
std::string MacRomanFixture(unsigned seed, int lines) {
  static const char kBytes[] = "aAeE\x8E\x83\x87\xE7\x9A\x85\xD8\xD9\xC6\xB6_zZ ::";
  std::mt19937 rng(seed);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const auto len = rng() % 12;
    for (unsigned k = 0; k < len; ++k) text += kBytes[rng() % (sizeof kBytes - 1)];
    text += '\n';
  }
  return text;
}

// diacase's order on ':'-separated fields (1-based, -kN,N), in turn, as a
// stable sort; -r and -u as the tool defines them.
std::string Model(const std::string& text, const std::vector<std::size_t>& fields, bool reverse,
                  bool unique) {
  std::vector<std::string> lines = SplitOn(text, '\n');
  auto field = [](const std::string& line, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t k = 1; k < n; ++k) {
      const std::size_t colon = line.find(':', start);
      if (colon == std::string::npos) return std::string();
      start = colon + 1;
    }
    return line.substr(start, line.find(':', start) - start);
  };
  auto cmp = [&](const std::string& a, const std::string& b) {
    if (fields.empty()) return diacase::compare(a, b);
    for (std::size_t f : fields) {
      const int c = diacase::compare(field(a, f), field(b, f));
      if (c != 0) return c;
    }
    return 0;
  };
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    return reverse ? cmp(a, b) > 0 : cmp(a, b) < 0;
  });
  std::string out;
  const std::string* last = nullptr;
  for (const std::string& line : lines) {
    if (unique && last != nullptr && cmp(*last, line) == 0) continue;
    out += line + "\n";
    last = &line;
  }
  return out;
}

TEST_F(SortTool, OptionsFollowDiacaseOrderOnMacRoman) {
  const std::string input = MacRomanFixture(11, 3000);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::size_t> fields;
    bool reverse, unique;
  };
  const Case cases[] = {
      {{}, {}, false, false},
      {{"-u"}, {}, false, true},
      {{"-r", "-u"}, {}, true, true},
      {{"-t:", "-k2,2"}, {2}, false, false},
      {{"-t:", "-k2,2", "-r"}, {2}, true, false},
      {{"-t:", "-k2,2", "-u"}, {2}, false, true},
      {{"-t:", "-k3,3", "-k1,1"}, {3, 1}, false, false},
      {{"-t:", "-k3,3", "-k1,1", "-u", "-r", "-S", "64K"}, {3, 1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = Run(c.args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Model(input, c.fields, c.reverse, c.unique));
  }
  // Merging sorted files is the stable sort of their lines in file order.
  const std::string first = Model(MacRomanFixture(12, 500), {2}, false, false);
  const std::string second = Model(MacRomanFixture(13, 500), {2}, false, false);
  Write("first", first);
  Write("second", second);
  EXPECT_EQ(Run({"-m", "-t:", "-k2,2", "first", "second"}).out,
            Model(first + second, {2}, false, false));
  EXPECT_EQ(Run({"-c", "-t:", "-k2,2", "first"}).status, 0);
}

TEST_F(SortTool, ExternalSortEqualsTheInMemorySort) {
  // Lines sharing long prefixes, 40 times the smallest -S, sorted in runs
  // on disk and merged: the same bytes as sorting in memory.
  std::mt19937 rng(14);
  std::string input;
  static const char kTail[] = "aAbB\x8E\x83 :";
  for (int i = 0; i < 60000; ++i) {
    input += (rng() % 2 != 0 ? "Common/Prefix/Of/Some/Length/" : "common/prefix/of/some/length/");
    for (auto k = rng() % 6; k > 0; --k) input += kTail[rng() % (sizeof kTail - 1)];
    input += '\n';
  }
  Write("big", input);
  ASSERT_EQ(mkdir(Path("scratch").c_str(), 0700), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-u"}, {"-r"}, {"-t:", "-k2,2", "-k1,1"}, {"-r", "-u"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> in_memory = args;
    in_memory.push_back("big");
    std::vector<std::string> external = {"-S", "64K", "-T", "scratch"};
    external.insert(external.end(), in_memory.begin(), in_memory.end());
    const Result want = Run(in_memory);
    const Result got = Run(external);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out.size(), want.out.size());
    EXPECT_TRUE(got.out == want.out);
    EXPECT_EQ(Read(".stderr"), "");
  }
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("scratch") + "')\"").c_str()), 0);
  // An error after runs were written removes them too, and writes nothing.
  std::string ascii;
  for (int i = 0; i < 60000; ++i) ascii += "line " + std::to_string(i * 7 % 60000) + "\n";
  Write("late", ascii + "\xFF\n");
  const Result bad = Run({"--utf8", "-S", "64K", "-T", "scratch", "-o", "out", "late"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "diacase-sort: late:60001: not valid UTF-8\n");
  EXPECT_EQ(Read("out"), "");
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("scratch") + "')\"").c_str()), 0);
  // A scratch folder that cannot be written is named.
  const Result r = Run({"-S", "64K", "-T", "no/such/folder", "big"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "diacase-sort: cannot create a scratch file in 'no/such/folder': No such file "
            "or directory\n");
}

TEST_F(SortTool, MergesWithinTheLimitOnOpenFiles) {
  // More inputs of -m, or more runs of a sort larger than -S, than the
  // process may hold open: merged in passes through scratch runs, as sort
  // does, into the same bytes as sort -f -s; no scratch file left.
  ASSERT_EQ(mkdir(Path("scratch").c_str(), 0700), 0);
  std::vector<std::string> files;
  std::string all;
  for (unsigned k = 0; k < 150; ++k) {
    const std::string part = RunSort({"-f", "-s"}, AsciiFixture(100 + k, 20));
    files.push_back("m" + std::to_string(k));
    Write(files.back(), part);
    all += part;
  }
  const std::string big = AsciiFixture(99, 60000);  // about 20 runs of -S 64K
  Write("big", big);
  struct Case {
    std::vector<std::string> args;
    int open_files;
    std::string want;
  };
  const Case cases[] = {
      {{"-m"}, 16, RunSort({"-f", "-s"}, all)},
      {{"-m", "-u"}, 12, RunSort({"-f", "-s", "-u"}, all)},
      {{"-m", "--batch-size=2"}, 0, RunSort({"-f", "-s"}, all)},
      {{"-m", "--batch-size=5"}, 10, RunSort({"-f", "-s"}, all)},
      {{"-S", "64K", "big"}, 10, RunSort({"-f", "-s"}, big)},
      {{"-S", "64K", "-u", "big"}, 12, RunSort({"-f", "-s", "-u"}, big)},
      {{"-S", "64K", "-r", "big"}, 8, RunSort({"-f", "-s", "-r"}, big)},
      {{"-S", "64K", "--batch-size=3", "-k2", "big"}, 0, RunSort({"-f", "-s", "-k2"}, big)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) +
                 (c.open_files > 0 ? " under ulimit -n " + std::to_string(c.open_files) : ""));
    std::vector<std::string> args = {"-T", "scratch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.front() == "-m") args.insert(args.end(), files.begin(), files.end());
    RunAs how;
    how.open_files = c.open_files;
    const Result r = Run(args, "", how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.size(), c.want.size());
    EXPECT_TRUE(r.out == c.want);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("scratch") + "')\"").c_str()), 0);
  }
}

TEST_F(SortTool, MemoryIsNotSpentPerFile) {
  const long limit = DIACASE_SANITIZED ? 1L << 30 : 32 * 1024;  // KiB
  // A thousand empty inputs and a thousand one-line inputs cost little.
  std::vector<std::string> args;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "e" + std::to_string(i);
    Write(name, "");
    args.push_back(name);
    Write("l" + std::to_string(i), "line " + std::to_string(999 - i) + "\n");
  }
  for (const bool merge : {false, true}) {
    std::vector<std::string> empty = args;
    if (merge) empty.insert(empty.begin(), "-m");
    const Result r = Run(empty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_LT(r.max_rss, limit) << "KiB, merge " << merge;
  }
  std::vector<std::string> ones;
  for (int i = 0; i < 1000; ++i) ones.push_back("l" + std::to_string(i));
  const Result r = Run(ones);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 21), "line 0\nline 1\nline 10");
  EXPECT_LT(r.max_rss, limit) << "KiB";
  // Merged all at once (as many as the limit on open files allows), they
  // cost what they hold, not a reading buffer's worth each.
  rlimit open_files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &open_files), 0);
  const rlim_t batch = std::min<rlim_t>(1000, open_files.rlim_cur - 8);
  std::vector<std::string> merge = {"-m", "--batch-size=" + std::to_string(batch)};
  merge.insert(merge.end(), ones.begin(), ones.end());
  const Result m = Run(merge);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out, r.out);
  EXPECT_LT(m.max_rss, limit) << "KiB, merging " << batch << " at once";
}

TEST_F(SortTool, SignalsLeaveNoScratchFile) {
  ASSERT_EQ(mkdir(Path("scratch").c_str(), 0700), 0);
  std::string chunk;
  for (int i = 0; i < 40000; ++i) chunk += "line " + std::to_string(i * 7919 % 40000) + "\n";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = Start({"-S", "64K", "-T", "scratch", "-o", "out", "fifo"}, "/dev/null");
    ASSERT_GT(pid, 0);
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Enough for several runs on disk; then the input stays open.
    ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    bool runs = false;
    for (int wait = 0; wait < 500 && !runs; ++wait) {
      runs = std::system(("test -n \"$(ls -A '" + Path("scratch") + "')\"").c_str()) == 0;
      if (!runs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(runs);
    kill(pid, sig);
    const Result r = Wait(pid);
    close(fd);
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("scratch") + "')\"").c_str()), 0);
    // The output file the run made goes too.
    EXPECT_NE(access(Path("out").c_str(), F_OK), 0);
    unlink(fifo.c_str());
  }
}

TEST_F(SortTool, FewerThreadsWhenNoneCanStart) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run as nobody";
  if (DIACASE_SANITIZED) GTEST_SKIP() << "the sanitizer's own threads cannot start either";
  // With no process left to start (ulimit -u), one thread does it all.
  std::string input;
  for (int i = 0; i < 70000; ++i) input += "n" + std::to_string(i * 31 % 70000) + "\n";
  Write("many", input);
  // The limit is set once running as nobody, so that starting the program
  // itself is not refused.
  const std::string cmd = "cd '" + dir_ +
                          "' && setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c "
                          "'ulimit -u 1; exec " +
                          program_ +
                          " --parallel=8 many' > threads.out "
                          "2> threads.err";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << Read("threads.err").substr(0, 200);
  EXPECT_TRUE(Read("threads.out") == Run({"many"}).out);
}

TEST_F(SortTool, ManyThreadsWriteTheSameBytesToEveryKindOfOutput) {
  // Enough lines that the output is gathered on several threads, with three
  // lines of 3 MB among them (a batch that is written from the text): each
  // way out gets exactly what one thread writes.
  std::mt19937 rng(21);
  std::string input;
  for (int i = 0; i < 150000; ++i) {
    input += (rng() % 2 != 0 ? "Name " : "name ") + std::to_string(rng() % 100000) + "\n";
  }
  for (const char c : {'m', 'N', 'n'}) input += std::string(3 << 20, c) + "\n";
  Write("in", input);
  const std::string want = Run({"--parallel=1", "in"}).out;
  ASSERT_EQ(want.size(), input.size());
  const std::string sort = "'" DIACASE_SORT_PATH "' --parallel=4 in";
  struct Case {
    const char* what;
    std::string command;  // run in the test folder
    std::string before;   // what `out` holds first
    std::string head;     // what `out` must hold before the sorted lines
  };
  const Case cases[] = {
      {"a new file", sort + " > out", "", ""},
      {"after bytes written first", "{ printf 'head\\n'; " + sort + "; } > out", "", "head\n"},
      {"appended", sort + " >> out", "old\n", "old\n"},
      {"a pipe", sort + " | cat > out", "", ""},
      {"-o, a new file", sort + " -o out", "", ""},
      {"-o, a file that holds data", sort + " -o out", "old contents\n", ""},
      {"-o, a pipe", "mkfifo fifo && { cat fifo > out & " + sort + " -o fifo; wait; }", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -f '" + Path("out") + "' '" + Path("fifo") + "'").c_str());
    if (!c.before.empty()) Write("out", c.before);
    EXPECT_EQ(std::system(("cd '" + dir_ + "' && " + c.command).c_str()), 0);
    const std::string got = Read("out");
    EXPECT_EQ(got.size(), c.head.size() + want.size());
    EXPECT_TRUE(got == c.head + want);
  }
}

TEST_F(SortTool, OutputKeepsWhatItWritesTo) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: files of other owners, mknod, setpriv";
  umask(022);
  Write("in", "b\nC\na\n");
  const std::string sorted = "a\nb\nC\n";
  struct Case {
    const char* what;
    const char* setup;  // shell, in the test folder
    std::vector<std::string> args;
    bool nobody;
    int status;
    const char* err;
    const char* target;   // checked after the run (symbolic links followed)
    const char* content;  // nullptr: not a regular file
    uid_t uid;
    mode_t mode;  // type and permission bits
    nlink_t links;
  };
  const mode_t reg = S_IFREG;
  const Case cases[] = {
      {"setuid file of another owner",
       "printf 'old\\n' > t && chown nobody:nogroup t && chmod 4755 t",
       {"-o", "t", "in"},
       false,
       0,
       "",
       "t",
       sorted.c_str(),
       65534,
       reg | 04755,
       1},
      // The kernel clears the set-user-ID bit when another user writes.
      {"setuid file sorted in place by another user",
       "cp in t && chmod 4777 t",
       {"-o", "t", "t"},
       true,
       0,
       "",
       "t",
       sorted.c_str(),
       0,
       reg | 0777,
       1},
      {"input sorted in place",
       "cp in t && chown nobody:nogroup t && chmod 0640 t",
       {"-o", "t", "t"},
       false,
       0,
       "",
       "t",
       sorted.c_str(),
       65534,
       reg | 0640,
       1},
      {"hard link",
       "printf 'old\\n' > t && ln t t2",
       {"-o", "t2", "in"},
       false,
       0,
       "",
       "t",
       sorted.c_str(),
       0,
       reg | 0644,
       2},
      {"symbolic link",
       "printf 'old\\n' > t && ln -s t link",
       {"-o", "link", "in"},
       false,
       0,
       "",
       "t",
       sorted.c_str(),
       0,
       reg | 0644,
       1},
      {"dangling symbolic link",
       "ln -s t link",
       {"-o", "link", "in"},
       false,
       0,
       "",
       "t",
       sorted.c_str(),
       0,
       reg | 0644,
       1},
      {"new file", ":", {"-o", "t", "in"}, false, 0, "", "t", sorted.c_str(), 0, reg | 0644, 1},
      {"character device",
       "mknod dev c 1 3 && chmod 0666 dev",
       {"-o", "dev", "in"},
       false,
       0,
       "",
       "dev",
       nullptr,
       0,
       S_IFCHR | 0666,
       1},
      {"read-only file",
       "printf 'old\\n' > t && chown nobody t && chmod 0444 t",
       {"-o", "t", "in"},
       true,
       2,
       "diacase-sort: open failed: t: Permission denied\n",
       "t",
       "old\n",
       65534,
       reg | 0444,
       1},
      {"0444 file in a writable folder",
       "mkdir rw && chmod 0777 rw && printf 'old\\n' > rw/t && chmod 0444 rw/t",
       {"-o", "rw/t", "in"},
       true,
       2,
       "diacase-sort: open failed: rw/t: Permission denied\n",
       "rw/t",
       "old\n",
       0,
       reg | 0444,
       1},
      {"0666 file in a read-only folder",
       "mkdir ro && cp in ro/t && chmod 0666 ro/t && chmod 0555 ro",
       {"-o", "ro/t", "ro/t"},
       true,
       0,
       "",
       "ro/t",
       sorted.c_str(),
       0,
       reg | 0666,
       1},
      {"another's 0666 file, sorted by nobody",
       "cp in t && chmod 0666 t",
       {"-o", "t", "t"},
       true,
       0,
       "",
       "t",
       sorted.c_str(),
       0,
       reg | 0666,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && rm -rf t t2 link dev rw ro scratch && mkdir " +
                           "scratch && chmod 0777 scratch && " + c.setup)
                              .c_str()),
              0);
    std::vector<std::string> args = {"-T", "scratch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunAs how;
    how.nobody = c.nobody;
    const Result r = Run(args, "", how);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    struct stat st {};
    ASSERT_EQ(stat(Path(c.target).c_str(), &st), 0);
    if (c.content != nullptr) {
      EXPECT_EQ(Read(c.target), c.content);
    }
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_mode, c.mode);
    EXPECT_EQ(st.st_nlink, c.links);
    if (std::string(c.what) == "character device") {
      EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    if (std::string(c.what).find("symbolic") != std::string::npos) {
      ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // No scratch file is left, next to the target or in -T.
    EXPECT_EQ(std::system(("cd '" + dir_ + "' && test -z \"$(ls -A scratch; ls -A . ro rw " +
                           "2>/dev/null | grep diacase-sort)\"")
                              .c_str()),
              0);
  }
}

TEST_F(SortTool, OutputToAFifoWithAReader) {
  Write("in", "b\nC\na\n");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    std::ifstream in(Path("fifo"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    got = s.str();
  });
  const Result r = Run({"-o", "fifo", "in"});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got, "a\nb\nC\n");
  struct stat st {};
  ASSERT_EQ(stat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SortTool, BadOutputIsRefusedBeforeReading) {
  // The input is a FIFO that no one writes: the output is refused before it
  // is opened (which would wait), as sort does.
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-o", "", "fifo"}, "diacase-sort: open failed: '': No such file or directory\n"},
      {{"-o", "folder", "fifo"}, "diacase-sort: open failed: folder: Is a directory\n"},
      {{"-o", "folder/", "fifo"}, "diacase-sort: open failed: folder/: Is a directory\n"},
      {{"-o", "nofolder/", "fifo"}, "diacase-sort: open failed: nofolder/: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(SortTool, Utf8FollowsTheRule) {
  struct Case {
    std::vector<std::string> args;
    std::string input, want;
  };
  const Case cases[] = {
      // U+2206 (Apple's 0xC6), U+0394 (iconv's) and U+2202 (0xB6, its small
      // letter) are one character: input order kept, -u keeps the first.
      {{"--utf8"},
       "\xE2\x88\x86x\n\xE2\x88\x82\n\xCE\x94\nb\n\xE2\x88\x86\n",
       "b\n\xE2\x88\x82\n\xCE\x94\n\xE2\x88\x86\n\xE2\x88\x86x\n"},
      {{"--utf8", "-u"}, "\xE2\x88\x82\n\xE2\x88\x86\n\xCE\x94\n", "\xE2\x88\x82\n"},
      // e + U+0301 is \xC3\xA9: compared as one, written back as read.
      {{"--utf8"},
       "f\ne\xCC\x81t\xC3\xA9\nezz\n\xC3\x89T\xC3\x89\n",
       "ezz\nf\ne\xCC\x81t\xC3\xA9\n\xC3\x89T\xC3\x89\n"},
      {{"--utf8", "-u"}, "\xC3\x89T\xC3\x89\ne\xCC\x81te\xCC\x81\n", "\xC3\x89T\xC3\x89\n"},
      // Outside the set (l with stroke, a CJK character, a lone mark): after
      // it, by code point.
      {{"--utf8"},
       "\xE5\x9B\xBD\n\xC5\x82\nzz\n\xCC\x81\n\xC3\xBF\n",
       "zz\n\xC3\xBF\n\xC5\x82\n\xCC\x81\n\xE5\x9B\xBD\n"},
      {{"--utf8", "-t", ",", "-k2,2", "-r"},
       "1,\xC3\xA9\n2,e\xCC\x81\n3,f\n",
       "1,\xC3\xA9\n2,e\xCC\x81\n3,f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.input));
    const Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
}

TEST_F(SortTool, FullDisks) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to mount a small file system";
  ASSERT_EQ(mkdir(Path("small").c_str(), 0755), 0);
  if (std::system(
          ("mount -t tmpfs -o size=256k tmpfs '" + Path("small") + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "name " + std::to_string(i * 7 % 40000) + "\n";
  Write("big", big);
  Write("small/old", "keep\nme\n");
  // FILE cannot grow to the output's size: refused before FILE changes.
  Result r = Run({"-o", "small/old", "big"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "diacase-sort: write failed: small/old: No space left on device\n");
  EXPECT_EQ(Read("small/old"), "keep\nme\n");
  // Output written at its place by several threads: the first write that
  // finds the disk full fails the run, and a file the run made is removed.
  std::string many;
  for (int i = 0; i < 90000; ++i) many += "name " + std::to_string(i * 7 % 90000) + "\n";
  Write("many", many);
  r = Run({"--parallel=4", "-o", "small/new", "many"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "diacase-sort: write failed: small/new: No space left on device\n");
  EXPECT_NE(access(Path("small/new").c_str(), F_OK), 0);
  r = Run({"--parallel=4", "many"}, "", RunAs{false, "", Path("small/stdout")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "diacase-sort: write error: No space left on device\n");
  ASSERT_EQ(unlink(Path("small/stdout").c_str()), 0);
  // A scratch folder that fills up is named.
  r = Run({"-S", "64K", "-T", "small", "big"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "diacase-sort: cannot write to scratch folder 'small': No space left on device\n");
  // A file that fills its disk is still sorted in place: the scratch copy
  // goes to -T when the file's folder has no room for it.
  std::string fill;
  for (int i = 0; i < 20000; ++i) fill += "n" + std::to_string(i * 3 % 20000) + "\n";
  Write("small/full", fill);
  ASSERT_EQ(mkdir(Path("scratch").c_str(), 0755), 0);
  r = Run({"-T", "scratch", "-o", "small/full", "small/full"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Read("small/full") == Run({}, fill).out);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Path("scratch") + "'; ls -A '" + Path("small") +
                         "' | grep diacase)\"")
                            .c_str()),
            0);
  EXPECT_EQ(std::system(("umount '" + Path("small") + "'").c_str()), 0);
}

}  // namespace
