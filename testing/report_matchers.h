// Reports as the engines' tests look at them: by kind and fields, never by
// the words a front end gives them, so that a test of an engine neither
// breaks when the wording changes nor passes on a sentence that happens to
// hold the word looked for.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "report/report.h"

namespace rnmap {

// A report as a failure message shows it: the kind by its number in
// ReportId, then each field in its kind's order, the bytes as they are.
inline std::string DescribeReport(const Report& r) {
  std::ostringstream s;
  s << "report " << static_cast<int>(r.id());
  ForEachField(r, [&s](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (std::is_same_v<F, std::string>) {
      s << " '" << f << "'";
    } else if constexpr (std::is_same_v<F, Status>) {
      s << " " << (f.ok() ? std::string("ok") : f.ToString());
    } else {
      s << " " << static_cast<uint64_t>(f);
    }
  });
  return s.str();
}

inline void PrintTo(const Report& r, std::ostream* os) { *os << DescribeReport(r); }
inline void PrintTo(ReportId id, std::ostream* os) { *os << "report " << static_cast<int>(id); }

inline std::vector<ReportId> Ids(const std::vector<Report>& reports) {
  std::vector<ReportId> ids;
  for (const Report& r : reports) ids.push_back(r.id());
  return ids;
}

// A report of kind `id`; with `place`, about that place (ReportPlace: a
// string or a matcher of one).
inline auto IsReport(ReportId id) { return ::testing::Property("id", &Report::id, id); }
template <typename PlaceMatcher>
auto IsReport(ReportId id, PlaceMatcher place) {
  return ::testing::AllOf(IsReport(id), ::testing::ResultOf("place", ReportPlace, place));
}

// A report of the kind that has `field`, whose field matches `m`:
// Has(&report::OldNameTaken::to, "a/OLD").
template <typename Kind, typename T, typename M>
auto Has(T Kind::*field, M m) {
  return ::testing::AllOf(
      IsReport(kReportIdOf<Kind>),
      ::testing::ResultOf(
          "the field", [field](const Report& r) { return r.As<Kind>().*field; }, m));
}

// The system call that failed, for the kinds that carry one (success for
// the others).
inline Status StatusOf(const Report& r) {
  Status status;
  ForEachField(r, [&status](const auto& f) {
    if constexpr (std::is_same_v<std::decay_t<decltype(f)>, Status>) status = f;
  });
  return status;
}
// Every name a report gives: its own fields' and the failed call's paths.
inline std::vector<std::string> NamesIn(const Report& r) {
  std::vector<std::string> names;
  ForEachField(r, [&names](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (std::is_same_v<F, std::string>) {
      names.push_back(f);
    } else if constexpr (std::is_same_v<F, Status>) {
      names.push_back(f.path());
      names.push_back(f.path2());
    }
  });
  return names;
}
// Its errno (0: none failed).
inline int ErrnoOf(const Report& r) { return StatusOf(r).code(); }
template <typename M>
auto WithErrno(M err) {
  return ::testing::ResultOf("errno", ErrnoOf, err);
}

}  // namespace rnmap
