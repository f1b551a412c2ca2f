// Tests of the record's format: what production writes reads back the same,
// what a medium or an editor does to a record, and the check of lines that
// anyone may have written.
#include "record/record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plan/rename_list.h"

namespace rnmap {
namespace {

// Both code pages are needed because byte 0x5C differs between them: in Shift-JIS it can be the
// second half of a character, as in 83 5C, while in UTF-8 it can only be a '\' character.
const CodePage kSjis(CodePage::Kind::kShiftJis);
const CodePage kUtf8(CodePage::Kind::kUtf8);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The reader hands out views into `data`, so each name is copied into a string of its own and the
// pairs stay usable once those bytes are gone. `report` may be null when only the pairs matter.
Pairs ReadAll(std::string_view data, InfoParseReport* report = nullptr) {
  Pairs out;
  InfoParseReport r = ReadRecordLines(
      data, [&out](std::string_view o, std::string_view n) { out.emplace_back(o, n); });
  if (report) *report = r;
  return out;
}

TEST(RecordWriteTest, WorkedExampleBytesAndRoundTrip) {
  // One-file lines name everything below through the old names of the
  // directories on the way down, one '\' between each, also after a name
  // ending in a Shift-JIS trail byte 0x5C.
  std::string record;
  AppendRecordLine(&record, "", "LONGNAME1.TXT", "___00001.TXT");
  AppendRecordLine(&record, "", "LONGDIRNAME", "___00002");
  AppendRecordLine(&record, "LONGDIRNAME", "LONGNAME3.TXT", "___00003.TXT");
  // The directory name ends in 0x5C and the writer still adds its own '\', so 83 5C 5C stands
  // before the name. The blanks at both ends of the old name must come through untrimmed.
  AppendRecordLine(&record, "D\x83\x5c", " a b ", "___00004");
  EXPECT_EQ(record,
            "LONGNAME1.TXT\t___00001.TXT\r\n"
            "LONGDIRNAME\t___00002\r\n"
            "LONGDIRNAME\\LONGNAME3.TXT\tLONGDIRNAME\\___00003.TXT\r\n"
            "D\x83\x5c\\ a b \tD\x83\x5c\\___00004\r\n");
  InfoParseReport r;
  EXPECT_EQ(ReadAll(record, &r),
            (Pairs{{"LONGNAME1.TXT", "___00001.TXT"},
                   {"LONGDIRNAME", "___00002"},
                   {"LONGDIRNAME\\LONGNAME3.TXT", "LONGDIRNAME\\___00003.TXT"},
                   {"D\x83\x5c\\ a b ", "D\x83\x5c\\___00004"}}));
  EXPECT_TRUE(r.bad_lines.empty());
  // The last CR LF moves the reader's start to the end of the data, so nothing is left over to
  // count as trailing.
  EXPECT_FALSE(r.trailing_text);
  EXPECT_FALSE(r.byte_order_mark);
}

struct ParseCase {
  const char* name;
  // A std::string because one case holds a NUL byte. That case gives its length, 7, since a plain
  // literal would be cut at the NUL.
  std::string data;
  std::vector<std::pair<std::string, std::string>> entries;
  // Line numbers counted from 1. Empty lines advance the count but are not listed here.
  std::vector<size_t> bad;
  // For "a\tb\r\nc\td" the reader stops with its start at byte 5 of 8, so "c\td" is trailing text
  // and yields no pair.
  bool trailing;
};

TEST(RecordReadTest, Table) {
  const ParseCase kCases[] = {
      {"two lines",
       "a.txt\t___00001.txt\r\ndir\t___00002\r\n",
       {{"a.txt", "___00001.txt"}, {"dir", "___00002"}},
       {},
       false},
      {"last line without CR LF ignored", "a\tb\r\nc\td", {{"a", "b"}}, {}, true},
      {"CR without LF is read", "a\tb\rc\td\r", {{"a", "b"}, {"c", "d"}}, {}, false},
      {"LF-only line ends (text-mode copy)", "a\tb\nc\td\n", {{"a", "b"}, {"c", "d"}}, {}, false},
      {"mixed line ends", "a\tb\r\nc\td\ne\tf\r", {{"a", "b"}, {"c", "d"}, {"e", "f"}}, {}, false},
      {"second TAB restarts the second column", "a\tb\tc\r\n", {{"a", "c"}}, {}, false},
      {"blanks kept", " a b \t c \r\n", {{" a b ", " c "}}, {}, false},
      {"line without TAB yields no entry", "abc\r\nx\ty\r\n", {{"x", "y"}}, {1}, false},
      {"empty lines yield nothing", "\r\n\r\n\nx\ty\r\n", {{"x", "y"}}, {}, false},
      {"Shift-JIS trail bytes 0x5C 0x7C kept",
       "\x83\x5c\x83\x7c.TXT\t___00001.TXT\r\n",
       {{"\x83\x5c\x83\x7c.TXT", "___00001.TXT"}},
       {},
       false},
      {"NUL bytes are name bytes",
       std::string("a\0b\tc\r\n", 7),
       {{std::string("a\0b", 3), "c"}},
       {},
       false},
      {"tab only", "\t\r\n", {{"", ""}}, {}, false},
      // An editor's byte-order mark is no part of the first name; one
      // anywhere else is a name's bytes.
      {"byte-order mark dropped at the start",
       "\xEF\xBB\xBF" "alpha.txt\t___00001.txt\r\n",
       {{"alpha.txt", "___00001.txt"}},
       {},
       false},
      {"byte-order mark kept after the start",
       "a\tb\r\n\xEF\xBB\xBF" "c\td\r\n",
       {{"a", "b"}, {"\xEF\xBB\xBF" "c", "d"}},
       {},
       false},
  };
  // Copied out of the bytes, or keeping the bytes themselves.
  for (const ParseCase& c : kCases) {
    for (bool adopt : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (adopt ? ", adopted" : ", copied"));
      CRenameList list;
      InfoParseReport r =
          adopt ? list.AdoptInfoLines(std::string(c.data)) : list.AppendInfoLines(c.data);
      // Added before the list is walked, so the case's own entries are read only after another
      // buffer has come in. The extra pair lands at the end and is taken off again below.
      list.AdoptInfoLines("more\tlines\r\n");  // the first buffer's entries stay valid
      std::vector<std::pair<std::string, std::string>> got;
      for (POSITION pos = list.GetHeadPosition(); pos != kNoPos;) {
        const CRenameEntry& e = list.GetNext(pos);
        // An entry read from a record carries no flags and no separate directory; a directory in
        // the line stays inside the two names.
        EXPECT_EQ(e.m_nFlags, 0);
        EXPECT_EQ(e.m_strDir, "");
        got.emplace_back(e.m_strOld, e.m_strNew);
      }
      // back() and pop_back() are undefined on an empty vector, so the test must stop here rather
      // than go on.
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), std::make_pair(std::string("more"), std::string("lines")));
      got.pop_back();
      EXPECT_EQ(got, c.entries);
      // `r` was filled before the extra line was added, so its figures are compared with the case
      // alone.
      EXPECT_EQ(r.entries, c.entries.size());
      EXPECT_EQ(r.bad_lines, c.bad);
      EXPECT_EQ(r.trailing_text, c.trailing);
    }
  }
}

TEST(RecordReadTest, EveryTruncationReadsOnlyCompleteLines) {
  // A record cut at any length (a copy interrupted, a full medium) gives the
  // entries of its complete lines and nothing more, and never a wrong pair.
  const std::string full =
      "LONGNAME1.TXT\t___00001.TXT\r\nLONGDIRNAME\t___00002\r\n"
      "LONGDIRNAME\\LONGNAME3.TXT\tLONGDIRNAME\\___00003.TXT\r\n";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"LONGNAME1.TXT", "___00001.TXT"},
      {"LONGDIRNAME", "___00002"},
      {"LONGDIRNAME\\LONGNAME3.TXT", "LONGDIRNAME\\___00003.TXT"}};
  // Both ends are included: 0 is an empty record and full.size() the uncut one.
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    CRenameList list;
    list.AppendInfoLines(std::string_view(full).substr(0, n));
    size_t i = 0;
    for (POSITION pos = list.GetHeadPosition(); pos != kNoPos; ++i) {
      const CRenameEntry& e = list.GetNext(pos);
      // An assertion that stops the test, because an entry too many would index past the end of
      // `lines`.
      ASSERT_LT(i, lines.size());
      EXPECT_EQ(e.m_strOld, lines[i].first);
      // A cut between CR and LF leaves the line complete.
      EXPECT_EQ(e.m_strNew, lines[i].second);
    }
    // The expected count is the number of CRs inside the first n bytes, as a CR alone ends a line.
    // The first CR is at offset 26, so n = 26 gives no entry and n = 27 gives one, though its LF
    // is cut off. Stepping `end` past each hit keeps the search from finding the same CR again.
    size_t complete = 0, end = 0;
    while ((end = full.find('\r', end)) != std::string::npos && end < n) ++complete, ++end;
    // The loop above checks only the entries that are there; this comparison catches a missing
    // one.
    EXPECT_EQ(i, complete);
  }
}

TEST(RecordNameTest, EveryFormAMediumLeaves) {
  // The version is stripped before the dot, which is why "___RNMAP.INF.;1" matches: first ";1"
  // goes, then '.', leaving the 12 bytes of the name.
  for (const char* name : {"___RNMAP.INF", "___rnmap.inf", "___RnMaP.iNf", "___RNMAP.INF;1",
                           "___rnmap.inf;1", "___RNMAP.INF.", "___RNMAP.INF.;1"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsRecordName(name));
  }
  // Each suffix is stripped once at most, so ";1;1" and ".." leave something behind and fail on
  // length. "___00001.INF" has the right length and fails on its characters.
  for (const char* name : {"___RNMAP.IN", "___RNMAP.INFO", "___RNMAP.INF;2", "___RNMAP.INF..",
                           "___RNMAP", "__RNMAP.INF", " ___RNMAP.INF", "___RNMAP.INF ", "",
                           "___00001.INF", "___RNMAP.INF;1;1"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsRecordName(name));
  }
  // Any component of a recorded name, cut at '\' or '/'.
  EXPECT_TRUE(NamesARecord("D\\___rnmap.inf;1"));
  EXPECT_TRUE(NamesARecord("___RNMAP.INF.\\x"));
  EXPECT_TRUE(NamesARecord("a/___RNMAP.INF"));
  // A part must match whole; one that merely begins with the record's name is an ordinary name.
  EXPECT_FALSE(NamesARecord("D\\___RNMAP.INF.TXT"));
}

TEST(RecordNameTest, WhatALineCannotHold) {
  struct Case {
    const char* name;
    std::string bytes;
    const CodePage* cp;
    bool cannotHold;
    // Independent of `cannotHold`. "a\\b" fits in a line as a last component, but as a directory
    // it would read back as two. "a\x83" fits too, but followed by '\' its 83 would take that 5C
    // as its trail byte and the separator would vanish.
    bool breaksDirectory;
  } const kCases[] = {
      {"plain", "a b.txt", &kUtf8, false, false},
      {"TAB", "a\tb", &kUtf8, true, false},
      {"CR", "a\rb", &kUtf8, true, false},
      {"LF", "a\nb", &kUtf8, true, false},
      {"lone backslash", "\\", &kUtf8, true, true},
      {"trailing backslash", "a\\", &kUtf8, true, true},
      {"dot-dot part", "..\\x", &kUtf8, true, true},
      {"backslash between plain parts", "a\\b", &kUtf8, false, true},
      {"Shift-JIS trail byte 0x5C", "\x83\x5c", &kSjis, false, false},
      {"lone lead byte at the end", "a\x83", &kSjis, false, true},
      {"a record's name", "___rnmap.inf;1", &kUtf8, true, false},
      {"a record's name with a trailing dot", "___RNMAP.INF.", &kUtf8, true, false},
      {"byte-order mark at the start", "\xEF\xBB\xBF" "a.txt", &kUtf8, true, false},
      {"byte-order mark inside", "a\xEF\xBB\xBF.txt", &kUtf8, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecordCannotHold(c.bytes, *c.cp), c.cannotHold);
    EXPECT_EQ(BreaksRecordedDirectory(c.bytes, *c.cp), c.breaksDirectory);
  }
}

TEST(RecordLineCheckTest, LinesReadBack) {
  struct Case {
    const char* name;
    std::string oldName, newName;
    bool ok;
    ReportId why;        // when refused
    size_t lastStart;    // when passed
    std::vector<std::string> dir;
  } const kCases[] = {
      {"plain", "a.txt", "___00001.txt", true, {}, 0, {}},
      {"one-file below", "D\\E\\a.txt", "D\\E\\___00003.txt", true, {}, 4, {"D", "E"}},
      {"old name holding a backslash", "a\\b", "___00001", true, {}, 0, {}},
      {"Shift-JIS trail byte in the directory", "\x83\x5c\\a", "\x83\x5c\\___00001", true, {}, 3,
       {"\x83\x5c"}},
      {"empty old name", "", "x", false, ReportId::kLineEmptyName, 0, {}},
      {"NUL byte", std::string("a\0", 2), "x", false, ReportId::kLineNulByte, 0, {}},
      {"absolute", "/etc/passwd", "x", false, ReportId::kLineAbsoluteName, 0, {}},
      {"absolute by backslash", "a", "\\x", false, ReportId::kLineAbsoluteName, 0, {}},
      {"empty component", "a\\\\b", "a\\\\x", false, ReportId::kLineEmptyComponent, 0, {}},
      {"dot", ".", "x", false, ReportId::kLineDotComponent, 0, {}},
      {"dot-dot in the directory", "..\\a", "..\\x", false, ReportId::kLineDotDotComponent, 0, {}},
      {"two directories", "D\\a", "E\\x", false, ReportId::kLineTwoDirectories, 0, {}},
      {"moves the entry", "D\\a/b", "D\\x", false, ReportId::kLineMovesEntry, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new checker for each case, so no case can reuse the directory split by the one before.
    RecordLineChecker checker;
    RecordLineChecker::Checked got;
    // A value Check never sets, so a refusal that forgot to give its reason would show up below.
    ReportId why = ReportId::kRunStopped;
    ASSERT_EQ(checker.Check(c.oldName, c.newName, kSjis, &got, &why), c.ok);
    if (!c.ok) {
      EXPECT_EQ(why, c.why);
      continue;
    }
    // The offset counts bytes, not characters: "D\\E\\" gives 4, and the directory 83 5C with its
    // separator gives 3.
    EXPECT_EQ(got.lastStart, c.lastStart);
    // Holds for names without a directory as well: the first line that passes reports its
    // directory as new even when that is the record's own.
    EXPECT_TRUE(got.newDirectory);
    EXPECT_EQ(checker.directory(), c.dir);
  }
}

TEST(RecordLineCheckTest, LinesOfOneDirectoryShareItsSplit) {
  RecordLineChecker checker;
  RecordLineChecker::Checked got;
  ReportId why;
  ASSERT_TRUE(checker.Check("D\\a", "D\\___00001", kUtf8, &got, &why));
  EXPECT_TRUE(got.newDirectory);
  // The new name starts with the kept "D\\" and has no separator after it, so the earlier split is
  // reused and nothing is reported as new.
  ASSERT_TRUE(checker.Check("D\\b", "D\\___00002", kUtf8, &got, &why));
  EXPECT_FALSE(got.newDirectory);
  EXPECT_EQ(got.lastStart, 2u);
  // A line of the same directory is still checked whole.
  EXPECT_FALSE(checker.Check("E\\b", "D\\___00003", kUtf8, &got, &why));
  EXPECT_EQ(why, ReportId::kLineTwoDirectories);
  EXPECT_FALSE(checker.Check("D\\..", "D\\___00003", kUtf8, &got, &why));
  EXPECT_EQ(why, ReportId::kLineDotDotComponent);
  // "F\\" does not match the kept prefix, so the name is split afresh. The two refusals before it
  // left the kept directory "D" as it was.
  ASSERT_TRUE(checker.Check("F\\b", "F\\___00004", kUtf8, &got, &why));
  EXPECT_TRUE(got.newDirectory);
  EXPECT_EQ(checker.directory(), std::vector<std::string>{"F"});
  // A line that splits a new directory and is then refused leaves the news
  // to the next line that passes there.
  EXPECT_FALSE(checker.Check("x/y", "___00005", kUtf8, &got, &why));
  EXPECT_EQ(why, ReportId::kLineMovesEntry);
  // The refused line already set the kept prefix to empty, so this one reuses that split. It still
  // reports a new directory, because only a line that passes clears the change.
  ASSERT_TRUE(checker.Check("FINE", "___00006", kUtf8, &got, &why));
  EXPECT_TRUE(got.newDirectory);
  EXPECT_TRUE(checker.directory().empty());
}

}  // namespace
}  // namespace rnmap
