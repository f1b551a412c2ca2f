// The command line's English wording of the engines' reports: one table,
// so that every report reads the same wherever it is printed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "report/report.h"

namespace rnmap::cli {

// How a name or path appears in the text; empty: as the raw bytes (tests,
// logs). The command passes its display policy's Shown.
using ShowName = std::function<std::string(std::string_view)>;

// One line, without the "rnmap: failed: " head and without a line end.
std::string ReportText(const Report& report, const ShowName& show = {});

// The reason an errno gives, in English whatever the locale; where the
// kernel's own words would mislead about what the run refused (a link on
// the way, a path leaving the tree), the program's.
std::string ErrnoText(int code);

// A failed system call: its operation, its path(s) shown, and the reason.
std::string StatusText(const Status& status, const ShowName& show = {});

}  // namespace rnmap::cli
