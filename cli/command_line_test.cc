// `rnmap` where its surroundings go wrong: arguments that name nothing, a
// reader that goes away, a standard output that cannot be written, signals
// in the middle of a write, and a terminal in another encoding than UTF-8.
// The built program runs on real temporary trees.
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/run_rnmap.h"
#include "testing/test_tree.h"

namespace rnmap::cli {
namespace {

// A tree of `n` files whose names the replacement changes, replaced and
// ready to be restored; the snapshot is the tree before.
std::vector<std::string> ReplacedTree(const TestTree& tree, const TestTree& scratch, int n) {
  std::vector<std::string> entries = {"sub dir/"};
  for (int i = 0; i < n; ++i) {
    entries.push_back((i % 2 ? "sub dir/" : "") + std::string("a long file name ") +
                      std::to_string(i) + ".txt");
  }
  tree.Add(entries);
  std::vector<std::string> before = tree.Snapshot();
  Result r = Piped({"-q", "replace", "-r", tree.root()}, scratch);
  EXPECT_EQ(r.status, 0) << r.err;
  return before;
}

// Lines of `text` (each ended by '\n'); a last line without its end is not
// counted and makes the text not whole.
size_t WholeLines(const std::string& text, bool* whole) {
  *whole = text.empty() || text.back() == '\n';
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The count a summary line gives ("rnmap: 12 restored, ..." -> 12 for
// "restored"), or -1.
long SummaryCount(const std::string& text, const std::string& word) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("rnmap: (\\d+) " + word + ","))) return -1;
  return std::stol(m[1].str());
}

// An empty path names nothing: no command falls back to its default (the
// restore in place instead of into a copy, the current directory).
TEST(CommandLineTest, EmptyArgumentsAreUsageErrors) {
  TestTree tree, scratch;
  const std::vector<std::string> before = ReplacedTree(tree, scratch, 3);
  const std::vector<std::string> replaced = tree.Snapshot();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } const kCases[] = {
      {"copy into ''", {"restore", "--delete-info", "--to", "", tree.root()}},
      {"copy into '' (=)", {"restore", "--to=", tree.root()}},
      {"restore ''", {"restore", "-r", ""}},
      {"replace ''", {"replace", "-r", ""}},
      {"recode to ''", {"restore", "-r", "--recode", "", tree.root()}},
      {"code page ''", {"--codepage", "", "restore", "-r", tree.root()}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Piped(c.args, scratch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("rnmap"), std::string::npos) << r.err;
    EXPECT_EQ(tree.Snapshot(), replaced);
  }
}

// `rnmap restore -r T | head -1`: the reader goes away; the run stops
// between two entries, says so with its summary, and what is left is still
// recorded for the next run.
TEST(CommandLineTest, ABrokenPipeStopsBetweenEntries) {
  TestTree tree, scratch;
  const std::vector<std::string> before = ReplacedTree(tree, scratch, 3000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string err = scratch.Path("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    ExecRnmap({"restore", "-r", tree.root()}, {"LC_ALL=C.UTF-8"});
  }
  close(fds[1]);
  // One line read, as `head -1` does, then the pipe closed.
  std::string first;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') first += c;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  SetStatus(status, &r);
  r.err = Slurp(err);
  EXPECT_NE(first.find(" -> "), std::string::npos) << first;
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("broken pipe"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;
  const long restored = SummaryCount(r.err, "restored");
  EXPECT_GT(restored, 0) << r.err;
  EXPECT_LT(restored, 3001) << r.err;
  EXPECT_NE(tree.Snapshot(), before);

  Result again = Piped({"-q", "restore", "-r", "--delete-info", tree.root()}, scratch);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(tree.Snapshot(), before);
}

// What only prints (--version, --help, --show-codepage, a command's
// --help) fails as the commands do when its output cannot be written: a
// full disk, or no stdout at all.
TEST(CommandLineTest, UnwritableOutputIsAFailure) {
  TestTree scratch;
  const std::vector<std::vector<std::string>> kRuns = {
      {"--version"}, {"--help"}, {"--show-codepage"}, {"replace", "--help"}, {"restore", "--help"}};
  struct Stdout {
    const char* name;
    std::function<void()> setup;
  } const kOutputs[] = {
      {"full", [] { dup2(open("/dev/full", O_WRONLY), 1); }},
      {"closed", [] { close(1); }},
  };
  for (const Stdout& o : kOutputs) {
    for (const std::vector<std::string>& run : kRuns) {
      SCOPED_TRACE(std::string(o.name) + " " + run.back());
      Result r = Piped(run, scratch, {"LC_ALL=C.UTF-8"}, o.setup);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("rnmap: standard output: "), std::string::npos) << r.err;
    }
  }
  // A command's lines too, and no file the run opens takes a closed
  // stdout's place: the record holds only its own lines.
  TestTree tree;
  tree.Add({"a long name.txt"});
  Result r = Piped({"replace", tree.root()}, scratch, {"LC_ALL=C.UTF-8"}, [] { close(1); });
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("rnmap: standard output: "), std::string::npos) << r.err;
  EXPECT_EQ(tree.Read("___RNMAP.INF"), "a long name.txt\t___00001.txt\r\n");
}

// SIGINT while a line is being written to a slow reader: the write goes on
// after the handler, so the run stops cleanly at its next step, every line
// it printed is whole, and as many as the summary counts. A second SIGINT
// ends a run that the first could not stop because it is stuck in a write.
TEST(CommandLineTest, SignalsDuringAWrite) {
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "twice" : "once");
    TestTree tree, scratch;
    const std::vector<std::string> before = ReplacedTree(tree, scratch, 3000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string err = scratch.Path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 1);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      ExecRnmap({"restore", "-r", tree.root()}, {"LC_ALL=C.UTF-8"});
    }
    close(fds[1]);
    // The pipe full, and the program waiting in its write.
    int queued = 0;
    for (int i = 0; i < 2000 && queued < 65536; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ioctl(fds[0], FIONREAD, &queued);
    }
    if (queued != 65536) kill(pid, SIGKILL);
    ASSERT_EQ(queued, 65536);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    if (twice) {
      // Still waiting for the reader: the first signal could only ask.
      EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
      kill(pid, SIGINT);
      bool ended = false;
      for (int i = 0; i < 400 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = waitpid(pid, &status, WNOHANG) == pid;
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      close(fds[0]);
      ASSERT_TRUE(ended) << Slurp(err);
      ASSERT_TRUE(WIFSIGNALED(status)) << Slurp(err);
      EXPECT_EQ(WTERMSIG(status), SIGINT);
      // What the run had done is on record: the next run finishes it.
      Result again = Piped({"-q", "restore", "-r", "--delete-info", tree.root()}, scratch);
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(tree.Snapshot(), before);
      continue;
    }
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    close(fds[0]);
    waitpid(pid, &status, 0);
    Result r;
    SetStatus(status, &r);
    r.err = Slurp(err);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("Interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("standard output"), std::string::npos) << r.err;
    bool whole = false;
    const size_t lines = WholeLines(out, &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(static_cast<long>(lines), SummaryCount(r.err, "restored")) << r.err;
    EXPECT_LT(lines, 3001u);
  }
}

// The path of a locale of `name` (ja_JP.EUC-JP...) made from the system's
// sources into `dir`, for LOCPATH; "" where it cannot be made.
std::string MakeLocale(const TestTree& dir, const char* input, const char* charmap,
                       const char* name) {
  const std::string path = dir.Path(name);
  const std::string cmd = std::string("localedef -i ") + input + " -f " + charmap + " '" + path +
                          "' >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) && WEXITSTATUS(rc) <= 1 && access((path + "/LC_CTYPE").c_str(), R_OK) == 0
             ? dir.root()
             : "";
}

// Under an EUC-JP locale, names reach the terminal in EUC-JP: the
// encoding is the user's locale's, as --show-codepage says.
TEST(CommandLineTest, TheTerminalGetsTheLocalesEncoding) {
  TestTree locales, tree;
  const std::string locpath = MakeLocale(locales, "ja_JP", "EUC-JP", "ja_JP.EUC-JP");
  if (locpath.empty()) GTEST_SKIP() << "no ja_JP.EUC-JP locale can be made here";
  tree.Add({"日本.txt"});
  const std::vector<std::string> env = {"LOCPATH=" + locpath, "LC_ALL=ja_JP.EUC-JP"};
  EXPECT_EQ(OnTerminal({"--show-codepage"}, env).out, "euc-jp\n");
  Result r = OnTerminal({"--codepage", "utf-8", "replace", "-n", tree.root()}, env);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("/\xC6\xFC\xCB\xDC.txt -> "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("日本"), std::string::npos) << r.out;
}


// Help is wrapped at word boundaries to the terminal's width, worded as the
// manual page, without the parser's own notation.
TEST(CommandLineTest, HelpFitsTheTerminal) {
  const std::vector<std::vector<std::string>> kHelps = {
      {"--help"}, {"replace", "--help"}, {"restore", "--help"}};
  for (const unsigned short width : {60, 100}) {
    for (const std::vector<std::string>& args : kHelps) {
      SCOPED_TRACE(args.front() + " at " + std::to_string(width));
      Result r = OnTerminal(args, {"LC_ALL=C.UTF-8"}, width);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out.rfind("usage: rnmap [--codepage CP]", 0), 0u)
          << r.out;
      size_t start = 0, longest = 0;
      std::string words;  // the text with every line break and run of blanks one blank
      for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        longest = std::max(longest, end - start);
        std::string line = r.out.substr(start, end - start);
        for (char c : line) {
          if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
        }
        if (!words.empty() && words.back() != ' ') words += ' ';
      }
      EXPECT_LE(longest, width) << r.out;
      EXPECT_NE(words.find("Exit status: 0 everything done; 1 part of the work not done"),
                std::string::npos)
          << words;
      for (const char* artefact : {"REQUIRED", "TEXT", "SUBCOMMAND", "{", "=iso9660"}) {
        EXPECT_EQ(r.out.find(artefact), std::string::npos) << artefact << "\n" << r.out;
      }
      if (args.front() == "replace") {
        EXPECT_NE(words.find("--mode RULE Which names to replace: long (not 8.3), dbcs-trail (a "
                             "double-byte character whose second byte is a lower-case letter)"),
                  std::string::npos)
            << words;
      }
    }
  }
}

// A mistyped or incomplete command line is refused in the program's words,
// with the nearest option where one is near; nothing is touched.
TEST(CommandLineTest, RefusedCommandLinesSayWhatWasMeant) {
  TestTree tree, scratch;
  tree.Add({"a long name.txt"});
  const std::vector<std::string> before = tree.Snapshot();
  const std::string dir = tree.root();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;     // part of stderr
    const char* notErr;  // never in stderr ("" for none)
  } const kCases[] = {
      {"beginning of an option", {"replace", "--dry", dir}, "did you mean '--dry-run'?", ""},
      {"beginning after the tree", {"restore", dir, "--delete"}, "did you mean '--delete-info'?", ""},
      {"typo", {"--codpage", "932", "--show-codepage"}, "did you mean '--codepage'?", ""},
      {"typo of a command's", {"replace", "--subdir", dir}, "did you mean '--subdirs'?", ""},
      {"nothing near", {"replace", "--frobnicate", dir}, "unknown option '--frobnicate'",
       "did you mean"},
      {"no tree", {"replace"}, "no DIR given", "required"},
      {"no value", {"restore", dir, "--to"}, "--to needs a value (DEST)", "required"},
      {"one too many", {"replace", dir, dir}, "one argument too many", "expected"},
      {"not a page", {"--codepage", "utf-16", "--show-codepage"}, "unknown code page 'utf-16'", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Piped(c.args, scratch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (*c.notErr) {
      EXPECT_EQ(r.err.find(c.notErr), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "");
  }
  // A value that looks like an option is the option's value.
  Result value = Piped({"--codepage", "--x", "--show-codepage"}, scratch);
  EXPECT_EQ(value.status, 2);
  EXPECT_NE(value.err.find("unknown code page '--x'"), std::string::npos) << value.err;
  EXPECT_EQ(tree.Snapshot(), before);
}

// Single-byte pages iconv knows are taken under their own names.
TEST(CommandLineTest, SingleBytePagesByTheirOwnNames) {
  TestTree scratch;
  const std::pair<const char*, const char*> kPages[] = {
      {"437", "437\n"}, {"cp850", "850\n"}, {"windows-1252", "1252\n"}, {"KOI8-R", "koi8-r\n"}};
  for (const auto& [given, shown] : kPages) {
    SCOPED_TRACE(given);
    Result r = Piped({"--codepage", given, "--show-codepage"}, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown);
  }
  // A name in 437 is shown from 437 on a terminal.
  TestTree tree;
  tree.Add({"caf\x82 au lait.txt"});
  Result r = OnTerminal({"--codepage", "437", "replace", "-n", tree.root()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("café au lait.txt"), std::string::npos) << r.out;
}


// Pairs of a -0 run: old path, NUL, new path, NUL.
std::vector<std::pair<std::string, std::string>> NullPairs(const std::string& out, bool* whole) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(out.substr(start, end - start));
  }
  *whole = start == out.size() && fields.size() % 2 == 0;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) pairs.emplace_back(fields[i], fields[i + 1]);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs the program as user 65534, for whom permissions refuse.
void AsNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// stdout lists what was done, not what was meant: a refused run lists
// nothing, a rename that failed is not listed, a dry run lists its plan.
// Names with blanks and " -> " inside come through -0 as they are.
TEST(CommandLineTest, OutputListsOnlyWhatWasDone) {
  TestTree tree, scratch;
  tree.Add({"a -> b.txt", "trailing blank.txt ", "locked dir/", "locked dir/in locked.txt",
            "open dir/", "open dir/in open.txt"});
  const std::vector<std::string> before = tree.Snapshot();
  ASSERT_EQ(std::system(("chown -R 65534:65534 '" + tree.root() + "'").c_str()), 0);
  ASSERT_EQ(chmod(tree.Path("locked dir").c_str(), 0555), 0);
  const std::string r = tree.root() + "/";

  Result dry = Piped({"-0", "replace", "-n", "-r", tree.root()}, scratch, {"LC_ALL=C.UTF-8"}, AsNobody);
  EXPECT_EQ(dry.status, 0) << dry.err;
  bool whole = false;
  auto planned = NullPairs(dry.out, &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(planned.size(), 6u) << dry.out;
  for (const auto& [from, to] : planned) {
    EXPECT_TRUE(Exists(from)) << from;  // no padding, the bytes as they are
    EXPECT_NE(to.find("___0000"), std::string::npos) << to;
  }
  EXPECT_EQ(planned[0].first, r + "a -> b.txt");
  EXPECT_EQ(planned[5].first, r + "trailing blank.txt ");
  // After the command as before it, and --null alike.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"replace", "-n", "-r", "-0", tree.root()},
        std::vector<std::string>{"replace", "--null", "-n", "-r", tree.root()}}) {
    Result again = Piped(args, scratch, {"LC_ALL=C.UTF-8"}, AsNobody);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, dry.out);
  }

  Result run = Piped({"-0", "replace", "-r", tree.root()}, scratch, {"LC_ALL=C.UTF-8"}, AsNobody);
  EXPECT_EQ(run.status, 1) << run.err;
  auto done = NullPairs(run.out, &whole);
  EXPECT_TRUE(whole);
  // Exactly the plan but the rename the locked directory refused.
  std::vector<std::pair<std::string, std::string>> made;
  for (const auto& pair : planned) {
    if (pair.first != r + "locked dir/in locked.txt") made.push_back(pair);
  }
  EXPECT_EQ(done, made);
  EXPECT_EQ(static_cast<long>(done.size()), SummaryCount(run.err, "renamed")) << run.err;
  EXPECT_TRUE(Exists(r + "locked dir/in locked.txt") || Exists(r + "___00002/in locked.txt"));

  // A refused run lists nothing, the dry run neither.
  for (const char* dryRun : {"-n", "-r"}) {
    SCOPED_TRACE(dryRun);
    Result refused = Piped({"replace", dryRun, tree.root()}, scratch);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(refused.out, "");
  }

  // The restore lists what it gave back, the same pairs the other way.
  Result back = Piped({"-0", "restore", "-r", "--delete-info", tree.root()}, scratch,
                      {"LC_ALL=C.UTF-8"}, AsNobody);
  EXPECT_EQ(back.status, 0) << back.err;
  auto restored = NullPairs(back.out, &whole);
  EXPECT_TRUE(whole);
  std::vector<std::pair<std::string, std::string>> reversed;
  for (const auto& [from, to] : done) reversed.emplace_back(to, from);
  std::sort(reversed.begin(), reversed.end());
  // A renamed directory's contents are restored under its new name first.
  EXPECT_EQ(restored.size(), reversed.size()) << back.out;
  ASSERT_EQ(chmod(tree.Path("locked dir").c_str(), 0755), 0);
  EXPECT_EQ(tree.Snapshot(), before);
}

// On a terminal a name is quoted where a shell would need it, as ls does.
TEST(CommandLineTest, TheTerminalQuotesNames) {
  TestTree tree;
  tree.Add({"a -> b.txt", "it's.txt", "bell\a.txt", "plain-name-long.txt", "日本 語.txt"});
  Result r = OnTerminal({"--codepage", "utf-8", "replace", "-n", tree.root()});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string d = tree.root() + "/";
  for (const std::string& shown :
       {"'" + d + "a -> b.txt' -> " + d + "___0000", "\"" + d + "it's.txt\" -> " + d + "___0000",
        "'" + d + "bell'$'\\x07''.txt' -> " + d + "___0000",
        d + "plain-name-long.txt -> " + d + "___0000", "'" + d + "日本 語.txt' -> " + d + "___0000"}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  }
}

}  // namespace
}  // namespace rnmap::cli
