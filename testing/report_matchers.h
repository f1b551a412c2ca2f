// Reports as the engines' tests look at them: by kind and fields, never by
// the words a front end gives them, so that a test of an engine neither
// breaks when the wording changes nor passes on a sentence that happens to
// hold the word looked for.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"

namespace rnmap {

// A report's fields as a failure message shows them: the kind by its
// number in ReportId, each field that is set, the bytes as they are.
inline std::string DescribeReport(const Report& r) {
  std::ostringstream s;
  s << "report " << static_cast<int>(r.id);
  if (!r.path.empty()) s << " path '" << r.path << "'";
  if (!r.other.empty()) s << " other '" << r.other << "'";
  if (!r.third.empty()) s << " third '" << r.third << "'";
  if (!r.fourth.empty()) s << " fourth '" << r.fourth << "'";
  if (!r.status.ok()) s << " status " << r.status.ToString();
  if (r.number != 0) s << " number " << r.number;
  return s.str();
}

inline void PrintTo(const Report& r, std::ostream* os) { *os << DescribeReport(r); }
inline void PrintTo(ReportId id, std::ostream* os) { *os << "report " << static_cast<int>(id); }

inline std::vector<ReportId> Ids(const std::vector<Report>& reports) {
  std::vector<ReportId> ids;
  for (const Report& r : reports) ids.push_back(r.id);
  return ids;
}

// A report of kind `id`; with `path`, about that path (a string or a
// matcher of one).
inline auto IsReport(ReportId id) { return ::testing::Field("id", &Report::id, id); }
template <typename PathMatcher>
auto IsReport(ReportId id, PathMatcher path) {
  return ::testing::AllOf(IsReport(id), ::testing::Field("path", &Report::path, path));
}

template <typename M>
auto WithOther(M other) {
  return ::testing::Field("other", &Report::other, other);
}
template <typename M>
auto WithThird(M third) {
  return ::testing::Field("third", &Report::third, third);
}
template <typename M>
auto WithNumber(M number) {
  return ::testing::Field("number", &Report::number, number);
}
// The errno of the system call that failed (0: none failed).
template <typename M>
auto WithErrno(M err) {
  return ::testing::ResultOf(
      "errno", [](const Report& r) { return r.status.code(); }, err);
}

}  // namespace rnmap
