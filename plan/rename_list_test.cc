// Tests of the rename list.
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

TEST(InfoParseTest, AppendsWithoutEmptying) {
  CRenameList list;
  list.AddEntry(5, "d", "o", "n");
  list.AppendInfoLines("a\tb\r\n");
  EXPECT_EQ(Walk(list), (std::vector<Flat>{{5, "d", "o", "n"}, {0, "", "a", "b"}}));
}

}  // namespace
}  // namespace rnmap
