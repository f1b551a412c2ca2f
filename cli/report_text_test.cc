/*
 * Pins the exact English line ReportText gives for a report, comparing whole strings. One test
 * walks a table of reports and expected lines, rendering each through Bracketed, so that a name
 * sent through the show function can be told from text that was not. The other leaves the show
 * function out and expects the names' bytes unchanged. Reports are filled in by hand and statuses
 * made from errno constants, so no system call has to fail first.
 */
#include "cli/report_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace rnmap::cli {
namespace {

// Names come out in brackets: what is shown as a name (escaped, decoded) and
// what is plain text (a code page, a number, an errno's words) stay apart.
std::string Bracketed(std::string_view bytes) {
  // An empty name stays empty instead of turning into "[]". Other bytes are copied as they are, so
  // "\xff" becomes "[\xff]" with no escaping.
  return bytes.empty() ? std::string() : "[" + std::string(bytes) + "]";
}

// The words that depend on a field's value rather than on the kind alone.
TEST(ReportTextTest, WordsFollowTheFields) {
  // The status carries the record's path while the reports using it name something else, so their
  // lines must show both: the write failed on '[T/___RNMAP.INF]', and '[T/a]' is what was not
  // renamed.
  const Status enospc = Status::FromErrno("write", "T/___RNMAP.INF", ENOSPC);
  const Status erofs = Status::FromErrno("open", "T/___RNMAP.INF", EROFS);
  // The table's braces fill these members by position: the report first, then its whole expected
  // line.
  struct Case {
    Report report;
    std::string text;
  };
  // Neighbouring cases mostly vary a field to show what it changes: count 1 gives "1 empty line"
  // and 3 gives "3 empty lines"; a missing .to drops the arrow; take_back_errno adds the tail
  // about part of a line. The kind letter picks the noun: "d" a directory, "f" a file, "p" a fifo.
  // Mode 040755 prints as 0755, without the file type bits. Designators must follow the order in
  // which the fields are declared, or the table does not compile.
  const std::vector<Case> cases = {
      {report::OldNameTaken{.from = "d/___00001.TXT", .to = "d/Long.txt"},
       "[d/___00001.TXT] -> [d/Long.txt]: the old name is taken; left under the new name"},
      {report::OldNameTaken{.from = "d/___00001.TXT"},
       "[d/___00001.TXT]: the old name is taken; left under the new name"},
      {report::RecordEmptyLines{.record = "a/___RNMAP.INF", .count = 1},
       "[a/___RNMAP.INF]: 1 empty line passed over"},
      {report::RecordEmptyLines{.record = "a/___RNMAP.INF", .count = 3},
       "[a/___RNMAP.INF]: 3 empty lines passed over"},
      {report::LineDotDotComponent{.record = "R", .old_name = "../x", .new_name = "___00001"},
       "[R]: record '[../x]' <- '[___00001]' rejected: a '..' path component"},
      {report::OldNameNotConverted{.record = "R", .old_name = "\xff", .page = "cp932"},
       "[R]: the old name '[\xff]' is not a name of code page cp932; restored with the bytes it "
       "has"},
      {report::ModeNotSetBack{.directory = "d",
                              .status = Status::FromErrno("chmod", "d", EPERM),
                              .mode = 040755},
       "[d]: cannot set its mode back to 0755: Operation not permitted"},
      {report::RecordBelow{.first = "T/s/___RNMAP.INF", .kind = "d"},
       "'[T/s/___RNMAP.INF]' is a directory named as a record, which a restore would take for "
       "one: with -r it is in the way; move it away. Replacement not started"},
      {report::RecordBelow{.first = "T/s/___RNMAP.INF", .kind = "f", .count = 3},
       "'[T/s/___RNMAP.INF]' is the record of an earlier replacement (one of 3): with -r every "
       "record below is in the way, as the top one is; replacement not started"},
      {report::RecordBelow{.first = "T/s/___RNMAP.INF", .kind = "f", .count = 1},
       "'[T/s/___RNMAP.INF]' is the record of an earlier replacement: with -r every record below "
       "is in the way, as the top one is; replacement not started"},
      {report::RecordPlaceTaken{.place = "T/___RNMAP.INF", .kind = "f", .links = 2},
       "'[T/___RNMAP.INF]' is in the way of the record this replacement would create: it is a "
       "file with 2 hard links (another name of it may lie outside the tree); move it away. A "
       "record is never written over; replacement not started"},
      {report::RecordPlaceTaken{.place = "T/___RNMAP.INF", .kind = "p"},
       "'[T/___RNMAP.INF]' is in the way of the record this replacement would create: it is a "
       "fifo (named pipe); move it away. A record is never written over; replacement not "
       "started"},
      {report::RecordNotCreated{.directory = "T", .status = erofs, .at_target = true},
       "cannot create the info file, open '[T/___RNMAP.INF]': Read-only file system: nothing "
       "renamed"},
      {report::RecordNotCreated{.directory = "T/sub", .status = erofs},
       "cannot create the info file, open '[T/___RNMAP.INF]': Read-only file system: nothing in "
       "'[T/sub]' renamed or recorded"},
      {report::RecordWriteFailed{.entry = "T/a", .status = enospc, .take_back_errno = EIO},
       "cannot write to the info file, write '[T/___RNMAP.INF]': No space left on device: "
       "'[T/a]' not renamed; replacement stopped; the info file may end in part of a line "
       "(Input/output error)"},
      {report::RecordWriteFailed{.entry = "T/a", .status = enospc},
       "cannot write to the info file, write '[T/___RNMAP.INF]': No space left on device: "
       "'[T/a]' not renamed; replacement stopped"},
      {report::NameClashReplaced{.entry = "T/ABC", .with = kClashRecordNameCase},
       "'[T/ABC]' differs from the name of a record only in letter case: replaced"},
      {report::NameClashNotEntered{.directory = "T/Sub", .with = kClashEarlierName},
       "'[T/Sub]' differs from an earlier name only in letter case: not replaced, "
       "subdirectories are not processed"},
      {report::ToImageNotWritten{.image = "o.iso", .status = enospc},
       "[o.iso]: the image cannot be written: write '[T/___RNMAP.INF]': No space left on device; "
       "nothing is left under its name"},
      {report::ToImageNotLevel1{.entry = "T/a b", .name = "a b", .identifier = "A_B"},
       "[T/a b]: its name '[a b]' is not an ISO 9660 Level 1 name (it would be written '[A_B]'); "
       "left out of the image"},
      {report::JournalFailed{.status = Status::FromErrno("write", "/j", EIO)},
       "cannot keep the journal of the modes granted (write '[/j]': Input/output error); a run "
       "killed now could leave a directory writable"},
      {report::TargetUnseen{.target = "/x", .status = Status::FromErrno("stat", "/x", ENOENT)},
       "'[/x]': No such file or directory"},
  };
  for (const Case& c : cases) {
    // All cases fail at the same source line, so the expected text is the label that tells which
    // one did.
    SCOPED_TRACE(c.text);
    // EXPECT rather than ASSERT: one wrong wording does not hide the cases after it.
    EXPECT_EQ(ReportText(c.report, Bracketed), c.text);
  }
}

// Without a way to show names, they are written as their bytes.
TEST(ReportTextTest, NoShowWritesTheBytes) {
  // The show argument defaults to an empty std::function, which throws if called, so ReportText
  // has to test it first. The old name is the three bytes E9 74 E9, not valid UTF-8, and must come
  // through unescaped.
  EXPECT_EQ(ReportText(report::NeitherName{.entry = "d/___00002", .old_name = "\xe9t\xe9"}),
            "d/___00002: not there, and neither is the old name '\xe9t\xe9'; entry not restored");
}

}  // namespace
}  // namespace rnmap::cli
