// The display policy and the manners of `rnmap`: names as a terminal shows
// them (run through a pseudo-terminal) and as scripts get them (through a
// pipe), the forms forced by --names, messages escaped on stderr, and the
// usual command-line behaviour.
#include "cli/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/run_rnmap.h"
#include "testing/test_tree.h"

namespace rnmap::cli {
namespace {

const std::string kEvil = "evil \x1B]0;pwned\x07.txt";

TEST(DisplayTest, ShownAndRawForms) {
  const CodePage sjis = *CodePage::FromName("932");
  const Display shown(sjis, NameForm::kShown);
  const Display raw(sjis, NameForm::kRaw);
  struct Case {
    const char* name;
    std::string from, to;
    std::string shownLine, rawLine;
  } const kCases[] = {
      {"ascii", "a/LONGNAME1.TXT", "a/___00001.TXT",
       "a/LONGNAME1.TXT" + std::string(5, ' ') + " -> a/___00001.TXT\n",
       "a/LONGNAME1.TXT" + std::string(5, ' ') + " -> a/___00001.TXT\n"},
      // Four wide characters take eight columns, and eight bytes.
      {"wide", "\x95\x5C\x8E\xA6\x8F\x91\x83\x74", "___00001",
       "表示書フ" + std::string(12, ' ') + " -> ___00001\n",
       "\x95\x5C\x8E\xA6\x8F\x91\x83\x74" + std::string(12, ' ') + " -> ___00001\n"},
      // 19 bytes, 25 columns once escaped.
      {"control bytes", kEvil, "___00001.txt", "evil \\x1B]0;pwned\\x07.txt -> ___00001.txt\n",
       kEvil + " " + " -> ___00001.txt\n"},
      {"undecodable", "A\xA0", "B\x81", "A\\xA0" + std::string(15, ' ') + " -> B\\x81\n",
       "A\xA0" + std::string(18, ' ') + " -> B\x81\n"},
      {"long", std::string(25, 'x'), "y", std::string(25, 'x') + " -> y\n",
       std::string(25, 'x') + " -> y\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string line;
    shown.AppendPair(&line, c.from, c.to);
    EXPECT_EQ(line, c.shownLine);
    line.clear();
    raw.AppendPair(&line, c.from, c.to);
    EXPECT_EQ(line, c.rawLine);
  }
  // Messages are shown escaped whatever the form.
  EXPECT_EQ(raw.Shown("'" + kEvil + "' failed"), "'evil \\x1B]0;pwned\\x07.txt' failed");
}

TEST(DisplayTest, ConvertsToTheTerminalsEncodingKeepingTheColumns) {
  const Display eucTerminal(CodePage(CodePage::Kind::kUtf8), NameForm::kShown, "EUC-JP");
  std::string line;
  eucTerminal.AppendPair(&line, "日本\xE2\x82\xAC", "x");
  // 日本 in EUC-JP; the euro sign has no place in it and is escaped; the
  // padding counts the columns of the decoded text (2 + 2 + 1).
  EXPECT_EQ(line, "\xC6\xFC\xCB\xDC\\u{20AC}" + std::string(15, ' ') + " -> x\n");
}

TEST(DisplayTest, ShellQuoting) {
  struct Case {
    const char* name;
    std::string text;
    std::string escapedMask;  // 'x' where the text stands for an escape
    std::string quoted;
  } const kCases[] = {
      {"plain", "/t/a_b-c.TXT", "", "/t/a_b-c.TXT"},
      {"wide characters need nothing", "/t/日本", "", "/t/日本"},
      {"tilde inside", "/t/a~1", "", "/t/a~1"},
      {"blank", "/t/a b", "", "'/t/a b'"},
      {"trailing blank", "/t/a ", "", "'/t/a '"},
      {"arrow", "a -> b", "", "'a -> b'"},
      {"tilde first", "~x", "", "'~x'"},
      {"single quote", "it's", "", "\"it's\""},
      {"single quote and dollar", "it's $x", "", "'it'\\''s $x'"},
      {"backslash", "a\\b", "", "'a\\b'"},
      {"escape", "a\\x1Bb", ".xxxx.", "'a'$'\\x1B''b'"},
      {"escape last", "a\\x07", ".xxxx", "'a'$'\\x07'"},
      {"empty", "", "", "''"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> escaped(c.text.size(), false);
    for (size_t i = 0; i < c.escapedMask.size(); ++i) escaped[i] = c.escapedMask[i] == 'x';
    EXPECT_EQ(ShellQuoted(c.text, escaped), c.quoted);
  }
}

TEST(DisplayTest, WidthsCountsAndProgress) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("日本語"), 6u);
  EXPECT_EQ(DisplayWidth("ｱｲ"), 2u);         // half-width kana are narrow
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);  // a combining mark takes no column
  EXPECT_EQ(Counted(0, "warning"), "0 warnings");
  EXPECT_EQ(Counted(1, "warning"), "1 warning");
  EXPECT_EQ(Counted(2, "case record"), "2 case records");
  EXPECT_EQ(ProgressText("replacing", 25, 200, "entries"),
            "rnmap: replacing: 25 of 200 entries (12%)");
  EXPECT_EQ(ProgressText("searching", 1234, 0, "entries"), "rnmap: searching: 1234 entries");
  // Bytes in units a person reads, rounded where the unit changes.
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 bytes"},         {1, "1 byte"},          {1023, "1023 bytes"},
      {1024, "1.0 KiB"},      {1536, "1.5 KiB"},      {1048575, "1.0 MiB"},
      {401760600, "383.1 MiB"}, {uint64_t{5} << 40, "5.0 TiB"}};
  for (const auto& [n, text] : sizes) EXPECT_EQ(HumanBytes(n), text) << n;
  EXPECT_EQ(ProgressText("copying", 47640600, 401760600, "bytes"),
            "rnmap: copying: 45.4 MiB of 383.1 MiB (11%)");
  EXPECT_EQ(ProgressText("copying", 2048, 0, "bytes"), "rnmap: copying: 2.0 KiB");
}

class CommandDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Add(
        {"LONGNAME1.TXT", "デジカメ/", "デジカメ/集合写真.jpg", kEvil, "kept/", "kept/ok.txt"});
  }
  TestTree tree_;
  TestTree scratch_;
};

// On a terminal: decoded, escaped, aligned by columns; through a pipe: the
// raw bytes of the lines; --names forces either.
TEST_F(CommandDisplayTest, TerminalShowsPipeGetsBytes) {
  const std::string dir = tree_.root() + "/";
  const std::vector<std::string> run = {"--codepage", "utf-8", "replace", "-n", "-r", tree_.root()};
  Result tty = OnTerminal(run);
  EXPECT_EQ(tty.status, 0) << tty.out;
  EXPECT_EQ(tty.out.find('\x1B'), tty.out.find("\x1B[K"));  // only the progress line's own
  EXPECT_EQ(tty.out.find('\x07'), std::string::npos);
  // Quoted as a shell needs it, the escapes as $'...'.
  EXPECT_NE(tty.out.find("'" + dir + "evil '$'\\x1B'']0;pwned'$'\\x07''.txt' -> " + dir + "___0000"),
            std::string::npos)
      << tty.out;
  // A wide name is shown decoded. (The temporary root makes every path
  // longer than 20 columns: the padding by columns is the display's own
  // test's, ShownAndRawForms.)
  EXPECT_NE(tty.out.find(dir + "デジカメ -> "), std::string::npos) << tty.out;

  Result piped = Piped(run, scratch_);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find(dir + kEvil + " -> "), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find("\\x1B"), std::string::npos);

  std::vector<std::string> forced = run;
  forced.insert(forced.begin(), {"--names", "raw"});
  EXPECT_EQ(OnTerminal(forced).out.find("\\x1B"), std::string::npos);
  forced[1] = "shown";
  EXPECT_NE(Piped(forced, scratch_).out.find("evil \\x1B]0;pwned\\x07.txt"), std::string::npos);
}

// Messages on stderr show names escaped, whatever stdout gets.
TEST_F(CommandDisplayTest, MessagesShowNamesEscaped) {
  const std::string missing = tree_.Path("gone \x1B[31mred\n");
  const std::vector<std::string> kRuns[] = {
      {"--names", "raw", "replace", missing},
      {"--names", "raw", "restore", missing},
      // What the option parser repeats of the command line, too.
      {"replace", "--mode", "gone \x1B[31mred\n", tree_.root()},
      {"--codepage", "gone \x1B[31mred\n", "restore", tree_.root()},
  };
  for (const std::vector<std::string>& run : kRuns) {
    SCOPED_TRACE(run[2]);
    Result r = Piped(run, scratch_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("gone \\x1B[31mred\\x0A"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
  }
}

// The usual manners of a command line, each with its exit status and words.
TEST_F(CommandDisplayTest, UsualManners) {
  const std::string dir = tree_.root();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;     // part of stderr
    const char* notErr;  // never in stderr ("" for none)
  } const kCases[] = {
      {"alone", {}, 2, "usage: rnmap", ""},
      {"typo", {"replce", dir}, 2, "did you mean 'replace'?", ""},
      {"prefix", {"rest", dir}, 2, "did you mean 'restore'?", ""},
      {"nothing near", {"frobnicate"}, 2, "'frobnicate' is not a command", "did you mean"},
      {"codepage before", {"--codepage", "932", "replace", "-n", dir}, 0, "dry run", ""},
      {"codepage after", {"replace", "--codepage", "932", "-n", dir}, 0, "dry run", ""},
      // Accepted after the subcommand too; the tree holds no record, which is said.
      {"codepage after restore",
       {"restore", "--codepage", "932", "-n", dir},
       1,
       "no ___RNMAP.INF in",
       "--codepage"},
      {"empty codepage",
       {"--codepage", "", "replace", "-n", dir},
       2,
       "--codepage needs a name",
       ""},
      {"root", {"replace", "-n", "/"}, 2, "is the root directory", ""},
      {"root through dots", {"replace", "-n", "/tmp/.."}, 2, "is the root directory", ""},
      {"plural",
       {"replace", "-n", "--keep-full-name", tree_.Path("デジカメ")},
       0,
       "1 to rename, 0 case records, 0 warnings",
       ""},
      {"singular",
       {"replace", "-n", "--keep-full-name", tree_.Path("kept")},
       0,
       "0 to rename, 1 case record, 0 warnings",
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = Piped(c.args, scratch_);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (*c.notErr) {
      EXPECT_EQ(r.err.find(c.notErr), std::string::npos) << r.err;
    }
  }
  // -q: no preview lines, only the summary.
  Result quiet = Piped({"-q", "replace", "-n", "-r", dir}, scratch_);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find("dry run: 4 to rename"), std::string::npos) << quiet.err;
  // ... for the restore too: no restored lines.
  Piped({"--codepage", "utf-8", "replace", "-r", dir}, scratch_);
  Result quietRestore = Piped({"restore", "-q", "-r", dir}, scratch_);
  EXPECT_EQ(quietRestore.status, 0) << quietRestore.err;
  EXPECT_EQ(quietRestore.out, "");
  EXPECT_NE(quietRestore.err.find("4 restored"), std::string::npos) << quietRestore.err;
  // --help names no printf format.
  for (const char* command : {"replace", "restore"}) {
    Result help = Piped({command, "--help"}, scratch_);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("%-20s"), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace rnmap::cli
