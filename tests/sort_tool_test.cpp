// Runs the diacase-sort program as a user would: arguments, standard input
// and files in, standard output, standard error and exit status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
  int status;
  std::string out, err;
};

class SortTool : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/diacase-sort-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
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

  // Runs diacase-sort with `args`, feeding it `input` on standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") const {
    Write(".stdin", input);
    std::vector<char*> argv;
    std::string program = DIACASE_SORT_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, Path(".stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, Path(".stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, Path(".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, "", "spawn failed"};
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(".stdout"), Read(".stderr")};
  }

  std::string dir_;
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
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.out, "");
  EXPECT_EQ(invalid.err, "diacase-sort: standard input:2: not valid UTF-8\n");
  Write("names", "ok\nfine\n\xC0\xAF\n");
  const Result overlong = Run({"--utf8", "-", "names"}, "a\n");
  EXPECT_EQ(overlong.status, 1);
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
  EXPECT_EQ(r.status, 1);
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
      {{"missing"}, 1, "diacase-sort: cannot read 'missing': No such file or directory\n"},
      {{"-o", "no/such/dir/out"},
       1,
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

TEST_F(SortTool, HelpAndVersion) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: diacase-sort"), std::string::npos);
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("diacase-sort ", 0), 0U);
}

}  // namespace
