/*
 * Puts the outcome of a run into English sentences, starting from an errno, a failed Status or a
 * Report. ReportText hands the report to Visit, which calls the ReportWords overload for its kind;
 * that overload joins fixed words with the report's fields and, where a call failed, with the
 * reason StatusText or ErrnoText gives. File names pass through the caller's ShowName on the way,
 * if there is one. Nothing here touches the file system or keeps state between calls, so a text is
 * only as right as the fields it is given.
 */
#include "cli/report_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rnmap::cli {

// The result has no full stop and no line end, because callers put it in the middle of longer
// sentences, in parentheses or before a further clause.
std::string ErrnoText(int code) {
  switch (code) {
    case ENOENT:
      return "No such file or directory";
    case EEXIST:
      return "File exists";
    case EACCES:
      return "Permission denied";
    case EPERM:
      return "Operation not permitted";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    // Opening a path with links not followed fails with ELOOP on the link itself, so the words
    // speak of a link on the way and not, as the C library does, of too many levels of links.
    case ELOOP:
      return "a symbolic link on the way (links are not followed)";
    case EXDEV:
      // A rename to another file system, or a path a Beneath call refused
      // for leaving the tree: both are this errno.
      return "Invalid cross-device link (or a path leaving the tree)";
    case ENOSPC:
      return "No space left on device";
    case EROFS:
      return "Read-only file system";
    case EBUSY:
      return "Device or resource busy";
    // A lock asked for without waiting fails with this errno when someone else holds it, hence the
    // wording. On Linux EAGAIN is the same number, so a separate case for it would not compile.
    case EWOULDBLOCK:
      return "held by another run";
    case ENAMETOOLONG:
      return "File name too long";
    case EIO:
      return "Input/output error";
    case EINVAL:
      return "Invalid argument";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    default: {
      // Named, not described: the C library's descriptions follow the
      // locale, and this text is English.
      const char* name = strerrorname_np(code);
      // strerrorname_np is a GNU extension and returns null for a number it does not know, and a
      // std::string must not be built from null. On Linux EFBIG gives "EFBIG (error 27)"; an
      // unknown 9999 gives just "(error 9999)".
      return (name ? std::string(name) + " " : std::string()) + "(error " + std::to_string(code) +
             ")";
    }
  }
}

// Words a failed call as OP 'PATH' -> 'PATH2': REASON, leaving out a path that is empty. With op
// "rename", paths a and b and EEXIST, and no `show`, it gives "rename 'a' -> 'b': File exists". It
// does not ask whether the status is a failure, so call it only for one that is.
std::string StatusText(const Status& st, const ShowName& show) {
  // `show` may be empty; the bytes then go out unchanged. ReportWords::Q makes the same choice,
  // and the two must agree, or one message could show a name in two forms.
  auto q = [&show](const std::string& bytes) { return show ? show(bytes) : bytes; };
  std::string s = st.op();
  if (!st.path().empty()) s += " '" + q(st.path()) + "'";
  if (!st.path2().empty()) s += " -> '" + q(st.path2()) + "'";
  return s + ": " + ErrnoText(st.code());
}

namespace {

constexpr const char* kMoveAway = "move it away";

// What an object found at a record's place is (a FileStatus kind, with its
// count of hard links), and what the user can do about it.
std::string InTheWay(const std::string& kind, uint64_t links) {
  // Only the first letter of the kind counts. An empty kind becomes '?', which no case matches, so
  // it ends in the default text together with letters not listed here.
  switch (kind.empty() ? '?' : kind[0]) {
    case 'f':
      // With a second hard link the advice to restore and delete the record is withheld and only
      // moving it away is offered. A count of 2 takes this branch; 1, or 0, goes on to the text
      // for a plain file.
      if (links > 1) {
        return "a file with " + std::to_string(links) +
               " hard links (another name of it may lie outside the tree); " + kMoveAway;
      }
      return "a file (the record of an earlier replacement, or someone else's); if it is the "
             "record of an earlier replacement, restore that with 'rnmap restore --delete-info', "
             "otherwise move it away";
    case 'd':
      return std::string("a directory; ") + kMoveAway;
    case 'l':
      return std::string("a symbolic link; ") + kMoveAway;
    case 'p':
      return std::string("a fifo (named pipe); ") + kMoveAway;
    case 'c':
      return std::string("a character device; ") + kMoveAway;
    case 'b':
      return std::string("a block device; ") + kMoveAway;
    case 's':
      return std::string("a socket; ") + kMoveAway;
    default:
      return std::string("an object of unknown kind; ") + kMoveAway;
  }
}

// Each text starts with its verb, because the callers put the quoted name before it and the
// consequence after it: "'a' differs from an earlier name only in letter case: replaced".
std::string ClashText(ClashWith with) {
  switch (with) {
    case kClashRecordName:
      return "is an object with the name of a record";
    case kClashRecordNameDir:
      return "is a directory with the name of a record";
    case kClashRecordNameCase:
      return "differs from the name of a record only in letter case";
    // Takes in whatever value is not listed above, so a new ClashWith value compiles without its
    // own words and is reported as a clash with an earlier name. Give it a case here when adding
    // one.
    default:
      return "differs from an earlier name only in letter case";
  }
}

// A count and its noun, "1 record" or "3 records".
std::string Counted(uint64_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so 0 gives "0 records below". Both forms are passed in
  // because the noun may stand inside a phrase, as in "record below" and "records below", where an
  // added s would be wrong.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A mode as the user gives it to chmod.
std::string Octal(uint64_t mode) {
  char text[16];
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky: 040755 prints as "0755", 01777 as "1777". At most four digits are left, so 16 bytes
  // are ample. The cast makes the argument fit %llo whatever type uint64_t is on the platform.
  std::snprintf(text, sizeof text, "%04llo", static_cast<unsigned long long>(mode & 07777));
  return text;
}

// Why a record line is refused as outside input, for each kind that says so.
template <typename Kind>
constexpr const char* kLineRefused = nullptr;
// Each specialization gives the end of a sentence that the constrained template in ReportWords
// begins. A new kind of refused line with the same fields needs only a specialization here and no
// overload. It has to stand before the class, since a specialization must be declared before its
// first use.
template <>
constexpr const char* kLineRefused<report::LineEmptyName> = "an empty name";
template <>
constexpr const char* kLineRefused<report::LineNulByte> = "a NUL byte in a name";
template <>
constexpr const char* kLineRefused<report::LineAbsoluteName> = "an absolute name";
template <>
constexpr const char* kLineRefused<report::LineEmptyComponent> = "an empty path component";
template <>
constexpr const char* kLineRefused<report::LineDotComponent> = "a '.' path component";
template <>
constexpr const char* kLineRefused<report::LineDotDotComponent> = "a '..' path component";
template <>
constexpr const char* kLineRefused<report::LineTwoDirectories> =
    "the old and the new name lie in different directories";
template <>
constexpr const char* kLineRefused<report::LineMovesEntry> =
    "the old name would move the entry into another directory";

// The wording of every kind of report: one overload a kind, so that a kind
// added without its words does not compile. Names go through `show`; the
// words around them are plain English.
class ReportWords {
 public:
  // Keeps a reference to the caller's ShowName, not a copy, so the object must not outlive it.
  // ReportText uses it only as a temporary within one expression.
  explicit ReportWords(const ShowName& show) : show_(show) {}

  // -- Restore: the records --------------------------------------------------
  std::string operator()(const report::RecordTwoCandidates& r) const {
    // The overloads for restore start with the name the message is about and then a colon, so that
    // the messages for one record or directory read alike.
    return Q(r.directory) + ": two files could be the info file, '" + Q(r.first) + "' and '" +
           Q(r.second) + "'; nothing restored here";
  }
  std::string operator()(const report::RecordLineNoTab& r) const {
    return Q(r.record) + ": line " + std::to_string(r.line) + " has no TAB; passed over";
  }
  std::string operator()(const report::RecordTrailingText& r) const {
    return Q(r.record) + ": text after the last line end (no CR or LF); passed over";
  }
  std::string operator()(const report::RecordEmptyLines& r) const {
    return Q(r.record) + ": " + Counted(r.count, "empty line", "empty lines") + " passed over";
  }
  std::string operator()(const report::ReplacementRunningTop& r) const {
    return "a replacement is running on " + Q(r.directory) +
           "; nothing restored, run the restore when it has ended";
  }
  std::string operator()(const report::RecordHeldByReplacement& r) const {
    return Q(r.record) + ": a replacement is running on " + Q(r.held_at) +
           "; not restored here, kept";
  }
  std::string operator()(const report::RecordNotRegular& r) const {
    return Q(r.record) + ": not a regular file (a fifo, a device or a socket); refused";
  }
  std::string operator()(const report::RecordIsLink& r) const {
    return Q(r.record) + ": a symbolic link, not a regular file (links are not followed); refused";
  }
  std::string operator()(const report::RecordIsDirectory& r) const {
    return Q(r.record) + ": a directory, not a regular file; refused";
  }
  std::string operator()(const report::RecordTooLarge& r) const {
    // The limit is written out in the words and is not a field of the report. If the size limit
    // changes, this text has to be changed by hand.
    return Q(r.record) + ": larger than any record (1 GiB); refused";
  }
  std::string operator()(const report::UnseenRecordedAtTop& r) const {
    // The failure is given in parentheses because it costs nothing here: the names are in the
    // record at the top, so the restore knows them without looking inside.
    return Q(r.directory) + ": cannot look into it (" + Why(r.status) +
           "); its names are recorded at the top, none is missed";
  }
  std::string operator()(const report::RecordNotRead& r) const {
    return Q(r.record) + ": cannot read the info file: " + Why(r.status);
  }
  std::string operator()(const report::RecordKept& r) const {
    return Q(r.record) + ": kept, " + std::to_string(r.lines_left) +
           " of its lines could not be restored";
  }
  std::string operator()(const report::RecordDeleteNoWrite& r) const {
    // NotDeleted already ends in a colon and a space, so this overload and the three after it add
    // only the reason. The whole reads "R: cannot delete the info file: cannot give its directory
    // write permission: Permission denied".
    return NotDeleted(r.record) + "cannot give its directory write permission: " + Why(r.status);
  }
  std::string operator()(const report::RecordDeleteChanged& r) const {
    return NotDeleted(r.record) + "it is no longer the file that was read; kept";
  }
  std::string operator()(const report::RecordDeleteHeld& r) const {
    return NotDeleted(r.record) + "it is held by a replacement running on " + Q(r.held_at) +
           "; kept";
  }
  std::string operator()(const report::RecordDeleteFailed& r) const {
    return NotDeleted(r.record) + Why(r.status);
  }
  // A record line refused as outside input: the reason, a kind each.
  template <typename Line>
  requires(kLineRefused<Line> != nullptr) std::string operator()(const Line& r) const {
    // Takes part only for kinds with a text in kLineRefused; for others the constraint removes it
    // and they need an overload of their own. For LineEmptyName with record R, an empty old name
    // and new name X, and no `show`, it gives "R: record '' <- 'X' rejected: an empty name".
    return Q(r.record) + ": " + RecordLine(r.old_name, r.new_name) +
           " rejected: " + kLineRefused<Line>;
  }
  // Has its own overload because its ending does not fit the "rejected: REASON" pattern. Its
  // kLineRefused stays null, so the template above does not apply to it.
  std::string operator()(const report::LineNamesRecord& r) const {
    return Q(r.record) + ": " + RecordLine(r.old_name, r.new_name) +
           " names an info file; refused, passed over";
  }

  // -- Restore: the entries --------------------------------------------------
  std::string operator()(const report::CannotList& r) const {
    return CannotList(r.directory, r.status);
  }
  std::string operator()(const report::EntryAmbiguous& r) const {
    // Ambiguous ends in "could be" and leaves the object to the caller: "it" here, the directory
    // of the record in RecordDirAmbiguous. The result reads "E: ambiguous, both 'a' and 'b' could
    // be it; nothing renamed".
    return Q(r.entry) + ": " + Ambiguous(r.first, r.second) + " it; nothing renamed";
  }
  std::string operator()(const report::RecordDirMissing& r) const {
    return Q(r.directory) + ": the directory of the record is not there; entry not restored";
  }
  std::string operator()(const report::RecordDirAmbiguous& r) const {
    return Q(r.directory) + ": " + Ambiguous(r.first, r.second) +
           " the directory of the record; entry not restored";
  }
  std::string operator()(const report::OldNameTaken& r) const {
    // In a rename back the arrow runs from the name now on disk to the one it should get again, so
    // "the new name" it is left under is the one before the arrow.
    return Renaming(r.from, r.to) + ": the old name is taken; left under the new name";
  }
  std::string operator()(const report::ConvertedNameTaken& r) const {
    return Renaming(r.from, r.to) + ": the converted name is taken; left under the new name";
  }
  std::string operator()(const report::RenameNoWrite& r) const {
    return Renaming(r.from, r.to) +
           ": cannot give the directory write permission: " + Why(r.status);
  }
  std::string operator()(const report::RenameBackFailed& r) const {
    return Renaming(r.from, r.to) + ": " + Why(r.status);
  }
  std::string operator()(const report::NeitherName& r) const {
    return Q(r.entry) + ": not there, and neither is the old name '" + Q(r.old_name) +
           "'; entry not restored";
  }
  std::string operator()(const report::OldNameNotConverted& r) const {
    // The code page goes in as it is, without Q: it is the name of an encoding and not bytes from
    // a file system. The other texts that name a page do the same.
    return Q(r.record) + ": the old name '" + Q(r.old_name) + "' is not a name of code page " +
           r.page + "; restored with the bytes it has";
  }
  std::string operator()(const report::ModeNotSetBack& r) const {
    return Q(r.directory) + ": cannot set its mode back to " + Octal(r.mode) + ": " + Why(r.status);
  }
  std::string operator()(const report::JournalModeNotSetBack& r) const {
    return Q(r.directory) + ": cannot set its mode back to " + Octal(r.mode) +
           " (granted by a run that was stopped): " + Why(r.status);
  }
  std::string operator()(const report::JournalFailed& r) const {
    // Builds the reason from the parts of the status, not with Said, so that a second path is left
    // out. Unlike StatusText it also prints the quotes when the path is empty.
    return "cannot keep the journal of the modes granted (" + r.status.op() + " '" +
           Q(r.status.path()) + "': " + Why(r.status) +
           "); a run killed now could leave a directory writable";
  }
  std::string operator()(const report::UnlistedHarmless& r) const {
    // Here and in the next overload the failure is worded the same and only the consequence
    // differs: harmless where the top record holds the names, passed over where nothing vouches
    // for them.
    return CannotList(r.directory, r.status) +
           "; its names are recorded at the top, none is missed";
  }
  std::string operator()(const report::UnlistedPassedOver& r) const {
    return CannotList(r.directory, r.status) + "; passed over";
  }
  std::string operator()(const report::TooDeepNoRecord& r) const {
    return Q(r.directory) + ": " + std::to_string(r.levels) +
           " levels deep; not entered, no record below";
  }
  std::string operator()(const report::TooDeepNotRestored& r) const {
    return Q(r.directory) + ": " + std::to_string(r.levels) +
           " levels deep; not entered, not restored";
  }
  std::string operator()(const report::ListingBrokeOff& r) const {
    return BrokeOff(r.directory, r.status) + "; the rest passed over";
  }
  std::string operator()(const report::NoRecord& r) const {
    // The record's file name is spelled out in this text and the next. It has to be changed here
    // too if the record is ever named otherwise.
    return "no ___RNMAP.INF in " + Q(r.directory);
  }
  std::string operator()(const report::RecordsBelow& r) const {
    return "no ___RNMAP.INF in " + Q(r.directory) + "; " +
           Counted(r.count, "record below", "records below") + "; use -r";
  }
  std::string operator()(const report::JournalNotOwn& r) const {
    return Q(r.journal) +
           ": not the user's own, or others may change it; not used as a journal of the modes "
           "granted";
  }

  // -- Replacement: the search -----------------------------------------------
  std::string operator()(const report::SearchStopped& r) const {
    // `what` is free text and not a name, but it goes through Q as well, so whatever `show` does
    // to the bytes of a name is done to it too.
    return "search stopped in " + Quoted(r.directory) + ": " + Q(r.what);
  }
  std::string operator()(const report::ScanCannotList& r) const {
    return "cannot list " + Quoted(r.directory) + ": " + Why(r.status) + "; nothing in it handled";
  }
  std::string operator()(const report::ScanListingBrokeOff& r) const {
    return "the listing of " + Quoted(r.directory) + " ended early: " + Why(r.status) +
           "; the rest of it not handled";
  }
  std::string operator()(const report::ScanTooDeep& r) const {
    // LiesBelow is an open clause, to which this overload and IsoTooDeep add their consequence:
    // "'D' lies 9 levels below the target: not entered, nothing in it handled".
    return LiesBelow(r.directory, r.level) + ": not entered, nothing in it handled";
  }
  std::string operator()(const report::NameClashReplaced& r) const {
    return Quoted(r.entry) + " " + ClashText(r.with) + ": replaced";
  }
  std::string operator()(const report::NameClashNotEntered& r) const {
    return Quoted(r.directory) + " " + ClashText(r.with) +
           ": not replaced, subdirectories are not processed";
  }
  std::string operator()(const report::IsoDirDot& r) const {
    return Quoted(r.directory) + ": an ISO 9660 directory name holds no dot, and this one keeps '" +
           Q(r.kept_name) + "'";
  }
  std::string operator()(const report::IsoTooDeep& r) const {
    // ISO 9660 counts the root as the first of its 8 directory levels, so with the target as the
    // root the deepest directory that fits lies 7 levels below it. The printed level counts from
    // the target, without the root.
    return LiesBelow(r.directory, r.level) +
           ": too deep for ISO 9660 (8 levels with the root), what lies in it is left out of an "
           "image";
  }
  std::string operator()(const report::NameUnrecordable& r) const {
    // A TAB separates the two names of a record line and CR or LF ends it, so a name holding one
    // would split the line in the wrong place. A '\' can read as a directory separator: a name
    // like x\..\y would give a '..' component, which a restore rejects (LineDotDotComponent).
    return Quoted(r.entry) +
           " has a name a record line cannot hold (a TAB, CR or LF, or a '\\' that would read "
           "as an empty, '.' or '..' directory): not replaced";
  }
  std::string operator()(const report::BelowUnrecordable& r) const {
    return Quoted(r.entry) +
           " lies below a directory whose name the one-file record cannot carry: left as it is";
  }
  std::string operator()(const report::NoNumberLeft& r) const {
    // The numbers have five digits, which gives 99999 names for each directory. The range is fixed
    // text here and must follow the numbering if that changes.
    return Quoted(r.entry) +
           " needs a new name, but every one from ___00001 to ___99999 is taken in its "
           "directory: left as it is";
  }
  std::string operator()(const report::NameFitsNoPage& r) const {
    return Quoted(r.entry) + " is not valid in code page " + r.page +
           ", which the other names are written in";
  }
  std::string operator()(const report::NoPageFitsAllNames& r) const {
    return "no code page fits every name (" + std::to_string(r.count) + " not valid in " + r.page +
           "): nothing renamed; rename those, or give the page with --codepage";
  }

  // -- Replacement: the records ----------------------------------------------
  std::string operator()(const report::RecordPlaceUnseen& r) const {
    // The report's own words name no path; the place comes from the path inside the status, which
    // is why Said is used and not Why. The code making the report has to fill in that path.
    return "cannot look at the place of the record, " + Said(r.status) +
           ": replacement not started";
  }
  std::string operator()(const report::RecordPlaceTaken& r) const {
    // What InTheWay returns has no full stop, so that this sentence can close it with ". A record
    // is never written over". Keep it so when adding a kind there.
    return Quoted(r.place) + " is in the way of the record this replacement would create: it is " +
           InTheWay(r.kind, r.links) + ". A record is never written over; replacement not started";
  }
  std::string operator()(const report::RecordAppeared& r) const {
    return Quoted(r.place) +
           " appeared since the search: another replacement of this tree is running, or someone "
           "put it there; replacement not started";
  }
  std::string operator()(const report::RecordBelow& r) const {
    // A directory of that name gets different advice, since it is no record that could be
    // restored. This branch names only the first one found and leaves the count out.
    if (r.kind == "d") {
      return Quoted(r.first) +
             " is a directory named as a record, which a restore would take for one: with -r it "
             "is in the way; move it away. Replacement not started";
    }
    // The count is added only when there are several: 1 adds nothing, 3 gives "(one of 3)".
    // `first` is then just an example of what is in the way, so clearing that one alone is not
    // enough.
    return Quoted(r.first) + " is the record of an earlier replacement" +
           (r.count > 1 ? " (one of " + std::to_string(r.count) + ")" : std::string()) +
           ": with -r every record below is in the way, as the top one is; replacement not "
           "started";
  }
  std::string operator()(const report::RecordNotCreated& r) const {
    // The scope of the loss depends on where the record was to stand. At the target nothing at all
    // is renamed; in a directory below, only that directory is left out.
    return "cannot create the info file, " + Said(r.status) +
           (r.at_target ? ": nothing renamed"
                        : ": nothing in " + Quoted(r.directory) + " renamed or recorded");
  }
  std::string operator()(const report::RecordCloseFailed& r) const {
    return "closing the info file failed, " + Said(r.status) + ": its lines may be incomplete";
  }
  std::string operator()(const report::EmptyRecordStays& r) const {
    return "cannot remove the empty record " + Quoted(r.record) + ", " + Said(r.status) +
           ": it records nothing; delete it before the next replacement";
  }
  std::string operator()(const report::RecordSyncFailed& r) const {
    // The order this text relies on is that a record line reaches the medium before its rename is
    // made. When the sync fails, the renames of the last lines are held back, so a name is not
    // changed without a lasting record of the old one.
    return "cannot put the info file " + Quoted(r.record) + " on the medium, " + Said(r.status) +
           ": the renames its last lines describe are not made; replacement stopped";
  }
  std::string operator()(const report::RecordWriteFailed& r) const {
    // take_back_errno is 0 when there is no second failure to tell of, and the last clause is then
    // left out. Otherwise the part of the line already written could not be removed either, and
    // the reader is warned of it with the reason in parentheses.
    return "cannot write to the info file, " + Said(r.status) + ": " + Quoted(r.entry) +
           " not renamed; replacement stopped" +
           (r.take_back_errno ? "; the info file may end in part of a line (" +
                                    ErrnoText(static_cast<int>(r.take_back_errno)) + ")"
                              : "");
  }

  // -- Replacement: the renames ----------------------------------------------
  std::string operator()(const report::PlanUnbalanced& r) const {
    return "the plan leaves " + Quoted(r.entry) + " without entering it";
  }
  std::string operator()(const report::PlanTooDeep& r) const {
    return "the plan nests deeper than " + std::to_string(r.levels) + " levels at " +
           Quoted(r.entry);
  }
  std::string operator()(const report::DirChanged& r) const {
    return NotRenamed(r.status) + ": the directory changed during the run";
  }
  // The status alone says what went wrong, with both paths and the reason, so this kind and
  // RenameFailed share their words. They stay two overloads because each kind of report needs one.
  std::string operator()(const report::NewNameTaken& r) const { return NotRenamed(r.status); }
  std::string operator()(const report::RenameFailed& r) const { return NotRenamed(r.status); }
  std::string operator()(const report::RenameLineStays& r) const {
    // Two errors are told here: why the rename failed, from the status, and why its record line
    // could not be removed, from take_back_errno. The advice can say "the last line" because the
    // replacement stops at this point and writes no more.
    return NotRenamed(r.status) + "; and its record line could not be taken back (" +
           ErrnoText(static_cast<int>(r.take_back_errno)) + "): remove the last line of '" +
           Q(r.record) + "' before restoring; replacement stopped";
  }
  std::string operator()(const report::DirRenameLineStays& r) const {
    // Points to the line by its old name and not by its place, as the text makes no claim that it
    // is the last one. Nor does it say that the replacement stopped.
    return NotRenamed(r.status) +
           "; the record line for it names that other object: remove the line '" + Q(r.old_name) +
           "' from '" + Q(r.record) + "' before restoring";
  }

  // -- Restore into a copy ---------------------------------------------------
  std::string operator()(const report::CopySourceUnseen& r) const {
    return Failed(r.source, r.status);
  }
  std::string operator()(const report::CopySourceNotTree& r) const {
    return Q(r.source) + ": neither a directory nor an image file";
  }
  std::string operator()(const report::CopyImageUnreadable& r) const {
    return Q(r.image) + ": not a readable ISO 9660 image: " + Q(r.why);
  }
  std::string operator()(const report::CopyDestUnseen& r) const { return Failed(r.dest, r.status); }
  std::string operator()(const report::CopyDestNotDirectory& r) const {
    return Q(r.dest) + ": exists and is not a directory";
  }
  std::string operator()(const report::CopyDestNotEmpty& r) const {
    return Q(r.dest) + ": not empty; the copy goes into an empty or new directory";
  }
  std::string operator()(const report::CopyDestWithinSource& r) const {
    return Q(r.dest) + ": lies within the source, which is never written to";
  }
  std::string operator()(const report::CopyDestNotMade& r) const {
    return Q(r.dest) + ": cannot be made: " + Why(r.status);
  }
  std::string operator()(const report::CopyImageNameRefused& r) const {
    // InTheImage makes clear that the name is one read from the image and not a path on disk,
    // which the other texts of the copy show without that addition.
    return InTheImage(r.name) + " cannot be a name here; not copied";
  }
  std::string operator()(const report::CopyListingBrokeOff& r) const {
    return BrokeOff(r.directory, r.status) + "; the rest is not copied";
  }
  std::string operator()(const report::CopyCannotList& r) const {
    return CannotList(r.directory, r.status) + "; its contents are not copied";
  }
  std::string operator()(const report::CopySourceEntryUnseen& r) const {
    return Failed(r.entry, r.status) + "; not copied";
  }
  std::string operator()(const report::CopyEntryNotCopied& r) const {
    return Q(r.entry) + ": not copied: " + Why(r.status);
  }
  std::string operator()(const report::CopyDirNotMade& r) const {
    return Q(r.entry) + ": cannot make its directory: " + Why(r.status);
  }
  std::string operator()(const report::CopyNotFileDirLink& r) const {
    return Q(r.entry) + ": not a file, directory or link; not copied";
  }
  std::string operator()(const report::CopyPartLeft& r) const {
    return Q(r.file) + ": what was written of it cannot be removed: " + Why(r.status) +
           "; it stays, and is not a copy";
  }
  std::string operator()(const report::CopyBrokeOff& r) const {
    // The semicolon before kCopyNotRestored is written here and a comma in the next overload,
    // which is why that constant carries no separator of its own.
    return "the copy stopped: " + Said(r.status) + "; " + kCopyNotRestored;
  }
  std::string operator()(const report::CopyImageBrokeOff& r) const {
    return Q(r.image) + ": " + Q(r.why) + "; the copy stopped, " + kCopyNotRestored;
  }
  std::string operator()(const report::FinishCannotList& r) const {
    return CannotList(r.directory, r.status);
  }
  std::string operator()(const report::FinishTimeNotSet& r) const {
    return Q(r.entry) + ": cannot set its time: " + Why(r.status);
  }
  std::string operator()(const report::FinishNameNotOfPage& r) const {
    return Q(r.entry) + ": not a name of code page " + r.page + kKeptAsItIs;
  }
  std::string operator()(const report::FinishNameAmbiguous& r) const {
    // Names both pages, since the bytes are valid in either one. Converting from the wrong page
    // would give a wrong name without any error, so the entry keeps the name it has.
    return Q(r.entry) + ": a name of both code page " + r.read_page + " and " + r.asked_page +
           ": which one it is written in cannot be told" + kKeptAsItIs;
  }
  std::string operator()(const report::FinishConvertedNameTaken& r) const {
    return Q(r.entry) + " -> " + Q(r.converted) + ": the converted name is taken" + kKeptAsItIs;
  }
  std::string operator()(const report::FinishRenameFailed& r) const {
    return Q(r.entry) + " -> " + Q(r.converted) + ": " + Why(r.status) + kKeptAsItIs;
  }
  std::string operator()(const report::CopyDestMetInSource& r) const {
    return Q(r.directory) +
           ": is the destination itself, seen within the source; not copied into itself";
  }
  std::string operator()(const report::CopyLoopPassed& r) const {
    return Q(r.directory) + ": is a directory the copy is already inside; not copied again";
  }
  std::string operator()(const report::CopyTooDeep& r) const {
    return Q(r.directory) + ": lies deeper than " + std::to_string(r.levels) +
           " levels; not copied";
  }
  std::string operator()(const report::CopyLogNotWritten& r) const {
    return Q(r.log) + ": the copy's log: " + Why(r.status);
  }
  std::string operator()(const report::CopyImageEntryTwice& r) const {
    return InTheImage(r.name) +
           ": a second entry of that name; the first is copied, this one is not";
  }
  std::string operator()(const report::CopyImageUnderFile& r) const {
    return InTheImage(r.name) + " lies under a file of the image; not copied";
  }
  std::string operator()(const report::CopyImageLinkToNothing& r) const {
    return InTheImage(r.name) + ": a hard link to an entry that is not copied; not copied";
  }
  std::string operator()(const report::CopyImageEntryUnreadable& r) const {
    // An entry may be so damaged that its name is not known, and then no empty quotes are printed:
    // "an entry of the image is passed over". With name A it reads "an entry 'A' of the image is
    // passed over". The test is on the name as shown, not on the raw bytes.
    return Q(r.image) + ": an entry " + (Q(r.name).empty() ? std::string() : Quoted(r.name) + " ") +
           "of the image is passed over (" + Q(r.why) + "); not copied";
  }

  // -- Replacement into a directory or an image ------------------------------
  std::string operator()(const report::ToSourceNotDirectory& r) const {
    return Q(r.source) + ": not a directory";
  }
  std::string operator()(const report::ToImageExists& r) const {
    return Q(r.image) + ": exists; an image is only ever written as a new file";
  }
  std::string operator()(const report::ToImageNeedsIsoRule& r) const {
    return Q(r.image) +
           ": an image takes only --mode iso9660: its names must be ISO 9660 Level 1 names, "
           "which only that rule makes";
  }
  std::string operator()(const report::ToVolumeInvalid& r) const {
    // The length and the letters allowed are fixed text and must match the check that makes this
    // report.
    return Quoted(r.volume) + " cannot be a volume name: 1 to 32 of A-Z, 0-9 and '_'";
  }
  std::string operator()(const report::ToCopyStopped& r) const {
    return Q(r.dest) + ": the copy stopped: " + Said(r.status) +
           "; what was copied stays, the source is unchanged";
  }
  std::string operator()(const report::ToRecordNotWritten& r) const {
    return Q(r.record) + ": the record cannot be written: " + Said(r.status) +
           "; the names it holds cannot be given back from this copy";
  }
  std::string operator()(const report::ToImageNotWritten& r) const {
    // `why` comes first when it is filled in; the status is used only when `why` is empty. One of
    // the two has to be set, or the text gives no usable reason.
    return Q(r.image) +
           ": the image cannot be written: " + (r.why.empty() ? Said(r.status) : Q(r.why)) +
           "; nothing is left under its name";
  }
  std::string operator()(const report::ToImageWriterSaid& r) const {
    // The severity is a plain word and goes in unchanged. The message itself may quote names, so
    // it goes through Q.
    return Q(r.image) + ": libisofs (" + r.severity + "): " + Q(r.text);
  }
  std::string operator()(const report::ToImageNotFileOrDir& r) const {
    // Only links are named, as the kind a user is likely to have in a tree; other kinds share one
    // wording. An entry src/link gives "src/link: a symbolic link: ISO 9660 cannot hold it; left
    // out of the image".
    return Q(r.entry) + ": " + (r.kind == "l" ? "a symbolic link" : "not a file or directory") +
           ": ISO 9660 cannot hold it" + kLeftOutOfImage;
  }
  std::string operator()(const report::ToImageTooDeep& r) const {
    // The words after the constant continue its clause, giving "; left out of the image with all
    // it holds". They would no longer fit if kLeftOutOfImage ended in punctuation.
    return Q(r.directory) + ": " + std::to_string(r.level) +
           " levels below the top, deeper than ISO 9660 holds" + kLeftOutOfImage +
           " with all it holds";
  }
  std::string operator()(const report::ToImageNotLevel1& r) const {
    // An empty identifier means there is no written form to show, and the parenthesis is dropped.
    // With name x.txt and identifier X.TXT the middle reads "its name 'x.txt' is not an ISO 9660
    // Level 1 name (it would be written 'X.TXT')".
    return Q(r.entry) + ": its name " + Quoted(r.name) + " is not an ISO 9660 Level 1 name" +
           (r.identifier.empty() ? std::string()
                                 : " (it would be written " + Quoted(r.identifier) + ")") +
           kLeftOutOfImage;
  }
  std::string operator()(const report::ToImageNameTwice& r) const {
    return Q(r.entry) + ": its name " + Quoted(r.name) +
           " would be written as another name of its directory is" + kLeftOutOfImage;
  }
  std::string operator()(const report::ToImageNotAdded& r) const {
    return Q(r.entry) + ": " + Quoted(r.name) + " refused by libisofs: " + Q(r.why) +
           kLeftOutOfImage;
  }

  // -- The target of a run ---------------------------------------------------
  std::string operator()(const report::TargetUnseen& r) const {
    // Uses ErrnoText directly, so the failed call is not named and the message stays short:
    // "'nothing': No such file or directory".
    return Quoted(r.target) + ": " + ErrnoText(r.status.code());
  }
  std::string operator()(const report::TargetIsLink& r) const {
    // A slash at the end of a path makes the system resolve the link to the directory it points
    // to, which is why the text offers it as the other way out.
    return Quoted(r.target) +
           " is a symbolic link: name the directory itself (or end the path with '/')";
  }
  std::string operator()(const report::TargetNotADirectory& r) const {
    return Quoted(r.target) + " is not a directory";
  }
  std::string operator()(const report::TargetIsRoot& r) const {
    return Quoted(r.target) +
           " is the root directory: refused (use --no-preserve-root to replace names there)";
  }

  // -- Any run ---------------------------------------------------------------
  std::string operator()(const report::RunStopped& r) const {
    return "the run stopped: " + Q(r.what);
  }

 private:
  // Starts without a separator because its two users put different ones before it. The next two
  // constants begin with "; " and are appended directly to a finished clause.
  static constexpr const char* kCopyNotRestored = "it is not restored and keeps its records";
  static constexpr const char* kKeptAsItIs = "; kept as it is";
  static constexpr const char* kLeftOutOfImage = "; left out of the image";

  // A name as the user sees it, and the same in quotes.
  std::string Q(const std::string& bytes) const { return show_ ? show_(bytes) : bytes; }
  std::string Quoted(const std::string& bytes) const { return "'" + Q(bytes) + "'"; }
  // Why a call failed, in words; empty where it did not.
  static std::string Why(const Status& st) {
    // For code 0 ErrnoText would fall to its default and print "(error 0)", so a status that is no
    // failure gives nothing here. Said has no such check.
    return st.ok() ? std::string() : ErrnoText(st.code());
  }
  // The call that failed, on what, and why.
  std::string Said(const Status& st) const { return StatusText(st, show_); }

  // What failed on a name, and why.
  std::string Failed(const std::string& name, const Status& st) const {
    return Q(name) + ": " + Why(st);
  }
  std::string CannotList(const std::string& directory, const Status& st) const {
    return Q(directory) + ": cannot list: " + Why(st);
  }
  std::string BrokeOff(const std::string& directory, const Status& st) const {
    return Q(directory) + ": the listing broke off: " + Why(st);
  }
  std::string NotRenamed(const Status& st) const { return "not renamed, " + Said(st); }
  std::string NotDeleted(const std::string& record) const {
    // Ends in a colon and a space: it is only the beginning of a message, and the caller must add
    // the reason.
    return Q(record) + ": cannot delete the info file: ";
  }
  // A rename back, "FROM -> TO", or FROM alone where the other name is not known.
  std::string Renaming(const std::string& from, const std::string& to) const {
    // The other name is tested after `show` has been applied, so an arrow with nothing visible
    // behind it is not printed. From a to b gives "a -> b"; with an empty second name, just "a".
    const std::string shown = Q(to);
    return Q(from) + (shown.empty() ? "" : " -> " + shown);
  }
  std::string RecordLine(const std::string& old_name, const std::string& new_name) const {
    // The arrow points at the old name on the left, since that is the name a restore gives back to
    // the entry now called by the new one.
    return "record " + Quoted(old_name) + " <- " + Quoted(new_name);
  }
  std::string Ambiguous(const std::string& first, const std::string& second) const {
    return "ambiguous, both " + Quoted(first) + " and " + Quoted(second) + " could be";
  }
  std::string LiesBelow(const std::string& directory, uint64_t level) const {
    return Quoted(directory) + " lies " + std::to_string(level) + " levels below the target";
  }
  std::string InTheImage(const std::string& name) const { return Quoted(name) + " in the image"; }

  // A reference, so that the caller's function is not copied for each report; it has to stay alive
  // as long as this object does.
  const ShowName& show_;
};

}  // namespace

std::string ReportText(const Report& r, const ShowName& show) {
  // The temporary ReportWords lives until the end of this full expression, thus through the whole
  // of Visit, and the text is returned by value, so nothing refers to `show` afterwards. Visit
  // must find an overload for each kind of Report, which is what makes a kind without words a
  // compile error.
  return Visit(r, ReportWords{show});
}

}  // namespace rnmap::cli
