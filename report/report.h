// Report: what an engine tells a person, kept as a typed fact until a front
// end words it. Each kind of report is a struct of named fields below; an
// engine makes one (`report::OldNameTaken{.from = a, .to = b}`), a front end
// reads it back as that struct (`Visit`, `As`), and words it with its own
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

// Every kind of report, once: the enum, the dispatch of Visit and the tie
// of each kind to its struct are made from this list.
#define RNMAP_REPORT_KINDS(X) \
  X(RecordTwoCandidates) \
  X(RecordLineNoTab) \
  X(RecordTrailingText) \
  X(RecordEmptyLines) \
  X(ReplacementRunningTop) \
  X(RecordHeldByReplacement) \
  X(RecordNotRegular) \
  X(RecordIsLink) \
  X(RecordIsDirectory) \
  X(RecordTooLarge) \
  X(UnseenRecordedAtTop) \
  X(RecordNotRead) \
  X(RecordKept) \
  X(RecordDeleteNoWrite) \
  X(RecordDeleteChanged) \
  X(RecordDeleteHeld) \
  X(RecordDeleteFailed) \
  X(LineNamesRecord) \
  X(LineEmptyName) \
  X(LineNulByte) \
  X(LineAbsoluteName) \
  X(LineEmptyComponent) \
  X(LineDotComponent) \
  X(LineDotDotComponent) \
  X(LineTwoDirectories) \
  X(LineMovesEntry) \
  X(CannotList) \
  X(EntryAmbiguous) \
  X(RecordDirMissing) \
  X(RecordDirAmbiguous) \
  X(OldNameTaken) \
  X(RenameNoWrite) \
  X(RenameBackFailed) \
  X(NeitherName) \
  X(OldNameNotConverted) \
  X(ModeNotSetBack) \
  X(JournalModeNotSetBack) \
  X(JournalFailed) \
  X(UnlistedHarmless) \
  X(UnlistedPassedOver) \
  X(TooDeepNoRecord) \
  X(TooDeepNotRestored) \
  X(ListingBrokeOff) \
  X(NoRecord) \
  X(RecordsBelow) \
  X(ConvertedNameTaken) \
  X(JournalNotOwn) \
  X(SearchStopped) \
  X(ScanCannotList) \
  X(ScanListingBrokeOff) \
  X(ScanTooDeep) \
  X(NameClashReplaced) \
  X(NameClashNotEntered) \
  X(IsoDirDot) \
  X(IsoTooDeep) \
  X(NameUnrecordable) \
  X(BelowUnrecordable) \
  X(NoNumberLeft) \
  X(NameFitsNoPage) \
  X(NoPageFitsAllNames) \
  X(RecordPlaceUnseen) \
  X(RecordPlaceTaken) \
  X(RecordAppeared) \
  X(RecordBelow) \
  X(RecordNotCreated) \
  X(RecordCloseFailed) \
  X(EmptyRecordStays) \
  X(RecordSyncFailed) \
  X(RecordWriteFailed) \
  X(PlanUnbalanced) \
  X(PlanTooDeep) \
  X(DirChanged) \
  X(NewNameTaken) \
  X(RenameFailed) \
  X(RenameLineStays) \
  X(DirRenameLineStays) \
  X(CopySourceUnseen) \
  X(CopySourceNotTree) \
  X(CopyImageUnreadable) \
  X(CopyDestUnseen) \
  X(CopyDestNotDirectory) \
  X(CopyDestNotEmpty) \
  X(CopyDestWithinSource) \
  X(CopyDestNotMade) \
  X(CopyImageNameRefused) \
  X(CopyListingBrokeOff) \
  X(CopyCannotList) \
  X(CopySourceEntryUnseen) \
  X(CopyEntryNotCopied) \
  X(CopyDirNotMade) \
  X(CopyNotFileDirLink) \
  X(CopyPartLeft) \
  X(CopyBrokeOff) \
  X(CopyImageBrokeOff) \
  X(FinishCannotList) \
  X(FinishTimeNotSet) \
  X(FinishNameNotOfPage) \
  X(FinishConvertedNameTaken) \
  X(FinishRenameFailed) \
  X(FinishNameAmbiguous) \
  X(CopyDestMetInSource) \
  X(CopyLoopPassed) \
  X(CopyTooDeep) \
  X(CopyLogNotWritten) \
  X(CopyImageEntryTwice) \
  X(CopyImageUnderFile) \
  X(CopyImageLinkToNothing) \
  X(CopyImageEntryUnreadable) \
  X(ToSourceNotDirectory) \
  X(ToImageExists) \
  X(ToImageNeedsIsoRule) \
  X(ToVolumeInvalid) \
  X(ToCopyStopped) \
  X(ToRecordNotWritten) \
  X(ToImageNotWritten) \
  X(ToImageWriterSaid) \
  X(ToImageNotFileOrDir) \
  X(ToImageTooDeep) \
  X(ToImageNotLevel1) \
  X(ToImageNameTwice) \
  X(ToImageNotAdded) \
  X(TargetUnseen) \
  X(TargetIsLink) \
  X(TargetNotADirectory) \
  X(TargetIsRoot) \
  X(RunStopped)

enum class ReportId : uint16_t {
#define RNMAP_REPORT_ID(Kind) k##Kind,
  RNMAP_REPORT_KINDS(RNMAP_REPORT_ID)
#undef RNMAP_REPORT_ID
};

// What a name clashes with, in the NameClash* reports.
enum ClashWith : uint64_t {
  kClashEarlierName = 0,      // a name met before in the directory
  kClashRecordNameCase = 1,   // the record's name in another letter case
  kClashRecordName = 2,       // the record's own name (an object that is no record)
  kClashRecordNameDir = 3,    // the record's own name, on a directory
};

struct Report;

// The fields of a kind, in order, for code that handles every kind alike
// (a test's description of a report); and the kind made into a Report.
#define RNMAP_REPORT_FIELDS(...)                                  \
  auto Fields() { return std::tie(__VA_ARGS__); }                 \
  auto Fields() const { return std::tie(__VA_ARGS__); }           \
  operator Report() const;

// Names are raw bytes, '/' between directories; a status is the system call
// that failed, with its errno.
namespace report {

// -- Restore: the records ----------------------------------------------------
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
struct ReplacementRunningTop {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
struct RecordHeldByReplacement {
  std::string record;
  std::string held_at;
  RNMAP_REPORT_FIELDS(record, held_at)
};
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
struct RecordKept {
  std::string record;
  uint64_t lines_left = 0;
  RNMAP_REPORT_FIELDS(record, lines_left)
};
struct RecordDeleteNoWrite {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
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
struct LineNamesRecord {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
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
struct LineTwoDirectories {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};
struct LineMovesEntry {
  std::string record;
  std::string old_name;
  std::string new_name;
  RNMAP_REPORT_FIELDS(record, old_name, new_name)
};

// -- Restore: the entries ----------------------------------------------------
struct CannotList {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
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
struct OldNameTaken {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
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
struct NeitherName {
  std::string entry;
  std::string old_name;
  RNMAP_REPORT_FIELDS(entry, old_name)
};
struct OldNameNotConverted {
  std::string record;
  std::string old_name;
  std::string page;
  RNMAP_REPORT_FIELDS(record, old_name, page)
};
struct ModeNotSetBack {
  std::string directory;
  Status status;
  uint64_t mode = 0;
  RNMAP_REPORT_FIELDS(directory, status, mode)
};
struct JournalModeNotSetBack {
  std::string directory;
  Status status;
  uint64_t mode = 0;
  RNMAP_REPORT_FIELDS(directory, status, mode)
};
struct JournalFailed {
  Status status;
  RNMAP_REPORT_FIELDS(status)
};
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
struct NoRecord {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
struct RecordsBelow {
  std::string directory;
  uint64_t count = 0;
  RNMAP_REPORT_FIELDS(directory, count)
};
struct ConvertedNameTaken {
  std::string from;
  std::string to;
  Status status;
  RNMAP_REPORT_FIELDS(from, to, status)
};
struct JournalNotOwn {
  std::string journal;
  RNMAP_REPORT_FIELDS(journal)
};

// -- Replacement: the search -------------------------------------------------
struct SearchStopped {
  std::string directory;
  std::string what;
  RNMAP_REPORT_FIELDS(directory, what)
};
struct ScanCannotList {
  std::string directory;
  Status status;
  RNMAP_REPORT_FIELDS(directory, status)
};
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
struct NameClashReplaced {
  std::string entry;
  ClashWith with = kClashEarlierName;
  RNMAP_REPORT_FIELDS(entry, with)
};
struct NameClashNotEntered {
  std::string directory;
  ClashWith with = kClashEarlierName;
  RNMAP_REPORT_FIELDS(directory, with)
};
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
struct NameUnrecordable {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
struct BelowUnrecordable {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
struct NoNumberLeft {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
struct NameFitsNoPage {
  std::string entry;
  std::string page;
  RNMAP_REPORT_FIELDS(entry, page)
};
struct NoPageFitsAllNames {
  std::string page;
  uint64_t count = 0;
  RNMAP_REPORT_FIELDS(page, count)
};

// -- Replacement: the records ------------------------------------------------
struct RecordPlaceUnseen {
  Status status;
  RNMAP_REPORT_FIELDS(status)
};
struct RecordPlaceTaken {
  std::string place;
  std::string kind;
  uint64_t links = 0;
  RNMAP_REPORT_FIELDS(place, kind, links)
};
struct RecordAppeared {
  std::string place;
  RNMAP_REPORT_FIELDS(place)
};
struct RecordBelow {
  std::string first;
  std::string kind;
  uint64_t count = 0;
  RNMAP_REPORT_FIELDS(first, kind, count)
};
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
struct EmptyRecordStays {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
struct RecordSyncFailed {
  std::string record;
  Status status;
  RNMAP_REPORT_FIELDS(record, status)
};
struct RecordWriteFailed {
  std::string entry;
  Status status;
  uint64_t take_back_errno = 0;
  RNMAP_REPORT_FIELDS(entry, status, take_back_errno)
};

// -- Replacement: the renames ------------------------------------------------
struct PlanUnbalanced {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
struct PlanTooDeep {
  std::string entry;
  uint64_t levels = 0;
  RNMAP_REPORT_FIELDS(entry, levels)
};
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
struct RenameLineStays {
  std::string record;
  Status status;
  uint64_t take_back_errno = 0;
  RNMAP_REPORT_FIELDS(record, status, take_back_errno)
};
struct DirRenameLineStays {
  std::string record;
  std::string old_name;
  Status status;
  RNMAP_REPORT_FIELDS(record, old_name, status)
};

// -- Restore into a copy -----------------------------------------------------
struct CopySourceUnseen {
  std::string source;
  Status status;
  RNMAP_REPORT_FIELDS(source, status)
};
struct CopySourceNotTree {
  std::string source;
  RNMAP_REPORT_FIELDS(source)
};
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
struct CopyNotFileDirLink {
  std::string entry;
  RNMAP_REPORT_FIELDS(entry)
};
struct CopyPartLeft {
  std::string file;
  Status status;
  RNMAP_REPORT_FIELDS(file, status)
};
struct CopyBrokeOff {
  std::string dest;
  Status status;
  RNMAP_REPORT_FIELDS(dest, status)
};
struct CopyImageBrokeOff {
  std::string image;
  std::string why;
  Status status;
  RNMAP_REPORT_FIELDS(image, why, status)
};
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
struct FinishNameNotOfPage {
  std::string entry;
  std::string page;
  RNMAP_REPORT_FIELDS(entry, page)
};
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
struct FinishNameAmbiguous {
  std::string entry;
  std::string read_page;
  std::string asked_page;
  RNMAP_REPORT_FIELDS(entry, read_page, asked_page)
};
struct CopyDestMetInSource {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
struct CopyLoopPassed {
  std::string directory;
  RNMAP_REPORT_FIELDS(directory)
};
struct CopyTooDeep {
  std::string directory;
  uint64_t levels = 0;
  RNMAP_REPORT_FIELDS(directory, levels)
};
struct CopyLogNotWritten {
  std::string log;
  Status status;
  RNMAP_REPORT_FIELDS(log, status)
};
struct CopyImageEntryTwice {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
struct CopyImageUnderFile {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
struct CopyImageLinkToNothing {
  std::string name;
  RNMAP_REPORT_FIELDS(name)
};
struct CopyImageEntryUnreadable {
  std::string image;
  std::string name;
  std::string why;
  RNMAP_REPORT_FIELDS(image, name, why)
};

// -- Replacement into a directory or an image --------------------------------
struct ToSourceNotDirectory {
  std::string source;
  RNMAP_REPORT_FIELDS(source)
};
struct ToImageExists {
  std::string image;
  RNMAP_REPORT_FIELDS(image)
};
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
struct ToImageNotWritten {
  std::string image;
  std::string why;
  Status status;
  RNMAP_REPORT_FIELDS(image, why, status)
};
struct ToImageWriterSaid {
  std::string image;
  std::string text;
  std::string severity;
  RNMAP_REPORT_FIELDS(image, text, severity)
};
struct ToImageNotFileOrDir {
  std::string entry;
  std::string kind;
  RNMAP_REPORT_FIELDS(entry, kind)
};
struct ToImageTooDeep {
  std::string directory;
  uint64_t level = 0;
  RNMAP_REPORT_FIELDS(directory, level)
};
struct ToImageNotLevel1 {
  std::string entry;
  std::string name;
  std::string identifier;
  RNMAP_REPORT_FIELDS(entry, name, identifier)
};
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

// -- The target of a run -----------------------------------------------------
struct TargetUnseen {
  std::string target;
  Status status;
  RNMAP_REPORT_FIELDS(target, status)
};
struct TargetIsLink {
  std::string target;
  RNMAP_REPORT_FIELDS(target)
};
struct TargetNotADirectory {
  std::string target;
  RNMAP_REPORT_FIELDS(target)
};
struct TargetIsRoot {
  std::string target;
  RNMAP_REPORT_FIELDS(target)
};

// -- Any run -----------------------------------------------------------------
struct RunStopped {
  std::string what;
  RNMAP_REPORT_FIELDS(what)
};

}  // namespace report

#undef RNMAP_REPORT_FIELDS

template <typename Kind>
constexpr ReportId kReportIdOf = ReportId{};
#define RNMAP_REPORT_ID_OF(Kind) \
  template <>                    \
  constexpr ReportId kReportIdOf<report::Kind> = ReportId::k##Kind;
RNMAP_REPORT_KINDS(RNMAP_REPORT_ID_OF)
#undef RNMAP_REPORT_ID_OF

struct Report {
  ReportId id;
  std::string path;
  std::string other;
  std::string third;
  std::string fourth;
  Status status;
  uint64_t number = 0;

  template <typename Kind>
  bool Is() const {
    return id == kReportIdOf<Kind>;
  }
  // The report as its kind's struct; it must be of that kind.
  template <typename Kind>
  Kind As() const;
};

inline Report PackReport(const report::RecordTwoCandidates& k) {
  Report r{.id = ReportId::kRecordTwoCandidates};
  r.path = k.directory;
  r.other = k.first;
  r.third = k.second;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordTwoCandidates& k) {
  k.directory = r.path;
  k.first = r.other;
  k.second = r.third;
}
inline Report PackReport(const report::RecordLineNoTab& k) {
  Report r{.id = ReportId::kRecordLineNoTab};
  r.path = k.record;
  r.number = static_cast<uint64_t>(k.line);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordLineNoTab& k) {
  k.record = r.path;
  k.line = r.number;
}
inline Report PackReport(const report::RecordTrailingText& k) {
  Report r{.id = ReportId::kRecordTrailingText};
  r.path = k.record;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordTrailingText& k) {
  k.record = r.path;
}
inline Report PackReport(const report::RecordEmptyLines& k) {
  Report r{.id = ReportId::kRecordEmptyLines};
  r.path = k.record;
  r.number = static_cast<uint64_t>(k.count);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordEmptyLines& k) {
  k.record = r.path;
  k.count = r.number;
}
inline Report PackReport(const report::ReplacementRunningTop& k) {
  Report r{.id = ReportId::kReplacementRunningTop};
  r.path = k.directory;
  return r;
}
inline void UnpackReport(const Report& r, report::ReplacementRunningTop& k) {
  k.directory = r.path;
}
inline Report PackReport(const report::RecordHeldByReplacement& k) {
  Report r{.id = ReportId::kRecordHeldByReplacement};
  r.path = k.record;
  r.other = k.held_at;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordHeldByReplacement& k) {
  k.record = r.path;
  k.held_at = r.other;
}
inline Report PackReport(const report::RecordNotRegular& k) {
  Report r{.id = ReportId::kRecordNotRegular};
  r.path = k.record;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordNotRegular& k) {
  k.record = r.path;
}
inline Report PackReport(const report::RecordIsLink& k) {
  Report r{.id = ReportId::kRecordIsLink};
  r.path = k.record;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordIsLink& k) {
  k.record = r.path;
}
inline Report PackReport(const report::RecordIsDirectory& k) {
  Report r{.id = ReportId::kRecordIsDirectory};
  r.path = k.record;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordIsDirectory& k) {
  k.record = r.path;
}
inline Report PackReport(const report::RecordTooLarge& k) {
  Report r{.id = ReportId::kRecordTooLarge};
  r.path = k.record;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordTooLarge& k) {
  k.record = r.path;
}
inline Report PackReport(const report::UnseenRecordedAtTop& k) {
  Report r{.id = ReportId::kUnseenRecordedAtTop};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::UnseenRecordedAtTop& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::RecordNotRead& k) {
  Report r{.id = ReportId::kRecordNotRead};
  r.path = k.record;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordNotRead& k) {
  k.record = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::RecordKept& k) {
  Report r{.id = ReportId::kRecordKept};
  r.path = k.record;
  r.number = static_cast<uint64_t>(k.lines_left);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordKept& k) {
  k.record = r.path;
  k.lines_left = r.number;
}
inline Report PackReport(const report::RecordDeleteNoWrite& k) {
  Report r{.id = ReportId::kRecordDeleteNoWrite};
  r.path = k.record;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordDeleteNoWrite& k) {
  k.record = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::RecordDeleteChanged& k) {
  Report r{.id = ReportId::kRecordDeleteChanged};
  r.path = k.record;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordDeleteChanged& k) {
  k.record = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::RecordDeleteHeld& k) {
  Report r{.id = ReportId::kRecordDeleteHeld};
  r.path = k.record;
  r.other = k.held_at;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordDeleteHeld& k) {
  k.record = r.path;
  k.held_at = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::RecordDeleteFailed& k) {
  Report r{.id = ReportId::kRecordDeleteFailed};
  r.path = k.record;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordDeleteFailed& k) {
  k.record = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::LineNamesRecord& k) {
  Report r{.id = ReportId::kLineNamesRecord};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineNamesRecord& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineEmptyName& k) {
  Report r{.id = ReportId::kLineEmptyName};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineEmptyName& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineNulByte& k) {
  Report r{.id = ReportId::kLineNulByte};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineNulByte& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineAbsoluteName& k) {
  Report r{.id = ReportId::kLineAbsoluteName};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineAbsoluteName& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineEmptyComponent& k) {
  Report r{.id = ReportId::kLineEmptyComponent};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineEmptyComponent& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineDotComponent& k) {
  Report r{.id = ReportId::kLineDotComponent};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineDotComponent& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineDotDotComponent& k) {
  Report r{.id = ReportId::kLineDotDotComponent};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineDotDotComponent& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineTwoDirectories& k) {
  Report r{.id = ReportId::kLineTwoDirectories};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineTwoDirectories& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::LineMovesEntry& k) {
  Report r{.id = ReportId::kLineMovesEntry};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.new_name;
  return r;
}
inline void UnpackReport(const Report& r, report::LineMovesEntry& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.new_name = r.third;
}
inline Report PackReport(const report::CannotList& k) {
  Report r{.id = ReportId::kCannotList};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CannotList& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::EntryAmbiguous& k) {
  Report r{.id = ReportId::kEntryAmbiguous};
  r.path = k.entry;
  r.other = k.first;
  r.third = k.second;
  return r;
}
inline void UnpackReport(const Report& r, report::EntryAmbiguous& k) {
  k.entry = r.path;
  k.first = r.other;
  k.second = r.third;
}
inline Report PackReport(const report::RecordDirMissing& k) {
  Report r{.id = ReportId::kRecordDirMissing};
  r.path = k.directory;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordDirMissing& k) {
  k.directory = r.path;
}
inline Report PackReport(const report::RecordDirAmbiguous& k) {
  Report r{.id = ReportId::kRecordDirAmbiguous};
  r.path = k.directory;
  r.other = k.first;
  r.third = k.second;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordDirAmbiguous& k) {
  k.directory = r.path;
  k.first = r.other;
  k.second = r.third;
}
inline Report PackReport(const report::OldNameTaken& k) {
  Report r{.id = ReportId::kOldNameTaken};
  r.path = k.from;
  r.other = k.to;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::OldNameTaken& k) {
  k.from = r.path;
  k.to = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::RenameNoWrite& k) {
  Report r{.id = ReportId::kRenameNoWrite};
  r.path = k.from;
  r.other = k.to;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RenameNoWrite& k) {
  k.from = r.path;
  k.to = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::RenameBackFailed& k) {
  Report r{.id = ReportId::kRenameBackFailed};
  r.path = k.from;
  r.other = k.to;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RenameBackFailed& k) {
  k.from = r.path;
  k.to = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::NeitherName& k) {
  Report r{.id = ReportId::kNeitherName};
  r.path = k.entry;
  r.other = k.old_name;
  return r;
}
inline void UnpackReport(const Report& r, report::NeitherName& k) {
  k.entry = r.path;
  k.old_name = r.other;
}
inline Report PackReport(const report::OldNameNotConverted& k) {
  Report r{.id = ReportId::kOldNameNotConverted};
  r.path = k.record;
  r.other = k.old_name;
  r.third = k.page;
  return r;
}
inline void UnpackReport(const Report& r, report::OldNameNotConverted& k) {
  k.record = r.path;
  k.old_name = r.other;
  k.page = r.third;
}
inline Report PackReport(const report::ModeNotSetBack& k) {
  Report r{.id = ReportId::kModeNotSetBack};
  r.path = k.directory;
  r.status = k.status;
  r.number = static_cast<uint64_t>(k.mode);
  return r;
}
inline void UnpackReport(const Report& r, report::ModeNotSetBack& k) {
  k.directory = r.path;
  k.status = r.status;
  k.mode = r.number;
}
inline Report PackReport(const report::JournalModeNotSetBack& k) {
  Report r{.id = ReportId::kJournalModeNotSetBack};
  r.path = k.directory;
  r.status = k.status;
  r.number = static_cast<uint64_t>(k.mode);
  return r;
}
inline void UnpackReport(const Report& r, report::JournalModeNotSetBack& k) {
  k.directory = r.path;
  k.status = r.status;
  k.mode = r.number;
}
inline Report PackReport(const report::JournalFailed& k) {
  Report r{.id = ReportId::kJournalFailed};
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::JournalFailed& k) {
  k.status = r.status;
}
inline Report PackReport(const report::UnlistedHarmless& k) {
  Report r{.id = ReportId::kUnlistedHarmless};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::UnlistedHarmless& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::UnlistedPassedOver& k) {
  Report r{.id = ReportId::kUnlistedPassedOver};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::UnlistedPassedOver& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::TooDeepNoRecord& k) {
  Report r{.id = ReportId::kTooDeepNoRecord};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.levels);
  return r;
}
inline void UnpackReport(const Report& r, report::TooDeepNoRecord& k) {
  k.directory = r.path;
  k.levels = r.number;
}
inline Report PackReport(const report::TooDeepNotRestored& k) {
  Report r{.id = ReportId::kTooDeepNotRestored};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.levels);
  return r;
}
inline void UnpackReport(const Report& r, report::TooDeepNotRestored& k) {
  k.directory = r.path;
  k.levels = r.number;
}
inline Report PackReport(const report::ListingBrokeOff& k) {
  Report r{.id = ReportId::kListingBrokeOff};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ListingBrokeOff& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::NoRecord& k) {
  Report r{.id = ReportId::kNoRecord};
  r.path = k.directory;
  return r;
}
inline void UnpackReport(const Report& r, report::NoRecord& k) {
  k.directory = r.path;
}
inline Report PackReport(const report::RecordsBelow& k) {
  Report r{.id = ReportId::kRecordsBelow};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.count);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordsBelow& k) {
  k.directory = r.path;
  k.count = r.number;
}
inline Report PackReport(const report::ConvertedNameTaken& k) {
  Report r{.id = ReportId::kConvertedNameTaken};
  r.path = k.from;
  r.other = k.to;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ConvertedNameTaken& k) {
  k.from = r.path;
  k.to = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::JournalNotOwn& k) {
  Report r{.id = ReportId::kJournalNotOwn};
  r.path = k.journal;
  return r;
}
inline void UnpackReport(const Report& r, report::JournalNotOwn& k) {
  k.journal = r.path;
}
inline Report PackReport(const report::SearchStopped& k) {
  Report r{.id = ReportId::kSearchStopped};
  r.path = k.directory;
  r.other = k.what;
  return r;
}
inline void UnpackReport(const Report& r, report::SearchStopped& k) {
  k.directory = r.path;
  k.what = r.other;
}
inline Report PackReport(const report::ScanCannotList& k) {
  Report r{.id = ReportId::kScanCannotList};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ScanCannotList& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::ScanListingBrokeOff& k) {
  Report r{.id = ReportId::kScanListingBrokeOff};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ScanListingBrokeOff& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::ScanTooDeep& k) {
  Report r{.id = ReportId::kScanTooDeep};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.level);
  return r;
}
inline void UnpackReport(const Report& r, report::ScanTooDeep& k) {
  k.directory = r.path;
  k.level = r.number;
}
inline Report PackReport(const report::NameClashReplaced& k) {
  Report r{.id = ReportId::kNameClashReplaced};
  r.path = k.entry;
  r.number = static_cast<uint64_t>(k.with);
  return r;
}
inline void UnpackReport(const Report& r, report::NameClashReplaced& k) {
  k.entry = r.path;
  k.with = static_cast<ClashWith>(r.number);
}
inline Report PackReport(const report::NameClashNotEntered& k) {
  Report r{.id = ReportId::kNameClashNotEntered};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.with);
  return r;
}
inline void UnpackReport(const Report& r, report::NameClashNotEntered& k) {
  k.directory = r.path;
  k.with = static_cast<ClashWith>(r.number);
}
inline Report PackReport(const report::IsoDirDot& k) {
  Report r{.id = ReportId::kIsoDirDot};
  r.path = k.directory;
  r.other = k.kept_name;
  return r;
}
inline void UnpackReport(const Report& r, report::IsoDirDot& k) {
  k.directory = r.path;
  k.kept_name = r.other;
}
inline Report PackReport(const report::IsoTooDeep& k) {
  Report r{.id = ReportId::kIsoTooDeep};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.level);
  return r;
}
inline void UnpackReport(const Report& r, report::IsoTooDeep& k) {
  k.directory = r.path;
  k.level = r.number;
}
inline Report PackReport(const report::NameUnrecordable& k) {
  Report r{.id = ReportId::kNameUnrecordable};
  r.path = k.entry;
  return r;
}
inline void UnpackReport(const Report& r, report::NameUnrecordable& k) {
  k.entry = r.path;
}
inline Report PackReport(const report::BelowUnrecordable& k) {
  Report r{.id = ReportId::kBelowUnrecordable};
  r.path = k.entry;
  return r;
}
inline void UnpackReport(const Report& r, report::BelowUnrecordable& k) {
  k.entry = r.path;
}
inline Report PackReport(const report::NoNumberLeft& k) {
  Report r{.id = ReportId::kNoNumberLeft};
  r.path = k.entry;
  return r;
}
inline void UnpackReport(const Report& r, report::NoNumberLeft& k) {
  k.entry = r.path;
}
inline Report PackReport(const report::NameFitsNoPage& k) {
  Report r{.id = ReportId::kNameFitsNoPage};
  r.path = k.entry;
  r.other = k.page;
  return r;
}
inline void UnpackReport(const Report& r, report::NameFitsNoPage& k) {
  k.entry = r.path;
  k.page = r.other;
}
inline Report PackReport(const report::NoPageFitsAllNames& k) {
  Report r{.id = ReportId::kNoPageFitsAllNames};
  r.other = k.page;
  r.number = static_cast<uint64_t>(k.count);
  return r;
}
inline void UnpackReport(const Report& r, report::NoPageFitsAllNames& k) {
  k.page = r.other;
  k.count = r.number;
}
inline Report PackReport(const report::RecordPlaceUnseen& k) {
  Report r{.id = ReportId::kRecordPlaceUnseen};
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordPlaceUnseen& k) {
  k.status = r.status;
}
inline Report PackReport(const report::RecordPlaceTaken& k) {
  Report r{.id = ReportId::kRecordPlaceTaken};
  r.path = k.place;
  r.other = k.kind;
  r.number = static_cast<uint64_t>(k.links);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordPlaceTaken& k) {
  k.place = r.path;
  k.kind = r.other;
  k.links = r.number;
}
inline Report PackReport(const report::RecordAppeared& k) {
  Report r{.id = ReportId::kRecordAppeared};
  r.path = k.place;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordAppeared& k) {
  k.place = r.path;
}
inline Report PackReport(const report::RecordBelow& k) {
  Report r{.id = ReportId::kRecordBelow};
  r.path = k.first;
  r.other = k.kind;
  r.number = static_cast<uint64_t>(k.count);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordBelow& k) {
  k.first = r.path;
  k.kind = r.other;
  k.count = r.number;
}
inline Report PackReport(const report::RecordNotCreated& k) {
  Report r{.id = ReportId::kRecordNotCreated};
  r.path = k.directory;
  r.status = k.status;
  r.number = static_cast<uint64_t>(k.at_target);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordNotCreated& k) {
  k.directory = r.path;
  k.status = r.status;
  k.at_target = static_cast<bool>(r.number);
}
inline Report PackReport(const report::RecordCloseFailed& k) {
  Report r{.id = ReportId::kRecordCloseFailed};
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordCloseFailed& k) {
  k.status = r.status;
}
inline Report PackReport(const report::EmptyRecordStays& k) {
  Report r{.id = ReportId::kEmptyRecordStays};
  r.path = k.record;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::EmptyRecordStays& k) {
  k.record = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::RecordSyncFailed& k) {
  Report r{.id = ReportId::kRecordSyncFailed};
  r.path = k.record;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RecordSyncFailed& k) {
  k.record = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::RecordWriteFailed& k) {
  Report r{.id = ReportId::kRecordWriteFailed};
  r.path = k.entry;
  r.status = k.status;
  r.number = static_cast<uint64_t>(k.take_back_errno);
  return r;
}
inline void UnpackReport(const Report& r, report::RecordWriteFailed& k) {
  k.entry = r.path;
  k.status = r.status;
  k.take_back_errno = r.number;
}
inline Report PackReport(const report::PlanUnbalanced& k) {
  Report r{.id = ReportId::kPlanUnbalanced};
  r.path = k.entry;
  return r;
}
inline void UnpackReport(const Report& r, report::PlanUnbalanced& k) {
  k.entry = r.path;
}
inline Report PackReport(const report::PlanTooDeep& k) {
  Report r{.id = ReportId::kPlanTooDeep};
  r.path = k.entry;
  r.number = static_cast<uint64_t>(k.levels);
  return r;
}
inline void UnpackReport(const Report& r, report::PlanTooDeep& k) {
  k.entry = r.path;
  k.levels = r.number;
}
inline Report PackReport(const report::DirChanged& k) {
  Report r{.id = ReportId::kDirChanged};
  r.path = k.entry;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::DirChanged& k) {
  k.entry = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::NewNameTaken& k) {
  Report r{.id = ReportId::kNewNameTaken};
  r.path = k.from;
  r.other = k.to;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::NewNameTaken& k) {
  k.from = r.path;
  k.to = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::RenameFailed& k) {
  Report r{.id = ReportId::kRenameFailed};
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::RenameFailed& k) {
  k.status = r.status;
}
inline Report PackReport(const report::RenameLineStays& k) {
  Report r{.id = ReportId::kRenameLineStays};
  r.third = k.record;
  r.status = k.status;
  r.number = static_cast<uint64_t>(k.take_back_errno);
  return r;
}
inline void UnpackReport(const Report& r, report::RenameLineStays& k) {
  k.record = r.third;
  k.status = r.status;
  k.take_back_errno = r.number;
}
inline Report PackReport(const report::DirRenameLineStays& k) {
  Report r{.id = ReportId::kDirRenameLineStays};
  r.third = k.record;
  r.fourth = k.old_name;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::DirRenameLineStays& k) {
  k.record = r.third;
  k.old_name = r.fourth;
  k.status = r.status;
}
inline Report PackReport(const report::CopySourceUnseen& k) {
  Report r{.id = ReportId::kCopySourceUnseen};
  r.path = k.source;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopySourceUnseen& k) {
  k.source = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopySourceNotTree& k) {
  Report r{.id = ReportId::kCopySourceNotTree};
  r.path = k.source;
  return r;
}
inline void UnpackReport(const Report& r, report::CopySourceNotTree& k) {
  k.source = r.path;
}
inline Report PackReport(const report::CopyImageUnreadable& k) {
  Report r{.id = ReportId::kCopyImageUnreadable};
  r.path = k.image;
  r.other = k.why;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageUnreadable& k) {
  k.image = r.path;
  k.why = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::CopyDestUnseen& k) {
  Report r{.id = ReportId::kCopyDestUnseen};
  r.path = k.dest;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDestUnseen& k) {
  k.dest = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyDestNotDirectory& k) {
  Report r{.id = ReportId::kCopyDestNotDirectory};
  r.path = k.dest;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDestNotDirectory& k) {
  k.dest = r.path;
}
inline Report PackReport(const report::CopyDestNotEmpty& k) {
  Report r{.id = ReportId::kCopyDestNotEmpty};
  r.path = k.dest;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDestNotEmpty& k) {
  k.dest = r.path;
}
inline Report PackReport(const report::CopyDestWithinSource& k) {
  Report r{.id = ReportId::kCopyDestWithinSource};
  r.path = k.dest;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDestWithinSource& k) {
  k.dest = r.path;
}
inline Report PackReport(const report::CopyDestNotMade& k) {
  Report r{.id = ReportId::kCopyDestNotMade};
  r.path = k.dest;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDestNotMade& k) {
  k.dest = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyImageNameRefused& k) {
  Report r{.id = ReportId::kCopyImageNameRefused};
  r.path = k.name;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageNameRefused& k) {
  k.name = r.path;
}
inline Report PackReport(const report::CopyListingBrokeOff& k) {
  Report r{.id = ReportId::kCopyListingBrokeOff};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyListingBrokeOff& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyCannotList& k) {
  Report r{.id = ReportId::kCopyCannotList};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyCannotList& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopySourceEntryUnseen& k) {
  Report r{.id = ReportId::kCopySourceEntryUnseen};
  r.path = k.entry;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopySourceEntryUnseen& k) {
  k.entry = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyEntryNotCopied& k) {
  Report r{.id = ReportId::kCopyEntryNotCopied};
  r.path = k.entry;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyEntryNotCopied& k) {
  k.entry = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyDirNotMade& k) {
  Report r{.id = ReportId::kCopyDirNotMade};
  r.path = k.entry;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDirNotMade& k) {
  k.entry = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyNotFileDirLink& k) {
  Report r{.id = ReportId::kCopyNotFileDirLink};
  r.path = k.entry;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyNotFileDirLink& k) {
  k.entry = r.path;
}
inline Report PackReport(const report::CopyPartLeft& k) {
  Report r{.id = ReportId::kCopyPartLeft};
  r.path = k.file;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyPartLeft& k) {
  k.file = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyBrokeOff& k) {
  Report r{.id = ReportId::kCopyBrokeOff};
  r.path = k.dest;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyBrokeOff& k) {
  k.dest = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyImageBrokeOff& k) {
  Report r{.id = ReportId::kCopyImageBrokeOff};
  r.path = k.image;
  r.other = k.why;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageBrokeOff& k) {
  k.image = r.path;
  k.why = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::FinishCannotList& k) {
  Report r{.id = ReportId::kFinishCannotList};
  r.path = k.directory;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::FinishCannotList& k) {
  k.directory = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::FinishTimeNotSet& k) {
  Report r{.id = ReportId::kFinishTimeNotSet};
  r.path = k.entry;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::FinishTimeNotSet& k) {
  k.entry = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::FinishNameNotOfPage& k) {
  Report r{.id = ReportId::kFinishNameNotOfPage};
  r.path = k.entry;
  r.other = k.page;
  return r;
}
inline void UnpackReport(const Report& r, report::FinishNameNotOfPage& k) {
  k.entry = r.path;
  k.page = r.other;
}
inline Report PackReport(const report::FinishConvertedNameTaken& k) {
  Report r{.id = ReportId::kFinishConvertedNameTaken};
  r.path = k.entry;
  r.other = k.converted;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::FinishConvertedNameTaken& k) {
  k.entry = r.path;
  k.converted = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::FinishRenameFailed& k) {
  Report r{.id = ReportId::kFinishRenameFailed};
  r.path = k.entry;
  r.other = k.converted;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::FinishRenameFailed& k) {
  k.entry = r.path;
  k.converted = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::FinishNameAmbiguous& k) {
  Report r{.id = ReportId::kFinishNameAmbiguous};
  r.path = k.entry;
  r.other = k.read_page;
  r.third = k.asked_page;
  return r;
}
inline void UnpackReport(const Report& r, report::FinishNameAmbiguous& k) {
  k.entry = r.path;
  k.read_page = r.other;
  k.asked_page = r.third;
}
inline Report PackReport(const report::CopyDestMetInSource& k) {
  Report r{.id = ReportId::kCopyDestMetInSource};
  r.path = k.directory;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyDestMetInSource& k) {
  k.directory = r.path;
}
inline Report PackReport(const report::CopyLoopPassed& k) {
  Report r{.id = ReportId::kCopyLoopPassed};
  r.path = k.directory;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyLoopPassed& k) {
  k.directory = r.path;
}
inline Report PackReport(const report::CopyTooDeep& k) {
  Report r{.id = ReportId::kCopyTooDeep};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.levels);
  return r;
}
inline void UnpackReport(const Report& r, report::CopyTooDeep& k) {
  k.directory = r.path;
  k.levels = r.number;
}
inline Report PackReport(const report::CopyLogNotWritten& k) {
  Report r{.id = ReportId::kCopyLogNotWritten};
  r.path = k.log;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyLogNotWritten& k) {
  k.log = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::CopyImageEntryTwice& k) {
  Report r{.id = ReportId::kCopyImageEntryTwice};
  r.path = k.name;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageEntryTwice& k) {
  k.name = r.path;
}
inline Report PackReport(const report::CopyImageUnderFile& k) {
  Report r{.id = ReportId::kCopyImageUnderFile};
  r.path = k.name;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageUnderFile& k) {
  k.name = r.path;
}
inline Report PackReport(const report::CopyImageLinkToNothing& k) {
  Report r{.id = ReportId::kCopyImageLinkToNothing};
  r.path = k.name;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageLinkToNothing& k) {
  k.name = r.path;
}
inline Report PackReport(const report::CopyImageEntryUnreadable& k) {
  Report r{.id = ReportId::kCopyImageEntryUnreadable};
  r.path = k.image;
  r.other = k.name;
  r.third = k.why;
  return r;
}
inline void UnpackReport(const Report& r, report::CopyImageEntryUnreadable& k) {
  k.image = r.path;
  k.name = r.other;
  k.why = r.third;
}
inline Report PackReport(const report::ToSourceNotDirectory& k) {
  Report r{.id = ReportId::kToSourceNotDirectory};
  r.path = k.source;
  return r;
}
inline void UnpackReport(const Report& r, report::ToSourceNotDirectory& k) {
  k.source = r.path;
}
inline Report PackReport(const report::ToImageExists& k) {
  Report r{.id = ReportId::kToImageExists};
  r.path = k.image;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageExists& k) {
  k.image = r.path;
}
inline Report PackReport(const report::ToImageNeedsIsoRule& k) {
  Report r{.id = ReportId::kToImageNeedsIsoRule};
  r.path = k.image;
  r.other = k.rule;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageNeedsIsoRule& k) {
  k.image = r.path;
  k.rule = r.other;
}
inline Report PackReport(const report::ToVolumeInvalid& k) {
  Report r{.id = ReportId::kToVolumeInvalid};
  r.path = k.image;
  r.other = k.volume;
  return r;
}
inline void UnpackReport(const Report& r, report::ToVolumeInvalid& k) {
  k.image = r.path;
  k.volume = r.other;
}
inline Report PackReport(const report::ToCopyStopped& k) {
  Report r{.id = ReportId::kToCopyStopped};
  r.path = k.dest;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ToCopyStopped& k) {
  k.dest = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::ToRecordNotWritten& k) {
  Report r{.id = ReportId::kToRecordNotWritten};
  r.path = k.record;
  r.other = k.why;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ToRecordNotWritten& k) {
  k.record = r.path;
  k.why = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::ToImageNotWritten& k) {
  Report r{.id = ReportId::kToImageNotWritten};
  r.path = k.image;
  r.other = k.why;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageNotWritten& k) {
  k.image = r.path;
  k.why = r.other;
  k.status = r.status;
}
inline Report PackReport(const report::ToImageWriterSaid& k) {
  Report r{.id = ReportId::kToImageWriterSaid};
  r.path = k.image;
  r.other = k.text;
  r.third = k.severity;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageWriterSaid& k) {
  k.image = r.path;
  k.text = r.other;
  k.severity = r.third;
}
inline Report PackReport(const report::ToImageNotFileOrDir& k) {
  Report r{.id = ReportId::kToImageNotFileOrDir};
  r.path = k.entry;
  r.other = k.kind;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageNotFileOrDir& k) {
  k.entry = r.path;
  k.kind = r.other;
}
inline Report PackReport(const report::ToImageTooDeep& k) {
  Report r{.id = ReportId::kToImageTooDeep};
  r.path = k.directory;
  r.number = static_cast<uint64_t>(k.level);
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageTooDeep& k) {
  k.directory = r.path;
  k.level = r.number;
}
inline Report PackReport(const report::ToImageNotLevel1& k) {
  Report r{.id = ReportId::kToImageNotLevel1};
  r.path = k.entry;
  r.other = k.name;
  r.third = k.identifier;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageNotLevel1& k) {
  k.entry = r.path;
  k.name = r.other;
  k.identifier = r.third;
}
inline Report PackReport(const report::ToImageNameTwice& k) {
  Report r{.id = ReportId::kToImageNameTwice};
  r.path = k.entry;
  r.other = k.name;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageNameTwice& k) {
  k.entry = r.path;
  k.name = r.other;
}
inline Report PackReport(const report::ToImageNotAdded& k) {
  Report r{.id = ReportId::kToImageNotAdded};
  r.path = k.entry;
  r.other = k.name;
  r.third = k.why;
  return r;
}
inline void UnpackReport(const Report& r, report::ToImageNotAdded& k) {
  k.entry = r.path;
  k.name = r.other;
  k.why = r.third;
}
inline Report PackReport(const report::TargetUnseen& k) {
  Report r{.id = ReportId::kTargetUnseen};
  r.path = k.target;
  r.status = k.status;
  return r;
}
inline void UnpackReport(const Report& r, report::TargetUnseen& k) {
  k.target = r.path;
  k.status = r.status;
}
inline Report PackReport(const report::TargetIsLink& k) {
  Report r{.id = ReportId::kTargetIsLink};
  r.path = k.target;
  return r;
}
inline void UnpackReport(const Report& r, report::TargetIsLink& k) {
  k.target = r.path;
}
inline Report PackReport(const report::TargetNotADirectory& k) {
  Report r{.id = ReportId::kTargetNotADirectory};
  r.path = k.target;
  return r;
}
inline void UnpackReport(const Report& r, report::TargetNotADirectory& k) {
  k.target = r.path;
}
inline Report PackReport(const report::TargetIsRoot& k) {
  Report r{.id = ReportId::kTargetIsRoot};
  r.path = k.target;
  return r;
}
inline void UnpackReport(const Report& r, report::TargetIsRoot& k) {
  k.target = r.path;
}
inline Report PackReport(const report::RunStopped& k) {
  Report r{.id = ReportId::kRunStopped};
  r.other = k.what;
  return r;
}
inline void UnpackReport(const Report& r, report::RunStopped& k) {
  k.what = r.other;
}

#define RNMAP_REPORT_MAKE(Kind) \
  inline report::Kind::operator Report() const { return PackReport(*this); }
RNMAP_REPORT_KINDS(RNMAP_REPORT_MAKE)
#undef RNMAP_REPORT_MAKE

template <typename Kind>
Kind Report::As() const {
  Kind k{};
  UnpackReport(*this, k);
  return k;
}

// Calls `f` with the report as its kind's struct: a front end's table of
// wordings is an overload of `f` for every kind, and one missing is an
// error at compile time.
template <typename F>
decltype(auto) Visit(const Report& r, F&& f) {
  switch (r.id) {
#define RNMAP_REPORT_CASE(Kind) \
  case ReportId::k##Kind:       \
    return std::forward<F>(f)(r.As<report::Kind>());
    RNMAP_REPORT_KINDS(RNMAP_REPORT_CASE)
#undef RNMAP_REPORT_CASE
  }
  std::abort();  // an id outside the list: the report was never made
}

// The place a report is about: its kind's first field when that is a name
// (the entry, directory, record or image it speaks of); empty for the few
// kinds that name no place.
inline std::string ReportPlace(const Report& r) {
  return Visit(r, [](const auto& kind) -> std::string {
    const auto& first = std::get<0>(kind.Fields());
    if constexpr (std::is_same_v<std::decay_t<decltype(first)>, std::string>) {
      return first;
    } else {
      return {};
    }
  });
}

}  // namespace rnmap
