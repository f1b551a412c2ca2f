// Tests of reading info files through the file-system interface.
#include "plan/info_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "testing/fault_file_system.h"

namespace rnmap {
namespace {

// Runs LoadInfoFile against real files in a temporary directory made afresh for each test. Write
// puts the bytes there, real_ reads them back, and the tests check the status and the list. For a
// read error, a fault layer wraps real_.
class InfoFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rnmap_info_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    real_ = NewPosixFileSystem();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  std::string dir_;
  std::unique_ptr<FileSystem> real_;
};

TEST_F(InfoFileTest, ReadsLinesInOrder) {
  std::string path = Write("___RNMAP.INF", "a.txt\t___00001.txt\r\ndir\t___00002\r\n");
  CRenameList list;
  ASSERT_TRUE(LoadInfoFile(*real_, path, list).ok());
  ASSERT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.GetAt(0).m_strOld, "a.txt");
  EXPECT_EQ(list.GetAt(1).m_strNew, "___00002");
}

TEST_F(InfoFileTest, MissingAndEmptyFiles) {
  CRenameList list;
  // One entry beforehand shows that neither load touches the list: the count stays 1.
  list.AddEntry(1, "", "keep", "me");
  Status s = LoadInfoFile(*real_, dir_ + "/___RNMAP.INF", list);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(list.GetCount(), 1u);
  std::string empty = Write("___RNMAP.INF", "");
  EXPECT_TRUE(LoadInfoFile(*real_, empty, list).ok());
  EXPECT_EQ(list.GetCount(), 1u);
}

TEST_F(InfoFileTest, ReadErrorIsReportedWithPathAndErrno) {
  std::string path = Write("___RNMAP.INF", "a\tb\r\n");
  FaultFileSystem fs(real_.get());
  fs.AddRule({FsOp::kReadFile, EIO, 1, ""});
  CRenameList list;
  Status s = LoadInfoFile(fs, path, list);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.code(), EIO);
  EXPECT_EQ(s.path(), path);
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
}  // namespace rnmap
