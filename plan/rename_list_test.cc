// Tests of the rename list and of the info-file line format.
#include "plan/rename_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rnmap {
namespace {

struct Flat {
  int flags;
  std::string dir, oldName, newName;
  bool operator==(const Flat&) const = default;
};

std::vector<Flat> Walk(const CRenameList& list) {
  std::vector<Flat> out;
  for (POSITION pos = list.GetHeadPosition(); pos != kNoPos;) {
    const CRenameEntry& e = list.GetNext(pos);
    out.push_back(
        {e.m_nFlags, std::string(e.m_strDir), std::string(e.m_strOld), std::string(e.m_strNew)});
  }
  return out;
}

TEST(RenameListTest, KeepsOrderDuplicatesAndEmptyTexts) {
  CRenameList list;
  EXPECT_EQ(list.GetHeadPosition(), kNoPos);  // an empty walk ends at once
  list.AddEntry(0x07, "", "/t/LONGNAME1.TXT", "/t/___00001.TXT");
  list.AddEntry(0x08, "", "/t/DIR", "");
  list.AddEntry(0x08, "", "/t/DIR", "");
  list.AddEntry(0x10, "", "/t/DIR", "");
  list.AddEntry(0x7fffffff, "a\\b", "x", "y");  // flags stored unchecked
  std::vector<Flat> want = {{0x07, "", "/t/LONGNAME1.TXT", "/t/___00001.TXT"},
                            {0x08, "", "/t/DIR", ""},
                            {0x08, "", "/t/DIR", ""},
                            {0x10, "", "/t/DIR", ""},
                            {0x7fffffff, "a\\b", "x", "y"}};
  EXPECT_EQ(Walk(list), want);
  EXPECT_EQ(list.GetCount(), 5u);
}

TEST(RenameListTest, RemoveAllThenRefill) {
  CRenameList list;
  list.RemoveAllEntries();  // on an empty list: nothing happens
  EXPECT_TRUE(list.IsEmpty());
  list.AddEntry(1, "", "a", "b");
  list.RemoveAllEntries();
  EXPECT_EQ(list.GetHeadPosition(), kNoPos);
  list.AddEntry(5, "", "c", "d");
  EXPECT_EQ(Walk(list), (std::vector<Flat>{{5, "", "c", "d"}}));
}

TEST(RenameListTest, EntriesAndTextsSurviveGrowth) {
  // Entries live in chunks that grow, texts in blocks that grow: entries on
  // both sides of every chunk and block boundary, texts longer than any
  // block, and entries handed out before the list grew must all stay intact.
  CRenameList list;
  const std::string huge(200000, 'x');
  const std::string huger(3 << 20, 'y');  // beyond the largest block
  auto name = [](int i) { return "name" + std::to_string(i) + std::string(i % 50, 'p'); };
  auto dir = [&](int i) -> std::string_view {
    return i == 2500 ? std::string_view(huge) : i == 70000 ? std::string_view(huger) : "";
  };
  constexpr int kCount = 100000;
  const CRenameEntry* first = nullptr;
  for (int i = 0; i < kCount; ++i) {
    std::string n = name(i);
    list.AddEntry(i, dir(i), n, n + ".new");
    if (i == 0) first = &list.GetAt(0);
  }
  ASSERT_EQ(list.GetCount(), static_cast<size_t>(kCount));
  EXPECT_EQ(first, &list.GetAt(0));
  EXPECT_EQ(first->m_strOld, "name0");
  int i = 0;
  for (POSITION pos = list.GetHeadPosition(); pos != kNoPos; ++i) {
    const CRenameEntry& e = list.GetNext(pos);
    std::string n = name(i);
    ASSERT_EQ(e.m_nFlags, i);
    ASSERT_EQ(e.m_strOld, n);
    ASSERT_EQ(e.m_strNew, n + ".new");
    ASSERT_EQ(e.m_strDir, dir(i));
    ASSERT_EQ(&list.GetAt(static_cast<POSITION>(i)), &e);
  }
  EXPECT_EQ(i, kCount);
  list.RemoveAllEntries();
  list.AddEntry(1, "", "again", "");
  EXPECT_EQ(Walk(list), (std::vector<Flat>{{1, "", "again", ""}}));
}

TEST(InfoLineTest, Formats) {
  EXPECT_EQ(FormatInfoLine("LONGNAME1.TXT", "___00001.TXT"), "LONGNAME1.TXT\t___00001.TXT\r\n");
  EXPECT_EQ(FormatInfoLine(" a b ", ""), " a b \t\r\n");
  // One-file names: exactly one '\' between directory and name, also after
  // a directory name that ends in a Shift-JIS trail byte 0x5C.
  EXPECT_EQ(MakeRecordedName("", "A.TXT"), "A.TXT");
  EXPECT_EQ(MakeRecordedName("LONGDIRNAME", "___00003.TXT"), "LONGDIRNAME\\___00003.TXT");
  EXPECT_EQ(MakeRecordedName("D\x83\x5c", "X"), "D\x83\x5c\\X");
  EXPECT_EQ(JoinRelDir("A\\B", "C"), "A\\B\\C");
}

struct ParseCase {
  const char* name;
  std::string data;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<size_t> bad;
  bool trailing;
};

TEST(InfoParseTest, Table) {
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
  };
  // Copied out of the bytes, or keeping the bytes themselves.
  for (const ParseCase& c : kCases) {
    for (bool adopt : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (adopt ? ", adopted" : ", copied"));
      CRenameList list;
      InfoParseReport r =
          adopt ? list.AdoptInfoLines(std::string(c.data)) : list.AppendInfoLines(c.data);
      list.AdoptInfoLines("more\tlines\r\n");  // the first buffer's entries stay valid
      std::vector<std::pair<std::string, std::string>> got;
      for (POSITION pos = list.GetHeadPosition(); pos != kNoPos;) {
        const CRenameEntry& e = list.GetNext(pos);
        EXPECT_EQ(e.m_nFlags, 0);
        EXPECT_EQ(e.m_strDir, "");
        got.emplace_back(e.m_strOld, e.m_strNew);
      }
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), std::make_pair(std::string("more"), std::string("lines")));
      got.pop_back();
      EXPECT_EQ(got, c.entries);
      EXPECT_EQ(r.entries, c.entries.size());
      EXPECT_EQ(r.bad_lines, c.bad);
      EXPECT_EQ(r.trailing_text, c.trailing);
    }
  }
}

TEST(InfoParseTest, AppendsWithoutEmptying) {
  CRenameList list;
  list.AddEntry(5, "d", "o", "n");
  list.AppendInfoLines("a\tb\r\n");
  EXPECT_EQ(Walk(list), (std::vector<Flat>{{5, "d", "o", "n"}, {0, "", "a", "b"}}));
}

TEST(InfoParseTest, EveryTruncationReadsOnlyCompleteLines) {
  // A record cut at any length (a copy interrupted, a full medium) gives the
  // entries of its complete lines and nothing more, and never a wrong pair.
  const std::string full =
      "LONGNAME1.TXT\t___00001.TXT\r\nLONGDIRNAME\t___00002\r\n"
      "LONGDIRNAME\\LONGNAME3.TXT\tLONGDIRNAME\\___00003.TXT\r\n";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"LONGNAME1.TXT", "___00001.TXT"},
      {"LONGDIRNAME", "___00002"},
      {"LONGDIRNAME\\LONGNAME3.TXT", "LONGDIRNAME\\___00003.TXT"}};
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    CRenameList list;
    list.AppendInfoLines(std::string_view(full).substr(0, n));
    size_t i = 0;
    for (POSITION pos = list.GetHeadPosition(); pos != kNoPos; ++i) {
      const CRenameEntry& e = list.GetNext(pos);
      ASSERT_LT(i, lines.size());
      EXPECT_EQ(e.m_strOld, lines[i].first);
      // A cut between CR and LF leaves the line complete.
      EXPECT_EQ(e.m_strNew, lines[i].second);
    }
    size_t complete = 0, end = 0;
    while ((end = full.find('\r', end)) != std::string::npos && end < n) ++complete, ++end;
    EXPECT_EQ(i, complete);
  }
}

}  // namespace
}  // namespace rnmap
