// The dialogs' wording of the engines' reports, in the UI language through
// Qt's translations (context "rnmap::Reports"): the Japanese texts are the
// sources, the English face is their translation. Names are decoded with
// the run's code page and escaped here, once.
#pragma once

#include <QString>

#include "naming/codepage.h"
#include "report/report.h"

namespace rnmap {

// `written`: the page a restore converting names wrote them in, when it
// did (paths then hold names of both pages).
QString ReportWording(const Report& report, const CodePage& page,
                      const CodePage* written = nullptr);

// The reason an errno gives, in the UI language; an errno the engines do
// not expect is named by its number.
QString ErrnoWording(int code);

}  // namespace rnmap
