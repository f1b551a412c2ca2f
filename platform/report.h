// Report: what an engine tells a person, kept as data until a front end
// words it. The engines name a fact (an id) and its arguments; the command
// line words it in English, the dialogs in the UI language, and each shows
// the names its own way (escaped, decoded) at that edge.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace rnmap {

enum class ReportId : uint16_t {
  // -- Restore: the records ------------------------------------------------
  kRecordTwoCandidates,      // path: directory; other, third: the two files
  kRecordLineNoTab,          // path: record; number: the line
  kRecordTrailingText,       // path: record
  kRecordEmptyLines,         // path: record; number: how many
  kReplacementRunningTop,    // path: directory (the target)
  kRecordHeldByReplacement,  // path: record; other: its directory
  kRecordNotRegular,         // path: record (a fifo, a device, a socket)
  kRecordIsLink,             // path: record
  kRecordIsDirectory,        // path: record
  kRecordTooLarge,           // path: record
  kUnseenRecordedAtTop,      // path: directory; status
  kRecordNotRead,            // path: record; status
  kRecordKept,               // path: record; number: lines not restored
  kRecordDeleteNoWrite,      // path: record; status
  kRecordDeleteChanged,      // path: record
  kRecordDeleteHeld,         // path: record; other: its directory
  kRecordDeleteFailed,       // path: record; status
  kLineNamesRecord,          // path: record; other: old name; third: new name
  // A record line rejected: path: record; other: old name; third: new name.
  kLineEmptyName,
  kLineNulByte,
  kLineAbsoluteName,
  kLineEmptyComponent,
  kLineDotComponent,
  kLineDotDotComponent,
  kLineTwoDirectories,  // the old and the new name in different directories
  kLineMovesEntry,      // the old name would move the entry elsewhere
  // -- Restore: the entries ------------------------------------------------
  kCannotList,             // path: directory; status (its entries not restored)
  kEntryAmbiguous,         // path: entry; other, third: the two candidates
  kRecordDirMissing,       // path: the recorded directory
  kRecordDirAmbiguous,     // path: the recorded directory; other, third
  kOldNameTaken,           // path: from; other: to
  kRenameNoWrite,          // path: from; other: to; status
  kRenameBackFailed,       // path: from; other: to; status
  kNeitherName,            // path: entry; other: the old name
  kOldNameNotConverted,    // path: record; other: old name; third: its code page
  kModeNotSetBack,         // path: directory; number: mode; status
  kJournalModeNotSetBack,  // path: directory; number: mode; status
  kJournalFailed,          // status
  kUnlistedHarmless,       // path: directory; status
  kUnlistedPassedOver,     // path: directory; status
  kTooDeepNoRecord,        // path: directory; number: levels
  kTooDeepNotRestored,     // path: directory; number: levels
  kListingBrokeOff,        // path: directory; status
  // Nothing recorded at the target; number: records below it found
  // without -r (0: none, or -r was given).
  kNoRecord,      // path: directory
  kRecordsBelow,  // path: directory; number: records below
  // -- Any run ---------------------------------------------------------------
  kRunStopped,  // other: what stopped it (an internal error)
};

struct Report {
  ReportId id;
  std::string path;   // raw bytes, '/' between directories
  std::string other;  // a second path or name, raw bytes
  std::string third;
  Status status;  // the system call that failed, with its errno
  uint64_t number = 0;
};

}  // namespace rnmap
