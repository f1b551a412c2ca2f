// Tests of the name rules: split and join, the 8.3 test, the four rules with
// their counters, the upper-case form and the record splitter, under the
// code pages where they differ.
#include "naming/names.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rnmap {
namespace {

using Kind = CodePage::Kind;

// The case tables store the addresses of these four pages rather than copies, so the pages must
// stay objects of static storage for as long as the tests run.
const CodePage kSjis(Kind::kShiftJis);
const CodePage kEuc(Kind::kEucJp);
const CodePage kUtf8(Kind::kUtf8);
const CodePage kLatin(Kind::kSingleByte);

// A set of rules, one bit per mode.
constexpr unsigned kLong = 1u << MODE_LONG;
constexpr unsigned kTrail = 1u << MODE_DBCS_TRAIL;
constexpr unsigned kDbcs = 1u << MODE_ALL_DBCS;
constexpr unsigned kIso = 1u << MODE_ISO9660;
// A name that breaks the plain 8.3 form carries this set, because each of the four rules must
// replace it. A rule added to ReplaceMode needs its bit here and its entry in kModes.
constexpr unsigned kEvery = kLong | kTrail | kDbcs | kIso;
// The loops run over this list and only then look at a row's bits, so a mode left out here would
// never be run, whatever bits the rows carry.
constexpr int kModes[] = {MODE_LONG, MODE_DBCS_TRAIL, MODE_ALL_DBCS, MODE_ISO9660};

TEST(SplitPathTest, Components) {
  struct Case {
    const char* name;
    const CodePage* cp;
    std::string path;
    std::string dir, base, ext;
  };
  // The unfinished characters matter most. In "/d/\x81/A.TXT" the lead byte 0x81 must not swallow
  // the '/' after it, so the directory is "/d/\x81/". In "/d/AB\x81.TXT" it must not swallow the
  // dot, so the extension is still ".TXT". In "/d/\x95\x5C.TXT" the 0x5C is the second half of a
  // character and stays in the base.
  const Case kCases[] = {
      {"plain", &kSjis, "/d/t/README.TXT", "/d/t/", "README", ".TXT"},
      {"no directory", &kSjis, "README.TXT", "", "README", ".TXT"},
      {"directory only", &kSjis, "/d/t/", "/d/t/", "", ""},
      {"dot name", &kSjis, "/d/t/.ABC", "/d/t/", "", ".ABC"},
      {"last dot", &kSjis, "/d/t/ONE.TWO.TXT", "/d/t/", "ONE.TWO", ".TXT"},
      {"lone dot", &kSjis, "/d/t/ABC.", "/d/t/", "ABC", "."},
      {"no extension", &kSjis, "/d/t/ABC", "/d/t/", "ABC", ""},
      {"dot in the directory only", &kSjis, "/d.x/ABC", "/d.x/", "ABC", ""},
      {"drive letter is a name", &kSjis, "x:NAME.TXT", "", "x:NAME", ".TXT"},
      {"backslash is a name byte", &kSjis, "/d/a\\b.txt", "/d/", "a\\b", ".txt"},
      {"sjis trail 0x5C", &kSjis, "/d/\x95\x5C.TXT", "/d/", "\x95\x5C", ".TXT"},
      {"sjis lead at the end of a directory", &kSjis, "/d/\x81/A.TXT", "/d/\x81/", "A", ".TXT"},
      {"sjis lead at the end of the name", &kSjis, "/d/AB\x81", "/d/", "AB\x81", ""},
      {"sjis lead before the dot", &kSjis, "/d/AB\x81.TXT", "/d/", "AB\x81", ".TXT"},
      {"sjis character before two dots", &kSjis, "/d/\x95\x5C.A.TXT", "/d/", "\x95\x5C.A", ".TXT"},
      {"ascii long name", &kSjis, "/d/Long File Name 000001.txt", "/d/", "Long File Name 000001",
       ".txt"},
      {"euc lead at the end of a directory", &kEuc, "/d/\xC6/A.TXT", "/d/\xC6/", "A", ".TXT"},
      {"utf8 lead at the end of a directory", &kUtf8, "/d/\xE6\x97/A", "/d/\xE6\x97/", "A", ""},
      {"utf8 name", &kUtf8, "/d/\xE6\x97\xA5.txt", "/d/", "\xE6\x97\xA5", ".txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PathParts p = SplitPath(c.path, *c.cp);
    // The drive must be empty even for "x:NAME.TXT", where the colon is an ordinary name byte and
    // the base is "x:NAME".
    EXPECT_EQ(p.drive, "");
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.base, c.base);
    EXPECT_EQ(p.ext, c.ext);
    // Joining the parts must give the same bytes again, so a byte lost between two parts, or put
    // in twice, shows here for each row.
    EXPECT_EQ(MakePath(p), c.path);
  }
}

TEST(SplitPathTest, NothingIsCut) {
  // The parts are 302, 400 and 301 bytes long, far more than a short name holds. A length limit
  // anywhere in the split would make one of the comparisons fail.
  const std::string dir = "/" + std::string(300, 'd') + "/";
  const std::string base(400, 'b');
  const std::string ext = "." + std::string(300, 'e');
  const PathParts p = SplitPath(dir + base + ext, kSjis);
  EXPECT_EQ(p.dir, dir);
  EXPECT_EQ(p.base, base);
  EXPECT_EQ(p.ext, ext);
}

TEST(SplitPathTest, JoinGivesThePathBack) {
  // These paths are chosen for doubled slashes, lone dots and characters cut off in the middle.
  // Only the rejoined path is checked, not where the cuts fall: "/d//t/x." may not lose its second
  // slash or its last dot.
  const char* const kPaths[] = {
      "",
      "/",
      "//",
      "a",
      ".",
      "..",
      "/d/t/",
      "/d/t/A.B.C",
      "/d//t/x.",
      "/d/t/.x",
      "\x95\x5C/\x95\x5C.\x95\x5C",
      "/\x81/\x81.\x81",
      "/\xE6\x97/\xE6\x97\xA5.\xA5",
      "x:\\y/z",
      "a\\",
      "/d/\x8F\xB0\xA1.\x8E",
  };
  for (const char* path : kPaths) {
    // The same bytes are split under four pages. The cuts may differ from page to page, but the
    // parts must always join to the input, also when the bytes are not valid in that page.
    for (const CodePage* cp : {&kSjis, &kEuc, &kUtf8, &kLatin}) {
      SCOPED_TRACE(std::string(path) + " " + cp->Name());
      EXPECT_EQ(MakePath(SplitPath(path, *cp)), path);
    }
  }
}

TEST(MakePathTest, Separators) {
  struct Case {
    const char* name;
    std::string dir, base, ext;
    std::string expected;
  };
  // Only '/' counts as a separator at the end of the directory. MakePath is given no code page, so
  // it could not tell a real backslash from a trail byte 0x5C; both "/d/t\" and "/d/\x95\x5C"
  // therefore get a '/' added. An extension gets a dot only when it has none: "TXT" gives "A.TXT",
  // while "." gives "A." and not "A..".
  const Case kCases[] = {
      {"dir with slash", "/d/t/", "A", ".TXT", "/d/t/A.TXT"},
      {"dir without slash", "/d/t", "A", ".TXT", "/d/t/A.TXT"},
      {"dir ending in a backslash", "/d/t\\", "A", "", "/d/t\\/A"},
      {"dir ending in a sjis trail 0x5C", "/d/\x95\x5C", "A", "", "/d/\x95\x5C/A"},
      {"empty dir", "", "A", "TXT", "A.TXT"},
      {"ext without dot", "/d/", "A", "TXT", "/d/A.TXT"},
      {"empty ext", "/d/", "A", "", "/d/A"},
      {"lone dot", "/d/", "A", ".", "/d/A."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakePath("", c.dir, c.base, c.ext), c.expected);
  }
}

TEST(JoinPathTest, Separator) {
  // The directory with and without its last slash must give the same path, the root must not
  // become "//A", and an empty directory must not turn a relative name into an absolute one.
  EXPECT_EQ(JoinPath("/d/t", "A.TXT"), "/d/t/A.TXT");
  EXPECT_EQ(JoinPath("/d/t/", "A.TXT"), "/d/t/A.TXT");
  EXPECT_EQ(JoinPath("/", "A"), "/A");
  EXPECT_EQ(JoinPath("/d/\x95\x5C", "A"), "/d/\x95\x5C/A");
  EXPECT_EQ(JoinPath("", "A"), "A");
}

TEST(TestShortNameTest, Verdicts) {
  struct Case {
    const char* name;
    const CodePage* cp;
    std::string path;
    bool fails;
    bool extensionBad;
  };
  // Lengths are counted in bytes: four double-byte characters fill the eight bytes of the base and
  // pass, and one more 'A' makes nine and fails. "ONE.TWO.TXT" has a base of seven bytes, so it
  // fails for the inner dot and not for its length. That 'A' stands in a literal of its own
  // because a hex escape takes every hex digit that follows, and "\x5CA" would be read as one
  // escape.
  const Case kCases[] = {
      {"valid", &kSjis, "/d/t/README.TXT", false, false},
      {"eight and three", &kSjis, "/d/t/ABCDEFGH.TXT", false, false},
      {"lower case", &kSjis, "/d/t/readme.txt", false, false},
      {"base too long", &kSjis, "/d/t/ABCDEFGHI.TXT", true, false},
      {"extension too long", &kSjis, "/d/t/INDEX.HTML", true, true},
      {"both too long", &kSjis, "/d/t/LONGFILENAME.HTML", true, true},
      {"blank in base", &kSjis, "/d/t/MY FILE.TXT", true, false},
      {"semicolon in extension", &kSjis, "/d/t/FILE.T;X", true, true},
      {"dot in base", &kSjis, "/d/t/ONE.TWO.TXT", true, false},
      {"dot file", &kSjis, "/d/t/.PROFILE", true, true},
      {"double-byte counts two bytes", &kSjis, "/d/t/\x95\x5C\x95\x5C\x95\x5C\x95\x5C.TXT", false,
       false},
      {"nine bytes of double-byte", &kSjis,
       "/d/t/\x95\x5C\x95\x5C\x95\x5C\x95\x5C"
       "A",
       true, false},
      {"sjis trail 0x5C and 0x7C accepted", &kSjis, "/d/t/\x95\x5C.\x83\x7C", false, false},
      {"backslash in the extension", &kSjis, "/d/t/A.\\", true, true},
      {"device name", &kSjis, "/d/t/nul.txt", true, false},
      {"device name with a bad extension", &kSjis, "/d/t/CON.T?", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool extensionBad = !c.extensionBad;  // must be overwritten either way
    EXPECT_EQ(TestShortName(c.path, *c.cp, &extensionBad), c.fails);
    // The flag is checked for valid names too, and it is independent of the base:
    // "LONGFILENAME.HTML" sets it although the base alone already fails the name.
    EXPECT_EQ(extensionBad, c.extensionBad);
  }
}

// Names that must be replaced under the rules in `modes`, and the name each
// becomes with both counters at 1.
struct ReplacedCase {
  const char* name;
  const CodePage* cp;
  // Bits left out are a claim as well: the Kept test runs the row under each mode missing here and
  // expects no change.
  unsigned modes;
  std::string path;
  std::string expected;
};

// The rows show where the rules part. The trail byte 0x61 is the letter 'a'; folding it to 0x41
// turns \x83\x61 into another character, so the trail rule replaces that name but leaves \x83\x41
// to the two stricter rules. Three UTF-8 characters of three bytes make nine bytes and break the
// 8.3 form under every rule, while two make six and fail only where multibyte names are refused.
// The extension is lost when it is itself at fault, as in "INDEX.HTML", or is a lone dot.
const ReplacedCase kReplaced[] = {
    {"base too long", &kSjis, kEvery, "/d/t/ABCDEFGHI.TXT", "/d/t/___00001.TXT"},
    {"long name", &kSjis, kEvery, "/d/t/LONGFILENAME.TXT", "/d/t/___00001.TXT"},
    {"extension too long", &kSjis, kEvery, "/d/t/INDEX.HTML", "/d/t/___00001"},
    {"blank", &kSjis, kEvery, "/d/t/MY FILE.TXT", "/d/t/___00001.TXT"},
    {"plus", &kSjis, kEvery, "/d/t/A+B.TXT", "/d/t/___00001.TXT"},
    {"two dots", &kSjis, kEvery, "/d/t/ONE.TWO.TXT", "/d/t/___00001.TXT"},
    {"semicolon in extension", &kSjis, kEvery, "/d/t/FILE.T;X", "/d/t/___00001"},
    {"dot file", &kSjis, kEvery, "/d/t/.PROFILE", "/d/t/___00001"},
    {"iso hyphen in base", &kSjis, kIso, "/d/t/ABC-1.TXT", "/d/t/___00001.TXT"},
    {"iso hyphen in extension", &kSjis, kIso, "/d/t/ABC.T-T", "/d/t/___00001"},
    {"iso leading dot", &kSjis, kIso, "/d/t/.ABC", "/d/t/___00001.ABC"},
    {"iso trailing dot", &kSjis, kIso, "/d/t/ABC.", "/d/t/___00001"},
    {"iso half-width kana", &kSjis, kIso, "/d/t/\xB1\xB2.TXT", "/d/t/___00001.TXT"},
    {"sjis trail 'a' in base", &kSjis, kTrail | kDbcs | kIso, "/d/t/\x83\x61.TXT",
     "/d/t/___00001.TXT"},
    {"sjis trail 'a' in extension", &kSjis, kTrail | kDbcs | kIso, "/d/t/A.\x83\x61",
     "/d/t/___00001"},
    {"sjis upper trail", &kSjis, kDbcs | kIso, "/d/t/\x83\x41.TXT", "/d/t/___00001.TXT"},
    {"sjis in extension", &kSjis, kDbcs | kIso, "/d/t/A.\x83\x41", "/d/t/___00001"},
    {"sjis trail 0x5C stays whole", &kSjis, kDbcs | kIso,
     "/d/t/A\x95\x5C"
     "B.TXT",
     "/d/t/___00001.TXT"},
    {"sjis trail 0x7C", &kSjis, kDbcs | kIso, "/d/t/\x83\x7C.TXT", "/d/t/___00001.TXT"},
    {"sjis lead at the end of the name", &kSjis, kDbcs | kIso, "/d/t/AB\x81", "/d/t/___00001"},
    {"sjis lead at the end of a directory", &kSjis, kEvery, "/d/\x81/LONGFILENAME.TXT",
     "/d/\x81/___00001.TXT"},
    {"euc-jp name", &kEuc, kDbcs | kIso, "/d/t/\xC6\xFC\xCB\xDC.TXT", "/d/t/___00001.TXT"},
    {"euc-jp half-width kana", &kEuc, kDbcs | kIso, "/d/t/\x8E\xB1.TXT", "/d/t/___00001.TXT"},
    {"euc-jp long name", &kEuc, kEvery,
     "/d/t/\xC6\xFC\xCB\xDC\xC6\xFC\xCB\xDC"
     "A.TXT",
     "/d/t/___00001.TXT"},
    {"utf-8 name", &kUtf8, kDbcs | kIso, "/d/t/\xE6\x97\xA5\xE6\x9C\xAC.txt", "/d/t/___00001.txt"},
    {"utf-8 accent", &kUtf8, kDbcs | kIso, "/d/t/caf\xC3\xA9", "/d/t/___00001"},
    {"utf-8 long name", &kUtf8, kEvery, "/d/t/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
     "/d/t/___00001.txt"},
    // Under UTF-8 the byte 0x5C after 0x95 is a backslash of its own.
    {"sjis bytes read as utf-8", &kUtf8, kEvery, "/d/t/\x95\x5C.TXT", "/d/t/___00001.TXT"},
    {"single-byte page", &kLatin, kIso, "/d/t/\x83\x61.TXT", "/d/t/___00001.TXT"},
    {"drive-like name", &kSjis, kEvery, "/d/t/x:A.TXT", "/d/t/___00001.TXT"},
    {"device name", &kSjis, kEvery, "/d/t/CON", "/d/t/___00001"},
    {"device name lower case", &kSjis, kEvery, "/d/t/prn.txt", "/d/t/___00001.txt"},
    {"device name mixed case", &kSjis, kEvery, "/d/t/Aux.TXT", "/d/t/___00001.TXT"},
    {"device name NUL", &kSjis, kEvery, "/d/t/NUL.X", "/d/t/___00001.X"},
    {"device name COM1", &kSjis, kEvery, "/d/t/COM1", "/d/t/___00001"},
    {"device name com9", &kSjis, kEvery, "/d/t/com9.txt", "/d/t/___00001.txt"},
    {"device name LPT1", &kSjis, kEvery, "/d/t/LPT1.TXT", "/d/t/___00001.TXT"},
    {"device name lpt9", &kSjis, kEvery, "/d/t/lpt9", "/d/t/___00001"},
};

// Names left alone under the rules in `modes`. A replaced case is also
// checked as kept under every rule its row does not name.
struct KeptCase {
  const char* name;
  const CodePage* cp;
  // Only the modes named here are run for the row. A mode left out is not tested by this table, so
  // "ABC." under the ISO 9660 rule has its own row in kReplaced.
  unsigned modes;
  std::string path;
};

// Several rows sit just beside a replaced one: CONSOLE only begins like a device name, COM0 has a
// digit outside 1 to 9, and LPT has no digit. The path "/d/t/" has an empty name, and there is
// nothing to replace in it.
const KeptCase kKept[] = {
    {"upper case", &kSjis, kEvery, "/d/t/README.TXT"},
    {"lower case", &kSjis, kEvery, "/d/t/readme.txt"},
    {"eight and three", &kSjis, kEvery, "/d/t/ABCDEFGH.TXT"},
    // ISO 9660 tools cannot carry these as they are (a leading dot becomes
    // '_', a trailing dot is dropped): only that rule replaces them.
    {"dot name", &kSjis, kLong | kTrail | kDbcs, "/d/t/.ABC"},
    {"lone dot", &kSjis, kLong | kTrail | kDbcs, "/d/t/ABC."},
    {"iso lower case and underscore", &kSjis, kEvery, "/d/t/abc_1.txt"},
    {"sjis trail 0x7C", &kSjis, kLong | kTrail, "/d/t/\x83\x7C.\x95\x5C"},
    {"sjis lead at the end of a directory", &kSjis, kEvery, "/d/\x81/A.TXT"},
    {"single-byte page", &kLatin, kLong | kTrail | kDbcs, "/d/t/\x83\x61.\xE9"},
    {"directory part not judged", &kSjis, kEvery, "/d/LONG DIRECTORY NAME/A.TXT"},
    {"not a device name", &kSjis, kEvery, "/d/t/CONSOLE.TXT"},
    {"COM0", &kSjis, kEvery, "/d/t/COM0.TXT"},
    {"LPT without digit", &kSjis, kEvery, "/d/t/LPT"},
    {"empty name", &kSjis, kEvery, "/d/t/"},
};

TEST(MakeNewNameTest, Replaced) {
  for (const ReplacedCase& c : kReplaced) {
    for (int mode : kModes) {
      if (!(c.modes & (1u << mode))) continue;
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      // With both counters at 1 the new name is the same whichever counter supplies the number.
      // What the two passes prove is that both counters advance whether or not the reset setting
      // is on.
      for (bool reset : {false, true}) {
        // The counters start afresh for each run; otherwise the second pass would produce
        // "___00002" and miss the expected name.
        int counter = 1, dirCounter = 1;
        std::string newPath = "untouched";
        ASSERT_TRUE(
            MakeNewName(&newPath, c.path, *c.cp, NameRule{mode, reset}, counter, dirCounter));
        EXPECT_EQ(newPath, c.expected);
        EXPECT_EQ(counter, 2);
        EXPECT_EQ(dirCounter, 2);
      }
    }
  }
}

TEST(MakeNewNameTest, Kept) {
  // A kept name must leave no trace: the result is false, the output string still holds its old
  // text and neither counter has moved. A number used up here would leave a gap in the numbering
  // of later names.
  auto expectKept = [](const char* name, const CodePage& cp, int mode, const std::string& path) {
    SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
    int counter = 1, dirCounter = 1;
    std::string newPath = "untouched";
    EXPECT_FALSE(MakeNewName(&newPath, path, cp, NameRule{mode, false}, counter, dirCounter));
    EXPECT_EQ(newPath, "untouched");
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(dirCounter, 1);
  };
  for (const KeptCase& c : kKept) {
    for (int mode : kModes) {
      if (c.modes & (1u << mode)) expectKept(c.name, *c.cp, mode, c.path);
    }
  }
  // Rows marked kEvery add nothing here. A row such as "iso hyphen in base" runs under the three
  // modes it does not name, which pins down that the hyphen is refused by the ISO 9660 rule alone.
  for (const ReplacedCase& c : kReplaced) {
    for (int mode : kModes) {
      if (!(c.modes & (1u << mode))) expectKept(c.name, *c.cp, mode, c.path);
    }
  }
}

// Every byte no short name can hold, in the base name and in the extension.
TEST(MakeNewNameTest, ReservedBytesAreReplacedUnderEveryRule) {
  // Eight printable bytes and the 31 control bytes from 0x01 to 0x1F make 39 in all. The '/' is
  // not among them because it would cut the path instead of standing in the name.
  std::string reserved = "\\:*?\"<>|";
  for (char b = 0x01; b <= 0x1F; ++b) reserved += b;
  for (char b : reserved) {
    for (int mode : kModes) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<int>(b)) + " mode " + std::to_string(mode));
      int counter = 1, dirCounter = 1;
      std::string newPath;
      // The path has to start as a std::string: adding a char to a bare literal would move the
      // pointer instead of appending the byte.
      ASSERT_TRUE(MakeNewName(&newPath, std::string("/d/t/A") + b + "B.TXT", kSjis,
                              NameRule{mode, false}, counter, dirCounter));
      EXPECT_EQ(newPath, "/d/t/___00001.TXT");
      // The counters carry on from the first call, so this name gets number 2. The reserved byte
      // is now in the extension, and the extension must go with it.
      ASSERT_TRUE(MakeNewName(&newPath, std::string("/d/t/ABC.T") + b, kSjis, NameRule{mode, false},
                              counter, dirCounter));
      EXPECT_EQ(newPath, "/d/t/___00002");
    }
  }
}

TEST(MakeNewNameTest, Counters) {
  const NameRule runWide{MODE_LONG, false};
  const NameRule perDir{MODE_LONG, true};
  std::string newPath;

  // The two counters start at different values so that the number in the new name tells which one
  // supplied it.
  int counter = 7, dirCounter = 3;
  ASSERT_TRUE(MakeNewName(&newPath, "/d/LONGFILENAME.TXT", kSjis, runWide, counter, dirCounter));
  EXPECT_EQ(newPath, "/d/___00007.TXT");
  EXPECT_EQ(counter, 8);
  EXPECT_EQ(dirCounter, 4);

  // The number now comes from the directory's counter, which the call before moved from 3 to 4.
  // The run-wide counter still goes from 8 to 9 although its value is not used.
  ASSERT_TRUE(MakeNewName(&newPath, "/d/LONGFILENAME.TXT", kSjis, perDir, counter, dirCounter));
  EXPECT_EQ(newPath, "/d/___00004.TXT");
  EXPECT_EQ(counter, 9);
  EXPECT_EQ(dirCounter, 5);

  // Past the last five-digit number no name is made (it would not be a
  // short name): nothing changes, and the caller must find a free number.
  counter = kMaxNewNumber + 1;
  newPath = "untouched";
  // The range check has to come before any output or counting. The caller goes on to look for a
  // free number after the exception and relies on the path and the counter being as they were.
  EXPECT_THROW(MakeNewName(&newPath, "/d/LONGFILENAME.TXT", kSjis, runWide, counter, dirCounter),
               std::out_of_range);
  EXPECT_EQ(newPath, "untouched");
  EXPECT_EQ(counter, kMaxNewNumber + 1);

  EXPECT_EQ(MakeNewBaseName(1), "___00001");
  EXPECT_EQ(MakeNewBaseName(99999), "___99999");
  // 100000 would give "___100000", nine bytes and so no short base name; the largest int and a
  // negative number bound the range on both sides.
  for (int past : {100000, 2147483647, -1}) {
    EXPECT_THROW(MakeNewBaseName(past), std::out_of_range) << past;
  }
}

TEST(MakeNewNameTest, NumbersOfNewNames) {
  // A match needs exactly three underscores and five digits, followed by the end of the name or a
  // dot. So "___00007.tar.gz" counts as 7, whereas four digits, six digits or a letter among them
  // give 0. Leading zeros do not make the number octal: "___00042." is 42.
  const std::pair<const char*, int> kNames[] = {
      {"___00001.TXT", 1}, {"___99999", 99999}, {"___00042.", 42}, {"___00007.tar.gz", 7},
      {"___0001.TXT", 0},  {"___000012", 0},    {"__000001", 0},   {"___0000A.TXT", 0},
      {"X__00001.TXT", 0}, {"___100000.TXT", 0}, {"", 0},
  };
  for (const auto& [name, number] : kNames) EXPECT_EQ(NumberOfNewName(name), number) << name;
}

TEST(MakeNewNameTest, FreeNumbersGoLowestFirstAndRunOut) {
  FreeNumbers free;
  free.Clear();
  // The last two values are out of range and must be ignored without disturbing the set. 64 and 65
  // lie around the edge of a 64-bit word, where a wrong bit index would show.
  for (int used : {1, 2, 4, 64, 65, 0, kMaxNewNumber + 1}) free.Use(used);
  // 1 and 2 are taken, so 3 comes first; the next call has to pass over 4 and give 5.
  EXPECT_EQ(free.TakeLowest(), 3);
  EXPECT_EQ(free.TakeLowest(), 5);
  // This marks 64 and 65 a second time, which must do no harm. With 1 to 5 gone already, no number
  // is left after the loop and the next call reports 0.
  for (int n = 6; n <= kMaxNewNumber; ++n) free.Use(n);
  EXPECT_EQ(free.TakeLowest(), 0);
  // A cleared set starts again from 1.
  free.Clear();
  // Clearing must also move the search back to the start; if only the marks were erased, the
  // search would go on from the end of the range and miss the free numbers.
  EXPECT_EQ(free.TakeLowest(), 1);
}

TEST(MakeUpperNameTest, Cases) {
  struct Case {
    const char* name;
    const CodePage* cp;
    std::string path;
    bool changed;
    std::string expected;
  };
  // In "\x83\x61b" the 'b' becomes 'B' while the 0x61 before it stays, being half of a character.
  // The literal is split after \x61 because 'b' is a hex digit and would join the escape. When the
  // only lower-case byte is such a trail byte, the name counts as unchanged. A lead byte at the
  // end with nothing after it is copied as it is.
  const Case kCases[] = {
      {"lower case", &kSjis, "/d/t/readme.txt", true, "/d/t/README.TXT"},
      {"mixed case", &kSjis, "/d/t/ReadMe.txt", true, "/d/t/README.TXT"},
      {"extension only", &kSjis, "/d/t/README.txt", true, "/d/t/README.TXT"},
      {"dot name", &kSjis, "/d/t/.abc", true, "/d/t/.ABC"},
      {"already upper", &kSjis, "/d/t/README.TXT", false, ""},
      {"directory not looked at", &kSjis, "/d/dir/ABC.TXT", false, ""},
      {"directory kept as it is", &kSjis, "/d/dir/abc", true, "/d/dir/ABC"},
      {"sjis trail 'a' unchanged", &kSjis,
       "/d/t/\x83\x61"
       "b.\x83\x61",
       true,
       "/d/t/\x83\x61"
       "B.\x83\x61"},
      {"sjis trail 'a' alone", &kSjis, "/d/t/\x83\x61", false, ""},
      {"sjis lead at the end", &kSjis, "/d/t/a\x81", true, "/d/t/A\x81"},
      {"utf-8 bytes unchanged", &kUtf8, "/d/t/caf\xC3\xA9.txt", true, "/d/t/CAF\xC3\xA9.TXT"},
      {"latin byte is no letter", &kLatin, "/d/t/\xE9\xE0", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string upper = "untouched";
    EXPECT_EQ(MakeUpperName(&upper, c.path, *c.cp), c.changed);
    // When nothing changes the output must be left alone, so a caller cannot read an upper-case
    // path from it after a false result.
    EXPECT_EQ(upper, c.changed ? c.expected : "untouched");
  }
}

TEST(HasRecordBreakingByteTest, Bytes) {
  for (const char* name : {"a\tb", "a\rb", "a\nb", "\n"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasRecordBreakingByte(name));
  }
  // The vertical tab 0x0B is a control byte too, but only TAB, CR and LF break a record, so it
  // passes here although the short-name rules refuse it.
  for (const char* name : {"", "README.TXT", "a b", "\x95\x5C",
                           "a\x0B"
                           "b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HasRecordBreakingByte(name));
  }
}

TEST(SplitRecordedNameTest, Components) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* name;
    const CodePage* cp;
    std::string recorded;
    Parts expected;
  };
  // The page decides what a 0x5C is. In the bytes 95 5C 5C 95 5C, Shift-JIS reads the first 5C as
  // a trail byte and the second as the separator, giving two names. Under UTF-8, 95 5C 5C 41 has
  // two separators and gives "\x95", an empty part and "A". An empty record gives one empty
  // component, not an empty list, so the caller still has something to reject.
  const Case kCases[] = {
      {"one name", &kSjis, "A.TXT", {"A.TXT"}},
      {"backslashes", &kSjis, "SUB\\DIR\\A.TXT", {"SUB", "DIR", "A.TXT"}},
      {"slash", &kSjis, "SUB/A.TXT", {"SUB", "A.TXT"}},
      {"sjis trail 0x5C", &kSjis, "\x95\x5C\\\x95\x5C", {"\x95\x5C", "\x95\x5C"}},
      {"sjis lead before a slash", &kSjis, "\x81/A", {"\x81", "A"}},
      {"sjis lead at the end", &kSjis, "A\\\x81", {"A", "\x81"}},
      {"sjis bytes under utf-8", &kUtf8, "\x95\x5C\\A", {"\x95", "", "A"}},
      {"euc-jp", &kEuc, "\xC6\xFC\\A", {"\xC6\xFC", "A"}},
      {"empty", &kSjis, "", {""}},
      {"leading separator", &kSjis, "\\A", {"", "A"}},
      {"trailing separator", &kSjis, "A\\", {"A", ""}},
      {"doubled separator", &kSjis, "A\\\\B", {"A", "", "B"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitRecordedName(c.recorded, *c.cp), c.expected);
  }
}

// A new name passes its own rule and survives the media it is made for: an
// extension the rule rejects goes even when the short-name test decided, and
// so does a lone dot (readers drop a trailing dot, and the restore would not
// find the name).
TEST(MakeNewNameTest, NewNamePassesItsOwnRule) {
  struct Case {
    const char* path;
    int mode;
    const char* expected;
  };
  // Whether the extension stays depends on the mode and not on why the name is replaced: ".T-T"
  // survives the long-name rule and goes under ISO 9660. "..30.." is split at its last dot, so its
  // extension is a lone dot and is dropped.
  const Case kCases[] = {
      {"/d/t/LONGFILENAME.\x83\x41", MODE_LONG, "/d/t/___00001.\x83\x41"},
      {"/d/t/LONGFILENAME.\x83\x41", MODE_DBCS_TRAIL, "/d/t/___00001.\x83\x41"},
      {"/d/t/LONGFILENAME.\x83\x61", MODE_DBCS_TRAIL, "/d/t/___00001"},
      {"/d/t/LONGFILENAME.\x83\x41", MODE_ALL_DBCS, "/d/t/___00001"},
      {"/d/t/LONGFILENAME.\x83\x41", MODE_ISO9660, "/d/t/___00001"},
      {"/d/t/LONGFILENAME.T-T", MODE_LONG, "/d/t/___00001.T-T"},
      {"/d/t/LONGFILENAME.T-T", MODE_ISO9660, "/d/t/___00001"},
      {"/d/t/A LONG NAME.", MODE_LONG, "/d/t/___00001"},
      {"/d/t/..30..", MODE_ISO9660, "/d/t/___00001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
    int counter = 1, dirCounter = 1;
    std::string newPath;
    ASSERT_TRUE(MakeNewName(&newPath, c.path, kSjis, NameRule{c.mode, false}, counter, dirCounter));
    EXPECT_EQ(newPath, c.expected);
    int c2 = 1, d2 = 1;
    std::string again;
    // The new name is put through the same rule again and must be kept. Otherwise a second run
    // over a tree already renamed would rename it once more.
    EXPECT_FALSE(MakeNewName(&again, newPath, kSjis, NameRule{c.mode, false}, c2, d2));
  }
}

}  // namespace
}  // namespace rnmap
