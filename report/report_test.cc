/*
 * Tests that a report keeps what its kind put in. The first test fills a kind with numbered
 * values, converts it to a Report, then compares the text of its fields before and after and
 * checks the id seen directly and through Visit. The second spells one kind out by hand and checks
 * which path ReportPlace picks.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace rnmap {
namespace {

// Fills every field of a kind with a value no other field holds, so that a
// field stored in another's place, or not stored, comes back different.
struct Filler {
  int next = 1;
  void operator()(std::string& s) { s = "field" + std::to_string(next++); }
  void operator()(Status& s) { s = Status::FromErrno("op", "field" + std::to_string(next), next++); }
  void operator()(bool& b) { b = true; }
  template <typename N>
  void operator()(N& n) {
    n = static_cast<N>(next++);
  }
};

std::string Shown(const std::string& s) { return s; }
std::string Shown(const Status& s) { return s.ToString(); }
template <typename N>
std::string Shown(N n) {
  // The cast gives bools, enums and integers one printable form; a negative value wraps, but equal
  // values still print equal.
  return std::to_string(static_cast<uint64_t>(n));
}

template <typename Kind>
std::string Describe(const Kind& k) {
  std::string out;
  // The comma fold runs left to right, so fields holding "a" and 2 give "a|2|", and swapped fields
  // change the text.
  std::apply([&out](const auto&... f) { ((out += Shown(f) + "|"), ...); }, k.Fields());
  return out;
}

// Which kind Visit handed over, by its id.
struct WhichKind {
  template <typename Kind>
  ReportId operator()(const Kind&) const {
    return kReportIdOf<Kind>;
  }
};

TEST(ReportTest, EveryKindKeepsItsFieldsAndIsVisitedAsItself) {
  auto check = [](auto kind) {
    using Kind = decltype(kind);
    Filler fill;
    // Filling reaches `kind` itself because Fields() yields references here; auto& would not bind
    // to temporaries.
    std::apply([&fill](auto&... f) { (fill(f), ...); }, kind.Fields());
    const Report r = kind;
    SCOPED_TRACE(static_cast<int>(r.id()));
    EXPECT_EQ(r.id(), kReportIdOf<Kind>);
    EXPECT_TRUE(r.template Is<Kind>());
    EXPECT_EQ(Describe(r.template As<Kind>()), Describe(kind));
    EXPECT_EQ(Visit(r, WhichKind{}), kReportIdOf<Kind>);
  };
#define RNMAP_CHECK_KIND(Kind) check(report::Kind{});
  RNMAP_REPORT_KINDS(RNMAP_CHECK_KIND)
#undef RNMAP_CHECK_KIND
}

TEST(ReportTest, AKindIsMadeByItsFieldsNames) {
  const Report r = report::OldNameTaken{.from = "a/___00001.TXT", .to = "a/Long Name.txt"};
  ASSERT_TRUE(r.Is<report::OldNameTaken>());
  EXPECT_FALSE(r.Is<report::ConvertedNameTaken>());
  const auto f = r.As<report::OldNameTaken>();
  EXPECT_EQ(f.from, "a/___00001.TXT");
  EXPECT_EQ(f.to, "a/Long Name.txt");
  EXPECT_EQ(ReportPlace(r), "a/___00001.TXT");
  // The "j" inside the Status is not taken as the place.
  EXPECT_EQ(ReportPlace(report::JournalFailed{.status = Status::FromErrno("write", "j", EIO)}), "");
}

}  // namespace
}  // namespace rnmap
