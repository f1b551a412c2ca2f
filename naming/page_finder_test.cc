// Tests of finding the code page a set of names is written in.
#include "naming/page_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rnmap {
namespace {

using Kind = CodePage::Kind;

// Shift-JIS names whose second bytes are 0x5C, as a tree copied from an
// old system has them.
constexpr const char* kSjisSoft = "\x83\x5C\x83\x74\x83\x67";  // "ソフト"
constexpr const char* kSjisShow = "\x95\x5C\x8E\xA6";          // "表示"
// Shift-JIS reads these six bytes as the pair E6 97, the single kana A5, the pair E6 9C and the
// single kana AC, which is why they fit both pages.
constexpr const char* kUtf8Nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // "日本", also valid Shift-JIS
constexpr const char* kEucNihon = "\xC6\xFC\xCB\xDC";           // "日本" in EUC-JP
constexpr const char* kUtf8Emoji = "\xF0\x9F\x98\x80.txt";      // valid in UTF-8 and GBK only
constexpr const char* kSjisHalfA = "\xB1.txt";                  // "ｱ.txt": Shift-JIS only

TEST(PageFinderTest, TheLocalesPageFirstThenTheFixedOrder) {
  struct Case {
    const char* name;
    std::vector<std::string_view> names;
    Kind preferred;
    std::optional<Kind> found;
  };
  // The order decides between pages that both fit. The UTF-8 bytes of kUtf8Nihon are also valid
  // Shift-JIS, so the preferred page settles them either way. In the last row each name fits some
  // page, but one page must hold them all, so nothing is found.
  const Case kCases[] = {
      {"plain ASCII keeps the locale's page", {"readme.txt", "a b", "x\\y"}, Kind::kEucJp,
       Kind::kEucJp},
      {"no names at all", {}, Kind::kUtf8, Kind::kUtf8},
      {"Shift-JIS names in a UTF-8 session", {"a.txt", kSjisSoft, kSjisShow}, Kind::kUtf8,
       Kind::kShiftJis},
      {"UTF-8 names in a UTF-8 session", {kUtf8Nihon, "b"}, Kind::kUtf8, Kind::kUtf8},
      {"names valid in the locale's page stay in it", {kUtf8Nihon}, Kind::kShiftJis,
       Kind::kShiftJis},
      {"EUC-JP comes before UTF-8", {kEucNihon}, Kind::kUtf8, Kind::kEucJp},
      {"GBK only after the Japanese pages and UTF-8", {kUtf8Emoji, kSjisSoft}, Kind::kUtf8,
       Kind::kGbk},
      {"a byte no page has", {"\xFF"}, Kind::kUtf8, std::nullopt},
      {"names of two pages that no page holds both of", {kSjisHalfA, kUtf8Emoji}, Kind::kUtf8,
       std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<CodePage> found = FindCodePage(c.names, CodePage(c.preferred));
    // This must stop the case on a mismatch, since the expected kind is dereferenced below
    // whenever a page was found.
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->Name(), CodePage(*c.found).Name());
    }
  }
}

TEST(PageFinderTest, AddSaysWhetherTheNameFitsThePreferredPage) {
  for (bool preferredOnly : {false, true}) {
    SCOPED_TRACE(preferredOnly);
    PageFinder finder(CodePage(Kind::kUtf8), preferredOnly);
    EXPECT_TRUE(finder.Add("plain.txt"));
    EXPECT_TRUE(finder.Add(kUtf8Nihon));
    EXPECT_EQ(finder.Found()->Name(), "utf-8");
    // This rules out UTF-8 for the whole set. When the other pages are tried as well, 932 still
    // holds every name added, so a page is found.
    EXPECT_FALSE(finder.Add(kSjisSoft));
    // The answer concerns this name alone; the earlier misfit does not make it false.
    EXPECT_TRUE(finder.Add(kUtf8Nihon));
    // Only the preferred page tried: it no longer fits, and no other is known.
    EXPECT_EQ(finder.Found().has_value(), !preferredOnly);
  }
}

TEST(PageFinderTest, NamesThatFitNoPageAreToldAgainstThePageMostNamesFit) {
  PageFinder finder(CodePage(Kind::kUtf8));
  finder.Add(kSjisSoft, "top");
  finder.Add(kSjisHalfA, "top/soft/");
  finder.Add("plain", "top");
  finder.Add(kUtf8Emoji, "top/sub");
  ASSERT_FALSE(finder.Found());
  const PageFinder::Misfits m = finder.Closest();
  // 932 and GBK each miss one name here, the emoji and the half-width kana, while UTF-8 misses
  // two. The tie goes to 932 because a later page replaces the best one only with strictly fewer
  // misfits.
  EXPECT_EQ(m.closest.Name(), "932");
  EXPECT_EQ(m.total, 1u);
  EXPECT_EQ(m.shown, std::vector<std::string>{std::string("top/sub/") + kUtf8Emoji});
}

TEST(PageFinderTest, KeepsABoundedNumberOfMisfitsButCountsThemAll) {
  PageFinder finder(CodePage(Kind::kUtf8));
  // 105 names are added: all are counted, but the paths of the last five are not kept.
  const size_t n = PageFinder::kKeptMisfits + 5;
  for (size_t i = 0; i < n; ++i) finder.Add("\xFF", "dir " + std::to_string(i));
  const PageFinder::Misfits m = finder.Closest();
  EXPECT_EQ(m.total, n);
  ASSERT_EQ(m.shown.size(), PageFinder::kKeptMisfits);
  EXPECT_EQ(m.shown.front(), "dir 0/\xFF");
}

}  // namespace
}  // namespace rnmap
