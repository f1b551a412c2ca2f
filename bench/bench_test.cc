// Checks that the benchmark's tools do what the measurements take for
// granted: the generator makes the tree it promises, the floor's replacement
// really renames every long name and its restore gives every name back, and
// the harness produces its table with verified round trips. Nothing here is
// timed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
};

// Runs a shell command line, capturing stdout; stderr goes to the test log.
Result RunCommand(const std::string& command) {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Quote(const fs::path& p) {
  std::string q = "'";
  for (char c : p.native()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Relative paths (raw bytes) of everything below `root`, directories marked
// with a trailing '/', the record files left out.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename() == "___RNMAP.INF") continue;
    std::string rel = e.path().lexically_relative(root).native();
    names.insert(e.is_directory() ? rel + "/" : rel);
  }
  return names;
}

bool IsShortName(const std::string& name) {
  // What the floor gives: "___" and at least five digits, the extension kept.
  if (name.rfind("___", 0) != 0 || name.size() < 8) return false;
  size_t i = 3;
  while (i < name.size() && isdigit(static_cast<unsigned char>(name[i]))) ++i;
  return i >= 8 && (i == name.size() || name.substr(i) == ".txt");
}

class BenchTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rnmap_bench_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
};

TEST_F(BenchTools, FloorRoundTripRestoresEveryName) {
  struct Case {
    const char* charset;
    const char* restore_flags;
  };
  // Shift-JIS names hold trail bytes 0x5C in directory names as well: read
  // as Shift-JIS (-j), they are no separators.
  const Case cases[] = {{"ascii", "-r"}, {"utf8", "-r"}, {"sjis", "-r -j"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    fs::path tree = base_ / c.charset;
    ASSERT_EQ(
        RunCommand(std::string(RNMAP_GENTREE) + " -f 57 -d 12 -c " + c.charset + " " + Quote(tree))
            .status,
        0);
    std::set<std::string> before = Listing(tree);
    size_t dirs = 0, depth2 = 0;
    for (const std::string& n : before) {
      EXPECT_NE(n.find(' '), std::string::npos) << n;  // every name is replaced
      if (n.back() == '/') {
        ++dirs;
        if (fs::path(n.substr(0, n.size() - 1)).has_parent_path()) ++depth2;
      }
    }
    EXPECT_EQ(before.size(), 57u + 12u);
    EXPECT_EQ(dirs, 12u);
    EXPECT_EQ(depth2, 11u);  // one directory in ten at the top

    Result walk = RunCommand(std::string(RNMAP_FLOOR) + " walk " + Quote(tree));
    EXPECT_EQ(walk.status, 0);
    EXPECT_EQ(walk.out, "entries 69\n");

    Result rep = RunCommand(std::string(RNMAP_FLOOR) + " replace " + Quote(tree));
    EXPECT_EQ(rep.status, 0);
    EXPECT_EQ(rep.out, "renamed 69\n");
    for (const std::string& n : Listing(tree)) {
      std::string last = fs::path(n.back() == '/' ? n.substr(0, n.size() - 1) : n).filename();
      EXPECT_TRUE(IsShortName(last)) << n;
    }
    std::string record = ReadAll(tree / "___RNMAP.INF");
    size_t lines = 0;
    for (size_t pos = 0; (pos = record.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
    EXPECT_EQ(lines, 69u);
    EXPECT_EQ(record.size() - record.rfind("\r\n"), 2u);

    Result res =
        RunCommand(std::string(RNMAP_FLOOR) + " restore " + c.restore_flags + " " + Quote(tree));
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "restored 69\n");
    EXPECT_EQ(Listing(tree), before);
  }
}

// A new name that is taken already is refused; its line is taken back, so a
// restore can never rename the object that held the name.
TEST_F(BenchTools, FloorNeverOverwritesAndKeepsNoLineForARefusedRename) {
  fs::path tree = base_ / "t";
  fs::create_directories(tree);
  std::ofstream(tree / "___00001.txt") << "keep";
  std::ofstream(tree / "a long name.txt") << "a";
  std::ofstream(tree / "b long name.txt") << "b";
  std::set<std::string> before = Listing(tree);

  // Whichever long name comes first gets ___00001.txt and collides; the
  // other one becomes ___00002.txt.
  Result rep = RunCommand(std::string(RNMAP_FLOOR) + " replace " + Quote(tree) + " 2>/dev/null");
  EXPECT_EQ(rep.status, 1);
  EXPECT_EQ(rep.out, "renamed 1\n");
  EXPECT_EQ(ReadAll(tree / "___00001.txt"), "keep");
  std::string record = ReadAll(tree / "___RNMAP.INF");
  EXPECT_TRUE(record == "a long name.txt\t___00002.txt\r\n" ||
              record == "b long name.txt\t___00002.txt\r\n")
      << record;

  Result res = RunCommand(std::string(RNMAP_FLOOR) + " restore -r " + Quote(tree));
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(Listing(tree), before);
  EXPECT_EQ(ReadAll(tree / "___00001.txt"), "keep");
  EXPECT_EQ(ReadAll(tree / "a long name.txt"), "a");
}

#ifdef RNMAP_RUN_BENCH
// The harness on a small tree, once: it must produce its table and find
// every round trip intact (it exits 1 when a check fails).
TEST_F(BenchTools, HarnessSmokeRunProducesTheTable) {
  Result r = RunCommand(std::string("python3 ") + RNMAP_RUN_BENCH + " --smoke --fs shm --build " +
                        Quote(RNMAP_BUILD_DIR) + " --shm-dir " + Quote(base_));
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* row :
       {"| replace -r | rnmap_floor replace |", "| replace -r | rnmap replace -r --mode long |",
        "| restore -r | rnmap_floor restore -r |", "| restore -r | rnmap restore -r |",
        "| search | rnmap_floor walk (bare walk) |",
        "| search | rnmap replace -n -r (preview to /dev/null) |"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  EXPECT_EQ(fs::directory_iterator(base_), fs::directory_iterator()) << "trees left behind";
}
#endif

}  // namespace
