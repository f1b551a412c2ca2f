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
  // As kOldNameTaken where the name taken is the old one as --recode
  // converted it. path: from; other: to
  kConvertedNameTaken,
  // A modes journal, or a directory meant to hold one, that is not the
  // user's own or that others may write: not read, not used.
  kJournalNotOwn,  // path: the journal or its directory
  // -- Replacement: the search ------------------------------------------------
  kSearchStopped,        // path: directory; other: what stopped it (an internal error)
  kScanCannotList,       // path: directory; status (nothing in it handled)
  kScanListingBrokeOff,  // path: directory; status (the rest of it not handled)
  kScanTooDeep,          // path: directory; number: its level (not entered)
  // A name that would be one with another on a medium that ignores case;
  // number: what it clashes with (ClashWith).
  kNameClashReplaced,    // path: entry (given a new name)
  kNameClashNotEntered,  // path: directory (kept: subdirectories not processed)
  kIsoDirDot,            // path: directory; other: the name it keeps
  kIsoTooDeep,           // path: directory; number: its level
  kNameUnrecordable,     // path: entry (a name no record line can hold)
  kBelowUnrecordable,    // path: entry (below a directory the record cannot carry)
  kNoNumberLeft,         // path: entry (every new name's number taken in its directory)
  // No code page holds every name: nothing can be replaced.
  kNameFitsNoPage,      // path: entry not valid in the page; other: the page most names are in
  kNoPageFitsAllNames,  // other: that page; number: the names not valid in it
  // -- Replacement: the records -----------------------------------------------
  kRecordPlaceUnseen,  // status (the place of a record cannot be looked at)
  // path: the record's place; other: what lies there (a FileStatus kind:
  // "f" "d" "l" "p" "c" "b" "s"); number: its hard links
  kRecordPlaceTaken,
  kRecordAppeared,     // path: the record's place (made since the search)
  // With subdirectories, a record below the target (or another form of its
  // name at the top). path: the first found; other: "f" a file, "d" a
  // directory; number: how many were found
  kRecordBelow,
  kRecordNotCreated,   // path: directory; status; number: 1 at the target
  kRecordCloseFailed,  // status
  kEmptyRecordStays,   // path: a record the run created and left empty; status
  kRecordSyncFailed,   // path: the record; status (its lines may not be on the medium)
  kRecordWriteFailed,  // path: entry; status; number: errno of a failed take-back (0: none)
  // -- Replacement: the renames -----------------------------------------------
  kPlanUnbalanced,      // path: entry (the plan leaves a directory never entered)
  kPlanTooDeep,         // path: entry; number: levels
  kDirChanged,          // path: entry; status (no longer the directory searched)
  kNewNameTaken,        // path: from; other: to; status
  kRenameFailed,        // status
  kRenameLineStays,     // status; third: the record (its last line must go); number: errno
  kDirRenameLineStays,  // status; third: the record; fourth: the old name its line starts with
  // -- Restore into a copy ----------------------------------------------------
  // Why the run cannot start; nothing is written.
  kCopySourceUnseen,       // path: source; status
  kCopySourceNotTree,      // path: source (neither a directory nor an image file)
  kCopyImageUnreadable,    // path: image; other: why, in libarchive's words
  kCopyDestUnseen,         // path: destination; status
  kCopyDestNotDirectory,   // path: destination (something else is there)
  kCopyDestNotEmpty,       // path: destination
  kCopyDestWithinSource,   // path: destination
  kCopyDestNotMade,        // path: destination; status
  kCopyImageNameRefused,   // path: the name in the image, which cannot be one here (not copied)
  // The copy: what is not copied.
  kCopyListingBrokeOff,    // path: source directory; status (the rest of it not copied)
  kCopyCannotList,         // path: source directory; status (its contents not copied)
  kCopySourceEntryUnseen,  // path: source entry; status (not copied)
  kCopyEntryNotCopied,     // path: entry in the destination; status
  kCopyDirNotMade,         // path: entry in the destination; status (its directory)
  kCopyNotFileDirLink,     // path: entry in the destination (a fifo, a device...)
  // path: a file not copied whole; status (the removal of what was written
  // of it failed: that part stays under its name)
  kCopyPartLeft,
  // The copy stopped there and the restore did not run: the copy keeps its
  // records. kCopyBrokeOff: status (what every later write would meet);
  // kCopyImageBrokeOff: path: image; other: why, in libarchive's words.
  kCopyBrokeOff,
  kCopyImageBrokeOff,
  // The last pass over the copy.
  kFinishCannotList,          // path: directory; status (its names and time left)
  kFinishTimeNotSet,          // path: directory, or a file or link as copied; status
  kFinishNameNotOfPage,       // path: entry; other: the code page's name (kept as it is)
  kFinishConvertedNameTaken,  // path: entry; other: the converted path (kept as it is)
  kFinishRenameFailed,        // path: entry; other: the converted path; status
  // A name no record changed, valid in the page it would be converted from
  // and in the page asked for: which one it is written in cannot be told,
  // and it is kept as it is. path: entry; other: the page it would be read
  // with; third: the page asked for.
  kFinishNameAmbiguous,
  // A directory of the source not entered, nothing of it copied: the
  // destination itself, met within the source (a bind mount shows it
  // there); a directory the walk is already inside; one deeper than
  // `number` levels.
  kCopyDestMetInSource,  // path: source directory
  kCopyLoopPassed,       // path: source directory
  kCopyTooDeep,          // path: source directory; number: the levels
  // path: the copy's log; status. Written: the run stops there (a stop
  // without it could not be continued). Removed: it stays.
  kCopyLogNotWritten,
  // Entries of an image passed over, not copied: path: the name in the
  // image. kCopyImageEntryTwice: the first entry of that name is copied;
  // kCopyImageLinkToNothing: a hard link whose contents lie with an entry
  // passed over. kCopyImageEntryUnreadable: path: the image; other: the
  // name as far as the image gives it ("" when it does not); third: why,
  // in libarchive's words.
  kCopyImageEntryTwice,
  kCopyImageUnderFile,
  kCopyImageLinkToNothing,
  kCopyImageEntryUnreadable,
  // -- Replacement into a directory or an image ------------------------------
  // Why the run cannot start; nothing is written.
  kToSourceNotDirectory,  // path: source
  kToImageExists,         // path: the image (an image is never written over)
  kToImageNeedsIsoRule,   // path: the image; other: the rule asked for (its number)
  kToVolumeInvalid,       // path: the image; other: the volume name given
  // The run.
  kToCopyStopped,        // path: destination; status (what every later write would meet)
  kToRecordNotWritten,   // path: the record's place in the destination; status
  kToImageNotWritten,    // path: the image; status; other: why, in libisofs's words
  kToImageWriterSaid,    // path: the image; other: what libisofs said; third: its severity
  // Left out of the image, each said (a directory with all it holds).
  kToImageNotFileOrDir,  // path: source entry; other: its kind ("l" a link, "?" other)
  kToImageTooDeep,       // path: source directory; number: its level below the top
  kToImageNotLevel1,     // path: source entry; other: its name; third: libisofs's identifier
  kToImageNameTwice,     // path: source entry; other: its name (another has its identifier)
  kToImageNotAdded,      // path: source entry; other: its name; third: libisofs's words
  // -- The target of a run: why it cannot start --------------------------------
  kTargetUnseen,         // path: the target; status (it is not there, or cannot be looked at)
  kTargetIsLink,         // path: the target (a replacement never follows a link)
  kTargetNotADirectory,  // path: the target
  kTargetIsRoot,         // path: the target (the root of the system)
  // -- Any run ---------------------------------------------------------------
  kRunStopped,  // other: what stopped it (an internal error)
};

// What a name clashes with, in kNameClash* reports.
enum ClashWith : uint64_t {
  kClashEarlierName = 0,      // a name met before in the directory
  kClashRecordNameCase = 1,   // the record's name in another letter case
  kClashRecordName = 2,       // the record's own name (an object that is no record)
  kClashRecordNameDir = 3,    // the record's own name, on a directory
};

struct Report {
  ReportId id;
  std::string path;   // raw bytes, '/' between directories
  std::string other;  // a second path or name, raw bytes
  std::string third;
  std::string fourth;
  Status status;  // the system call that failed, with its errno
  uint64_t number = 0;
};

}  // namespace rnmap
