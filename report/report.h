// Report: what an engine tells a person, kept as a typed fact until a front
// end words it. Each kind of report is a struct of named fields below; an
// engine makes one (`report::OldNameTaken{.from = a, .to = b}`), a front end
// reads it back as that struct (`Visit`, `As`) and words it with its own
// table: the command line in English, the dialogs in the UI language, each
// showing the names its own way (escaped, decoded) at that edge.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/status.h"

namespace rnmap {

// Every kind of report, once: the enum and the dispatch of Visit are made
// from this list, and each name in it must have its struct below.
#define RNMAP_REPORT_KINDS(X) \
  X(RecordTwoCandidates)      \
  X(RecordLineNoTab)          \
  X(RecordTrailingText)       \
  X(RecordEmptyLines)         \
  X(ReplacementRunningTop)    \
  X(RecordHeldByReplacement)  \
  X(RecordNotRegular)         \
  X(RecordIsLink)             \
  X(RecordIsDirectory)        \
  X(RecordTooLarge)           \
  X(UnseenRecordedAtTop)      \
  X(RecordNotRead)            \
  X(RecordKept)               \
  X(RecordDeleteNoWrite)      \
  X(RecordDeleteChanged)      \
  X(RecordDeleteHeld)         \
  X(RecordDeleteFailed)       \
  X(LineNamesRecord)          \
  X(LineEmptyName)            \
  X(LineNulByte)              \
  X(LineAbsoluteName)         \
  X(LineEmptyComponent)       \
  X(LineDotComponent)         \
  X(LineDotDotComponent)      \
  X(LineTwoDirectories)       \
  X(LineMovesEntry)           \
  X(CannotList)               \
  X(EntryAmbiguous)           \
  X(RecordDirMissing)         \
  X(RecordDirAmbiguous)       \
  X(OldNameTaken)             \
  X(RenameNoWrite)            \
  X(RenameBackFailed)         \
  X(NeitherName)              \
  X(OldNameNotConverted)      \
  X(ModeNotSetBack)           \
  X(JournalModeNotSetBack)    \
  X(JournalFailed)            \
  X(UnlistedHarmless)         \
  X(UnlistedPassedOver)       \
  X(TooDeepNoRecord)          \
  X(TooDeepNotRestored)       \
  X(ListingBrokeOff)          \
  X(NoRecord)                 \
  X(RecordsBelow)             \
  X(ConvertedNameTaken)       \
  X(JournalNotOwn)            \
  X(SearchStopped)            \
  X(ScanCannotList)           \
  X(ScanListingBrokeOff)      \
  X(ScanTooDeep)              \
  X(NameClashReplaced)        \
  X(NameClashNotEntered)      \
  X(IsoDirDot)                \
  X(IsoTooDeep)               \
  X(NameUnrecordable)         \
  X(BelowUnrecordable)        \
  X(NoNumberLeft)             \
  X(NameFitsNoPage)           \
  X(NoPageFitsAllNames)       \
  X(RecordPlaceUnseen)        \
  X(RecordPlaceTaken)         \
  X(RecordAppeared)           \
  X(RecordBelow)              \
  X(RecordNotCreated)         \
  X(RecordCloseFailed)        \
  X(EmptyRecordStays)         \
  X(RecordSyncFailed)         \
  X(RecordWriteFailed)        \
  X(PlanUnbalanced)           \
  X(PlanTooDeep)              \
  X(DirChanged)               \
  X(NewNameTaken)             \
  X(RenameFailed)             \
  X(RenameLineStays)          \
  X(DirRenameLineStays)       \
  X(CopySourceUnseen)         \
  X(CopySourceNotTree)        \
  X(CopyImageUnreadable)      \
  X(CopyDestUnseen)           \
  X(CopyDestNotDirectory)     \
  X(CopyDestNotEmpty)         \
  X(CopyDestWithinSource)     \
  X(CopyDestNotMade)          \
  X(CopyImageNameRefused)     \
  X(CopyListingBrokeOff)      \
  X(CopyCannotList)           \
  X(CopySourceEntryUnseen)    \
  X(CopyEntryNotCopied)       \
  X(CopyDirNotMade)           \
  X(CopyNotFileDirLink)       \
  X(CopyPartLeft)             \
  X(CopyBrokeOff)             \
  X(CopyImageBrokeOff)        \
  X(FinishCannotList)         \
  X(FinishTimeNotSet)         \
  X(FinishNameNotOfPage)      \
  X(FinishConvertedNameTaken) \
  X(FinishRenameFailed)       \
  X(FinishNameAmbiguous)      \
  X(CopyDestMetInSource)      \
  X(CopyLoopPassed)           \
  X(CopyTooDeep)              \
  X(CopyLogNotWritten)        \
  X(CopyImageEntryTwice)      \
  X(CopyImageUnderFile)       \
  X(CopyImageLinkToNothing)   \
  X(CopyImageEntryUnreadable) \
  X(ToSourceNotDirectory)     \
  X(ToImageExists)            \
  X(ToImageNeedsIsoRule)      \
  X(ToVolumeInvalid)          \
  X(ToCopyStopped)            \
  X(ToRecordNotWritten)       \
  X(ToImageNotWritten)        \
  X(ToImageWriterSaid)        \
  X(ToImageNotFileOrDir)      \
  X(ToImageTooDeep)           \
  X(ToImageNotLevel1)         \
  X(ToImageNameTwice)         \
  X(ToImageNotAdded)          \
  X(TargetUnseen)             \
  X(TargetIsLink)             \
  X(TargetNotADirectory)      \
  X(TargetIsRoot)             \
  X(RunStopped)

enum class ReportId : uint16_t {
#define RNMAP_REPORT_ID(Kind) k##Kind,
  RNMAP_REPORT_KINDS(RNMAP_REPORT_ID)
#undef RNMAP_REPORT_ID
};

// What a name clashes with, in the NameClash* reports.
enum ClashWith : uint64_t {
  kClashEarlierName = 0,     // a name met before in the directory
  kClashRecordNameCase = 1,  // the record's name in another letter case
  kClashRecordName = 2,      // the record's own name (an object that is no record)
  kClashRecordNameDir = 3,   // the record's own name, on a directory
};

class Report;

// The fields of a kind in order, for code that handles every kind alike;
// and the kind made into a Report.
#define RNMAP_REPORT_FIELDS(...)                        \
  auto Fields() { return std::tie(__VA_ARGS__); }       \
  auto Fields() const { return std::tie(__VA_ARGS__); } \
  operator Report() const;

// Names and paths are raw bytes, '/' between directories; a status is the
// system call that failed, with its errno. A kind's first field is the place
// it is about, unless it says kNamesAPlace = false.
namespace report {

// -- Restore: the records -----------------------------------------------
// Two files could be the directory's record (names a medium made alike):
// nothing restored there.
struct RecordTwoCandidates {
  std::string directory;
  std::string first;
  std::string second;
  RNMAP_REPORT_FIELDS(directory, first, second)
};
struct RecordLineNoTab {
  std::string record;
  uint64_t line = 0;
  RNMAP_REPORT_FIELDS(record, line)
};
struct RecordTrailingText {
  std::string record;
  RNMAP_REPORT_FIELDS(record)
};
struct RecordEmptyLines {
  std::string record;
  uint64_t count = 0;
  RNMAP_REPORT_FIELDS(record, count)
};
// A replacement holds the target's record: nothing restored.
struct ReplacementRunningTop {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
// A replacement running at `held_at` holds this record: not restored, kept.
struct RecordHeldByReplacement {
  std::string record;
  std::string held_at;
  RNMAP_REPORT_FIELDS(record, held_at)
};
// A fifo, a device or a socket where the record should be: refused.
struct RecordNotRegular {
  std::string record;
  RNMAP_REPORT_FIELDS(record)
};
struct RecordIsLink {
  std::string record;
  RNMAP_REPORT_FIELDS(record)
};
struct RecordIsDirectory {
  std::string record;
  RNMAP_REPORT_FIELDS(record)
};
struct RecordTooLarge {
  std::string record;
  RNMAP_REPORT_FIELDS(record)
};
// A directory not looked into whose names the target's one record holds:
// harmless.
struct UnseenRecordedAtTop {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
struct RecordNotRead {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
// The record stays: `lines_left` of its lines were not restored.
struct RecordKept {
  std::string record;
  uint64_t lines_left = 0;
  RNMAP_REPORT_FIELDS(record, lines_left)
};
// The record cannot go: its directory could not be made writable.
struct RecordDeleteNoWrite {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
// The record cannot go: it is another file than the one read.
struct RecordDeleteChanged {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
struct RecordDeleteHeld {
  std::string record;
  std::string held_at;
  Status status;
  RNMAP_REPORT_FIELDS(record, held_at, status)
};
struct RecordDeleteFailed {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
// A line whose name is a record's: passed over.
struct LineNamesRecord {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
// A line refused as outside input (the Line* kinds below, one per check).
struct LineEmptyName {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
struct LineNulByte {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
struct LineAbsoluteName {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
struct LineEmptyComponent {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
struct LineDotComponent {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
struct LineDotDotComponent {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
// The old and the new name lie in different directories.
struct LineTwoDirectories {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
// The old name would move the entry into another directory.
struct LineMovesEntry {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};

// -- Restore: the entries -----------------------------------------------
// A directory not listed: its entries not restored.
struct CannotList {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
// Two names could be the entry (names a medium made alike).
struct EntryAmbiguous {
  std::string entry;
  std::string first;
  std::string second;
  RNMAP_REPORT_FIELDS(entry, first, second)
};
struct RecordDirMissing {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
struct RecordDirAmbiguous {
  std::string directory;
  std::string first;
  std::string second;
  RNMAP_REPORT_FIELDS(directory, first, second)
};
// Another entry holds the old name: the entry keeps its new one. `to` is empty
// when it is `from` itself.
struct OldNameTaken {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
// The directory could not be made writable for the rename.
struct RenameNoWrite {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
struct RenameBackFailed {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
// Neither the new nor the old name is there: the record does not describe this
// tree.
struct NeitherName {
  std::string entry;
  std::string old_name;
  RNMAP_REPORT_FIELDS(entry, old_name)
};
// An old name not of `page` (with --recode): restored with its bytes as they
// are.
struct OldNameNotConverted {
  std::string record;
  std::string old_name;
  std::string page;
  RNMAP_REPORT_FIELDS(record, old_name, page)
};
// A directory made writable for the run whose mode could not be put back.
struct ModeNotSetBack {
  std::string directory;
  Status status;
  uint64_t mode = 0;
  RNMAP_REPORT_FIELDS(directory, status, mode)
};
// As ModeNotSetBack, for a mode an interrupted run changed (from its journal).
struct JournalModeNotSetBack {
  std::string directory;
  Status status;
  uint64_t mode = 0;
  RNMAP_REPORT_FIELDS(directory, status, mode)
};
// The journal of changed modes could not be kept.
struct JournalFailed {
  Status status;
  RNMAP_REPORT_FIELDS(status)
};
// A directory not listed whose names the target's one record holds.
struct UnlistedHarmless {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
struct UnlistedPassedOver {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
// Deeper than `levels`: not entered, and no record below it.
struct TooDeepNoRecord {
  std::string directory;
  uint64_t levels = 0;
  RNMAP_REPORT_FIELDS(directory, levels)
};
struct TooDeepNotRestored {
  std::string directory;
  uint64_t levels = 0;
  RNMAP_REPORT_FIELDS(directory, levels)
};
struct ListingBrokeOff {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
// No record at the target.
struct NoRecord {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
// No record at the target, but `count` below it (found without -r).
struct RecordsBelow {
  std::string directory;
  uint64_t count = 0;
  RNMAP_REPORT_FIELDS(directory, count)
};
// As OldNameTaken, where the name taken is the old one as --recode converted
// it.
struct ConvertedNameTaken {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
// A modes journal, or its directory, not the user's own or writable by others:
// not used.
struct JournalNotOwn {
  std::string journal;
  RNMAP_REPORT_FIELDS(journal)
};

// -- Replacement: the search --------------------------------------------
// The search stopped at `directory` on an internal error (`what`).
struct SearchStopped {
  std::string directory;
  std::string what;
  RNMAP_REPORT_FIELDS(directory, what)
};
// A directory not listed: nothing in it handled.
struct ScanCannotList {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
// A listing that broke off: the rest of the directory not handled.
struct ScanListingBrokeOff {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
struct ScanTooDeep {
  std::string directory;
  uint64_t level = 0;
  RNMAP_REPORT_FIELDS(directory, level)
};
// A name that would be one with another on a medium that ignores case: given a
// new name.
struct NameClashReplaced {
  std::string entry;
  ClashWith with = kClashEarlierName;
  RNMAP_REPORT_FIELDS(entry, with)
};
// The same, for a directory kept: its subdirectories not processed.
struct NameClashNotEntered {
  std::string directory;
  ClashWith with = kClashEarlierName;
  RNMAP_REPORT_FIELDS(directory, with)
};
// An ISO 9660 directory name keeps no extension: it keeps `kept_name`.
struct IsoDirDot {
  std::string directory;
  std::string kept_name;
  RNMAP_REPORT_FIELDS(directory, kept_name)
};
struct IsoTooDeep {
  std::string directory;
  uint64_t level = 0;
  RNMAP_REPORT_FIELDS(directory, level)
};
// A name no record line can hold.
struct NameUnrecordable {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
// Below a directory the record cannot carry.
struct BelowUnrecordable {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
// Every new name's number is taken in the entry's directory: the name is left.
struct NoNumberLeft {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
// No code page holds every name: this one is not valid in `page`, the one most
// names are in.
struct NameFitsNoPage {
  std::string entry;
  std::string page;
  RNMAP_REPORT_FIELDS(entry, page)
};
// No code page holds every name: `count` are not valid in `page`; nothing
// replaced.
struct NoPageFitsAllNames {
  std::string page;
  uint64_t count = 0;
  static constexpr bool kNamesAPlace = false;
  RNMAP_REPORT_FIELDS(page, count)
};

// -- Replacement: the records -------------------------------------------
// The place of a record cannot be looked at.
struct RecordPlaceUnseen {
  Status status;
  RNMAP_REPORT_FIELDS(status)
};
// Something that is no record of this run lies at `place`: `kind` is a
// FileStatus kind ("f" "d" "l" "p" "c" "b" "s"), `links` its hard links.
struct RecordPlaceTaken {
  std::string place;
  std::string kind;
  uint64_t links = 0;
  RNMAP_REPORT_FIELDS(place, kind, links)
};
// A record made at `place` since the search.
struct RecordAppeared {
  std::string place;
  RNMAP_REPORT_FIELDS(place)
};
// With subdirectories, `count` records below the target (or another form of
// its name at the top), the first at `first`; `kind` "f" a file, "d" a
// directory.
struct RecordBelow {
  std::string first;
  std::string kind;
  uint64_t count = 0;
  RNMAP_REPORT_FIELDS(first, kind, count)
};
// A record not made; `at_target` when it is the target's.
struct RecordNotCreated {
  std::string directory;
  Status status;
  bool at_target = false;
  RNMAP_REPORT_FIELDS(directory, status, at_target)
};
struct RecordCloseFailed {
  Status status;
  RNMAP_REPORT_FIELDS(status)
};
// A record the run made and left empty that could not be removed.
struct EmptyRecordStays {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
// The record's lines may not be on the medium: the renames of its batch not
// made.
struct RecordSyncFailed {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
// A line not written; `take_back_errno` the errno of a failed take-back (0:
// none).
struct RecordWriteFailed {
  std::string entry;
  Status status;
  uint64_t take_back_errno = 0;
  RNMAP_REPORT_FIELDS(entry, status, take_back_errno)
};

// -- Replacement: the renames -------------------------------------------
// The plan leaves a directory never entered.
struct PlanUnbalanced {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
struct PlanTooDeep {
  std::string entry;
  uint64_t levels = 0;
  RNMAP_REPORT_FIELDS(entry, levels)
};
// No longer the directory searched.
struct DirChanged {
  std::string entry;
  Status status;
  RNMAP_REPORT_FIELDS(entry, status)
};
struct NewNameTaken {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
struct RenameFailed {
  Status status;
  RNMAP_REPORT_FIELDS(status)
};
// A rename failed after its line was written; the line could not be taken back
// (`take_back_errno`).
struct RenameLineStays {
  std::string record;
  Status status;
  uint64_t take_back_errno = 0;
  RNMAP_REPORT_FIELDS(record, status, take_back_errno)
};
// A directory's rename failed: its line, starting with `old_name`, stays in
// `record`.
struct DirRenameLineStays {
  std::string record;
  std::string old_name;
  Status status;
  RNMAP_REPORT_FIELDS(record, old_name, status)
};

// -- Restore into a copy ------------------------------------------------
struct CopySourceUnseen {
  std::string source;
  Status status;
  RNMAP_REPORT_FIELDS(source, status)
};
// The source is neither a directory nor an image file.
struct CopySourceNotTree {
  std::string source;
  RNMAP_REPORT_FIELDS(source)
};
// An image that cannot be read; `why` in libarchive's words.
struct CopyImageUnreadable {
  std::string image;
  std::string why;
  Status status;
  RNMAP_REPORT_FIELDS(image, why, status)
};
struct CopyDestUnseen {
  std::string dest;
  Status status;
  RNMAP_REPORT_FIELDS(dest, status)
};
struct CopyDestNotDirectory {
  std::string dest;
  RNMAP_REPORT_FIELDS(dest)
};
struct CopyDestNotEmpty {
  std::string dest;
  RNMAP_REPORT_FIELDS(dest)
};
struct CopyDestWithinSource {
  std::string dest;
  RNMAP_REPORT_FIELDS(dest)
};
struct CopyDestNotMade {
  std::string dest;
  Status status;
  RNMAP_REPORT_FIELDS(dest, status)
};
// A name in the image that cannot be one here: not copied.
struct CopyImageNameRefused {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
struct CopyListingBrokeOff {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
struct CopyCannotList {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
struct CopySourceEntryUnseen {
  std::string entry;
  Status status;
  RNMAP_REPORT_FIELDS(entry, status)
};
struct CopyEntryNotCopied {
  std::string entry;
  Status status;
  RNMAP_REPORT_FIELDS(entry, status)
};
struct CopyDirNotMade {
  std::string entry;
  Status status;
  RNMAP_REPORT_FIELDS(entry, status)
};
// A fifo, a device...: not copied.
struct CopyNotFileDirLink {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
// A file not copied whole whose part written could not be removed: that part
// stays under its name.
struct CopyPartLeft {
  std::string file;
  Status status;
  RNMAP_REPORT_FIELDS(file, status)
};
// The copy stopped (every later write would meet `status`); the restore did
// not run and the copy keeps its records.
struct CopyBrokeOff {
  std::string dest;
  Status status;
  RNMAP_REPORT_FIELDS(dest, status)
};
// The same, for an image that broke off (`why` in libarchive's words).
struct CopyImageBrokeOff {
  std::string image;
  std::string why;
  Status status;
  RNMAP_REPORT_FIELDS(image, why, status)
};
// The last pass over the copy: a directory whose names and time are left.
struct FinishCannotList {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
struct FinishTimeNotSet {
  std::string entry;
  Status status;
  RNMAP_REPORT_FIELDS(entry, status)
};
// A name not of `page`: kept as it is.
struct FinishNameNotOfPage {
  std::string entry;
  std::string page;
  RNMAP_REPORT_FIELDS(entry, page)
};
// A converted name already taken: kept as it is.
struct FinishConvertedNameTaken {
  std::string entry;
  std::string converted;
  Status status;
  RNMAP_REPORT_FIELDS(entry, converted, status)
};
struct FinishRenameFailed {
  std::string entry;
  std::string converted;
  Status status;
  RNMAP_REPORT_FIELDS(entry, converted, status)
};
// A name no record changed, valid both in `read_page` and in `asked_page`:
// which one it is written in cannot be told; kept as it is.
struct FinishNameAmbiguous {
  std::string entry;
  std::string read_page;
  std::string asked_page;
  RNMAP_REPORT_FIELDS(entry, read_page, asked_page)
};
// A directory of the source not entered: the destination itself, met within
// the source (a bind mount).
struct CopyDestMetInSource {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
// A directory of the source the walk is already inside: not entered.
struct CopyLoopPassed {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
struct CopyTooDeep {
  std::string directory;
  uint64_t levels = 0;
  RNMAP_REPORT_FIELDS(directory, levels)
};
// The copy's log not written (the run stops: it could not be continued) or not
// removed (it stays).
struct CopyLogNotWritten {
  std::string log;
  Status status;
  RNMAP_REPORT_FIELDS(log, status)
};
// A second entry of an image with this name: the first is copied.
struct CopyImageEntryTwice {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
// An entry of an image below a file: not copied.
struct CopyImageUnderFile {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
// A hard link whose contents lie with an entry passed over.
struct CopyImageLinkToNothing {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
// An entry of an image that cannot be read; `name` as far as the image gives
// it, `why` in libarchive's words.
struct CopyImageEntryUnreadable {
  std::string image;
  std::string name;
  std::string why;
  RNMAP_REPORT_FIELDS(image, name, why)
};

// -- Replacement into a directory or an image ---------------------------
struct ToSourceNotDirectory {
  std::string source;
  RNMAP_REPORT_FIELDS(source)
};
// An image is never written over.
struct ToImageExists {
  std::string image;
  RNMAP_REPORT_FIELDS(image)
};
// An image needs an ISO 9660 rule; `rule` the one asked for (its number).
struct ToImageNeedsIsoRule {
  std::string image;
  std::string rule;
  RNMAP_REPORT_FIELDS(image, rule)
};
struct ToVolumeInvalid {
  std::string image;
  std::string volume;
  RNMAP_REPORT_FIELDS(image, volume)
};
// The copy stopped: every later write would meet `status`.
struct ToCopyStopped {
  std::string dest;
  Status status;
  RNMAP_REPORT_FIELDS(dest, status)
};
struct ToRecordNotWritten {
  std::string record;
  std::string why;
  Status status;
  RNMAP_REPORT_FIELDS(record, why, status)
};
// The image not written; `why` in libisofs's words.
struct ToImageNotWritten {
  std::string image;
  std::string why;
  Status status;
  RNMAP_REPORT_FIELDS(image, why, status)
};
// What libisofs said, with its severity.
struct ToImageWriterSaid {
  std::string image;
  std::string text;
  std::string severity;
  RNMAP_REPORT_FIELDS(image, text, severity)
};
// Left out of the image: `kind` "l" a link, "?" anything else.
struct ToImageNotFileOrDir {
  std::string entry;
  std::string kind;
  RNMAP_REPORT_FIELDS(entry, kind)
};
// Left out of the image, with all it holds: deeper than ISO 9660 allows.
struct ToImageTooDeep {
  std::string directory;
  uint64_t level = 0;
  RNMAP_REPORT_FIELDS(directory, level)
};
// Left out: its name makes no level-1 identifier (`identifier`, libisofs's).
struct ToImageNotLevel1 {
  std::string entry;
  std::string name;
  std::string identifier;
  RNMAP_REPORT_FIELDS(entry, name, identifier)
};
// Left out: another entry has its identifier.
struct ToImageNameTwice {
  std::string entry;
  std::string name;
  RNMAP_REPORT_FIELDS(entry, name)
};
struct ToImageNotAdded {
  std::string entry;
  std::string name;
  std::string why;
  RNMAP_REPORT_FIELDS(entry, name, why)
};

// -- The target of a run ------------------------------------------------
struct TargetUnseen {
  std::string target;
  Status status;
  RNMAP_REPORT_FIELDS(target, status)
};
// A replacement never follows a link.
struct TargetIsLink {
  std::string target;
  RNMAP_REPORT_FIELDS(target)
};
struct TargetNotADirectory {
  std::string target;
  RNMAP_REPORT_FIELDS(target)
};
// The root of the system.
struct TargetIsRoot {
  std::string target;
  RNMAP_REPORT_FIELDS(target)
};

// -- Any run ------------------------------------------------------------
// A run stopped on an internal error (`what`).
struct RunStopped {
  std::string what;
  static constexpr bool kNamesAPlace = false;
  RNMAP_REPORT_FIELDS(what)
};

}  // namespace report

#undef RNMAP_REPORT_FIELDS

template <typename Kind>
inline constexpr ReportId kReportIdOf = ReportId{};
#define RNMAP_REPORT_ID_OF(Kind) \
  template <>                    \
  inline constexpr ReportId kReportIdOf<report::Kind> = ReportId::k##Kind;
RNMAP_REPORT_KINDS(RNMAP_REPORT_ID_OF)
#undef RNMAP_REPORT_ID_OF

// One report of any kind, as the sinks pass it and the front ends keep it.
// It holds its kind's fields in order, and gives them back only as that
// kind's struct.
class Report {
 public:
  Report() = default;

  ReportId id() const { return id_; }
  template <typename Kind>
  bool Is() const {
    return id_ == kReportIdOf<Kind>;
  }
  template <typename... Kinds>
  bool IsOneOf() const {
    return (Is<Kinds>() || ...);
  }
  // The report as its kind's struct; it must be of that kind.
  template <typename Kind>
  Kind As() const {
    Kind kind{};
    size_t name = 0;
    std::apply([&](auto&... f) { (Get(f, &name), ...); }, kind.Fields());
    return kind;
  }

  template <typename Kind>
  static Report Of(const Kind& kind) {
    using Counts = FieldCounts<std::decay_t<decltype(kind.Fields())>>;
    static_assert(Counts::kNames <= kMaxNames && Counts::kStatuses <= 1 && Counts::kNumbers <= 1,
                  "a kind holds at most four names, one status and one number");
    Report r;
    r.id_ = kReportIdOf<Kind>;
    size_t name = 0;
    std::apply([&](const auto&... f) { (r.Put(f, &name), ...); }, kind.Fields());
    return r;
  }

 private:
  static constexpr size_t kMaxNames = 4;
  template <typename Tuple>
  struct FieldCounts;
  template <typename... F>
  struct FieldCounts<std::tuple<F...>> {
    static constexpr size_t kNames = (0 + ... + std::is_same_v<std::decay_t<F>, std::string>);
    static constexpr size_t kStatuses = (0 + ... + std::is_same_v<std::decay_t<F>, Status>);
    static constexpr size_t kNumbers = sizeof...(F) - kNames - kStatuses;
  };

  void Put(const std::string& s, size_t* name) { names_[(*name)++] = s; }
  void Put(const Status& s, size_t*) { status_ = s; }
  template <typename N>
  void Put(N n, size_t*) {
    number_ = static_cast<uint64_t>(n);
  }
  void Get(std::string& s, size_t* name) const { s = names_[(*name)++]; }
  void Get(Status& s, size_t*) const { s = status_; }
  template <typename N>
  void Get(N& n, size_t*) const {
    n = static_cast<N>(number_);
  }

  ReportId id_{};
  std::string names_[kMaxNames];
  Status status_;
  uint64_t number_ = 0;
};

#define RNMAP_REPORT_MAKE(Kind) \
  inline report::Kind::operator Report() const { return Report::Of(*this); }
RNMAP_REPORT_KINDS(RNMAP_REPORT_MAKE)
#undef RNMAP_REPORT_MAKE

// Calls `f` with the report as its kind's struct: a front end's table of
// wordings is an overload of `f` for every kind, and one missing is an
// error at compile time.
template <typename F>
decltype(auto) Visit(const Report& r, F&& f) {
  switch (r.id()) {
#define RNMAP_REPORT_CASE(Kind) \
  case ReportId::k##Kind:       \
    return std::forward<F>(f)(r.As<report::Kind>());
    RNMAP_REPORT_KINDS(RNMAP_REPORT_CASE)
#undef RNMAP_REPORT_CASE
  }
  std::abort();  // an id outside the list: the report was never made
}

// Calls `f` with each field of the report, in its kind's order: for code
// that handles every field alike (a test's description of a report).
template <typename F>
void ForEachField(const Report& r, F&& f) {
  Visit(r, [&f](const auto& kind) {
    std::apply([&f](const auto&... field) { (f(field), ...); }, kind.Fields());
  });
}

// The place a report is about: its kind's first field, for the kinds that
// name one (the entry, directory, record or image it speaks of).
inline std::string ReportPlace(const Report& r) {
  return Visit(r, [](const auto& kind) -> std::string {
    using Kind = std::decay_t<decltype(kind)>;
    const auto& first = std::get<0>(kind.Fields());
    if constexpr (requires { Kind::kNamesAPlace; }) {
      return {};
    } else if constexpr (std::is_same_v<std::decay_t<decltype(first)>, std::string>) {
      return first;
    } else {
      return {};
    }
  });
}

}  // namespace rnmap
