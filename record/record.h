// The record's format, in one place: the writing of a line, the reading of a
// record's bytes, the check of a line read back (outside input: anyone may
// have written it), and whether a name can be recorded at all.
//
// A line is the old name, TAB, the new name, CR, LF. In a one-file record
// both names are relative to the record's directory, directories joined by
// '\' whatever the platform; in a per-directory record they are plain names.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"
#include "record/record_name.h"
#include "report/report.h"

namespace rnmap {

// Appends one line to `out`: `dir` (old names of the directories on the way
// down, joined by '\'; empty for the record's own directory), '\' unless
// `dir` is empty, the old name, TAB, `dir` and '\' again, the new name, CR,
// LF. One '\' always, also after a directory whose name ends in a Shift-JIS
// trail byte 0x5C: the format separates with '\' whatever the code page.
void AppendRecordLine(std::string* out, std::string_view dir, std::string_view oldName,
                      std::string_view newName);

// What the reading of a record's bytes passed over.
struct InfoParseReport {
  size_t entries = 0;             // lines handed out
  std::vector<size_t> bad_lines;  // 1-based numbers of non-empty lines without a TAB
  size_t empty_lines = 0;         // empty lines passed over
  bool trailing_text = false;     // text after the last line end was ignored
  bool byte_order_mark = false;   // a UTF-8 BOM at the start was dropped
};

// Hands every line of a record's bytes to `onLine(oldName, newName)`, as
// views into `data`, in file order. A line ends at CR, or at an LF not
// preceded by CR (CR LF is one line end: a text-mode copy turns CR LF into
// LF, and such a record must still be read); TAB switches to the second
// column and starts it afresh; text after the last line end is ignored. A
// line without a TAB, and an empty line, are handed out as nothing
// (reported). A UTF-8 byte-order mark at the very start, which an editor
// may have added (we never write one), is not part of the first name.
template <typename OnLine>
InfoParseReport ReadRecordLines(std::string_view data, OnLine&& onLine) {
  InfoParseReport report;
  size_t start = 0;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") {
    report.byte_order_mark = true;
    start = 3;
  }
  // Line by line rather than byte by byte: a record of a million lines is
  // read in one go.
  size_t line = 1;
  const size_t n = data.size();
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(data.data() + start, '\n', n - start));
    const size_t lfPos = lf != nullptr ? static_cast<size_t>(lf - data.data()) : n;
    const char* cr =
        static_cast<const char*>(std::memchr(data.data() + start, '\r', lfPos - start));
    const size_t end = cr != nullptr ? static_cast<size_t>(cr - data.data()) : lfPos;
    if (end == n) break;
    const std::string_view text = data.substr(start, end - start);
    const char* tab = static_cast<const char*>(std::memchr(text.data(), '\t', text.size()));
    if (text.empty()) {
      ++report.empty_lines;
    } else if (tab == nullptr) {
      report.bad_lines.push_back(line);
    } else {
      // A second TAB starts the second column afresh: it is what follows
      // the last one.
      const char* lastTab = static_cast<const char*>(memrchr(text.data(), '\t', text.size()));
      onLine(text.substr(0, static_cast<size_t>(tab - text.data())),
             text.substr(static_cast<size_t>(lastTab - text.data()) + 1));
      ++report.entries;
    }
    ++line;
    start = (data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? end + 2 : end + 1;
  }
  report.trailing_text = start < n;
  return report;
}

// Whether no line can hold `name`: a TAB, CR or LF would end or split its
// line; a name the reader, which splits recorded names at a lone '\', would
// take for an empty, "." or ".." component or an absolute path ("\", "a\",
// "..\x") would be refused; and a record's own name in any form
// (IsRecordName) would be taken by the restore for a record, never for a
// name to give back; nor a name that begins with a UTF-8 byte-order mark,
// which the reader drops at a record's start.
bool RecordCannotHold(std::string_view name, const CodePage& cp);

// Whether a one-file record cannot name anything below a directory called
// `name`: it names them through "name\", which only reads back when the
// name is one component between two separators (a '\' standing alone in it
// would read as a separator, and a lone lead byte at its end would swallow
// the separator after it as its trail byte).
bool BreaksRecordedDirectory(std::string_view name, const CodePage& cp);

// Whether any part of a recorded name, cut at every '\' and '/' byte (a
// trail byte included: refusing too much is safe here), is a record's name.
bool NamesARecord(std::string_view recordedName);

// The check of record lines read back, one directory's lines at a time.
// Lines of one directory come together and share its spelling, which is
// split and checked once.
class RecordLineChecker {
 public:
  // A line that passed: where its last component starts (the same offset in
  // both names), and whether its directory differs from that of the last
  // line that passed.
  struct Checked {
    size_t lastStart = 0;
    bool newDirectory = false;
  };
  // Forgets the directory of the lines before (a new record).
  void Reset() { valid_ = false; }
  // Checks one line read with code page `cp`. The new name's last component
  // never holds a separator (the tool made it), so the new name is split at
  // its last one; the old name must start with the same directory, and the
  // rest of it is the old name whole, a '\' in it included (a Linux name may
  // hold one). False with *why set when the line must not be carried out.
  bool Check(std::string_view oldName, std::string_view newName, const CodePage& cp, Checked* out,
             ReportId* why);
  // The directory components of the last line that passed, as written.
  const std::vector<std::string>& directory() const { return comps_; }

 private:
  bool valid_ = false;
  bool changed_ = false;  // since the last line that passed
  std::string prefix_;    // the new name up to its last component
  std::vector<std::string> comps_;
};

// The report of a line Check refused with `why`: each such kind names the
// record and the line's two names.
Report RejectedLine(ReportId why, std::string record, std::string oldName, std::string newName);

}  // namespace rnmap
