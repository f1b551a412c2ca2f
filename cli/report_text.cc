#include "cli/report_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rnmap::cli {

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
      return (name ? std::string(name) + " " : std::string()) + "(error " + std::to_string(code) +
             ")";
    }
  }
}

namespace {

// What an object found at a record's place is (a FileStatus kind), and what
// the user can do about it.
std::string InTheWay(const Report& r) {
  constexpr const char* kMoveAway = "move it away";
  const char kind = r.other.empty() ? '?' : r.other[0];
  switch (kind) {
    case 'f':
      if (r.number > 1) {
        return "a file with " + std::to_string(r.number) +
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

std::string ClashText(uint64_t with) {
  switch (with) {
    case kClashRecordName:
      return "is an object with the name of a record";
    case kClashRecordNameDir:
      return "is a directory with the name of a record";
    case kClashRecordNameCase:
      return "differs from the name of a record only in letter case";
    default:
      return "differs from an earlier name only in letter case";
  }
}

}  // namespace

std::string StatusText(const Status& st, const ShowName& show) {
  auto q = [&show](const std::string& bytes) { return show ? show(bytes) : bytes; };
  std::string s = st.op();
  if (!st.path().empty()) s += " '" + q(st.path()) + "'";
  if (!st.path2().empty()) s += " -> '" + q(st.path2()) + "'";
  return s + ": " + ErrnoText(st.code());
}

std::string ReportText(const Report& r, const ShowName& show) {
  auto q = [&show](const std::string& bytes) { return show ? show(bytes) : bytes; };
  const std::string path = q(r.path);
  const std::string other = q(r.other);
  const std::string third = q(r.third);
  const std::string why = r.status.ok() ? std::string() : ErrnoText(r.status.code());
  const std::string n = std::to_string(r.number);
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04llo", static_cast<unsigned long long>(r.number & 07777));
  const std::string line = path + ": record '" + other + "' <- '" + third + "' rejected: ";
  switch (r.id) {
    case ReportId::kRecordTwoCandidates:
      return path + ": two files could be the info file, '" + other + "' and '" + third +
             "'; nothing restored here";
    case ReportId::kRecordLineNoTab:
      return path + ": line " + n + " has no TAB; passed over";
    case ReportId::kRecordTrailingText:
      return path + ": text after the last line end (no CR or LF); passed over";
    case ReportId::kRecordEmptyLines:
      return path + ": " + n + (r.number == 1 ? " empty line" : " empty lines") + " passed over";
    case ReportId::kReplacementRunningTop:
      return "a replacement is running on " + path +
             "; nothing restored, run the restore when it has ended";
    case ReportId::kRecordHeldByReplacement:
      return path + ": a replacement is running on " + other + "; not restored here, kept";
    case ReportId::kRecordNotRegular:
      return path + ": not a regular file (a fifo, a device or a socket); refused";
    case ReportId::kRecordIsLink:
      return path + ": a symbolic link, not a regular file (links are not followed); refused";
    case ReportId::kRecordIsDirectory:
      return path + ": a directory, not a regular file; refused";
    case ReportId::kRecordTooLarge:
      return path + ": larger than any record (1 GiB); refused";
    case ReportId::kUnseenRecordedAtTop:
      return path + ": cannot look into it (" + why +
             "); its names are recorded at the top, none is missed";
    case ReportId::kRecordNotRead:
      return path + ": cannot read the info file: " + why;
    case ReportId::kRecordKept:
      return path + ": kept, " + n + " of its lines" + " could not be restored";
    case ReportId::kRecordDeleteNoWrite:
      return path +
             ": cannot delete the info file: cannot give its directory write permission: " + why;
    case ReportId::kRecordDeleteChanged:
      return path + ": cannot delete the info file: it is no longer the file that was read; kept";
    case ReportId::kRecordDeleteHeld:
      return path + ": cannot delete the info file: it is held by a replacement running on " +
             other + "; kept";
    case ReportId::kRecordDeleteFailed:
      return path + ": cannot delete the info file: " + why;
    case ReportId::kLineNamesRecord:
      return path + ": record '" + other + "' <- '" + third +
             "' names an info file; refused, passed over";
    case ReportId::kLineEmptyName:
      return line + "an empty name";
    case ReportId::kLineNulByte:
      return line + "a NUL byte in a name";
    case ReportId::kLineAbsoluteName:
      return line + "an absolute name";
    case ReportId::kLineEmptyComponent:
      return line + "an empty path component";
    case ReportId::kLineDotComponent:
      return line + "a '.' path component";
    case ReportId::kLineDotDotComponent:
      return line + "a '..' path component";
    case ReportId::kLineTwoDirectories:
      return line + "the old and the new name lie in different directories";
    case ReportId::kLineMovesEntry:
      return line + "the old name would move the entry into another directory";
    case ReportId::kCannotList:
      return path + ": cannot list: " + why;
    case ReportId::kEntryAmbiguous:
      return path + ": ambiguous, both '" + other + "' and '" + third +
             "' could be it; nothing renamed";
    case ReportId::kRecordDirMissing:
      return path + ": the directory of the record is not there; entry not restored";
    case ReportId::kRecordDirAmbiguous:
      return path + ": ambiguous, both '" + other + "' and '" + third +
             "' could be the directory of the record; entry not restored";
    case ReportId::kOldNameTaken:
      return path + (other.empty() ? "" : " -> " + other) +
             ": the old name is taken; left under the new name";
    case ReportId::kConvertedNameTaken:
      return path + (other.empty() ? "" : " -> " + other) +
             ": the converted name is taken; left under the new name";
    case ReportId::kRenameNoWrite:
      return path + (other.empty() ? "" : " -> " + other) +
             ": cannot give the directory write permission: " + why;
    case ReportId::kRenameBackFailed:
      return path + (other.empty() ? "" : " -> " + other) + ": " + why;
    case ReportId::kNeitherName:
      return path + ": not there, and neither is the old name '" + other + "'; entry not restored";
    case ReportId::kOldNameNotConverted:
      return path + ": the old name '" + other + "' is not a name of code page " + r.third +
             "; restored with the bytes it has";
    case ReportId::kModeNotSetBack:
      return path + ": cannot set its mode back to " + mode + ": " + why;
    case ReportId::kJournalModeNotSetBack:
      return path + ": cannot set its mode back to " + mode +
             " (granted by a run that was stopped): " + why;
    case ReportId::kJournalFailed:
      return "cannot keep the journal of the modes granted (" + r.status.op() + " '" +
             q(r.status.path()) + "': " + why +
             "); a run killed now could leave a directory writable";
    case ReportId::kUnlistedHarmless:
      return path + ": cannot list: " + why + "; its names are recorded at the top, none is missed";
    case ReportId::kUnlistedPassedOver:
      return path + ": cannot list: " + why + "; passed over";
    case ReportId::kTooDeepNoRecord:
      return path + ": " + n + " levels deep; not entered, no record below";
    case ReportId::kTooDeepNotRestored:
      return path + ": " + n + " levels deep; not entered, not restored";
    case ReportId::kListingBrokeOff:
      return path + ": the listing broke off: " + why + "; the rest passed over";
    case ReportId::kNoRecord:
      return "no ___RNMAP.INF in " + path;
    case ReportId::kRecordsBelow:
      return "no ___RNMAP.INF in " + path + "; " + n +
             (r.number == 1 ? " record below" : " records below") + "; use -r";
    case ReportId::kJournalNotOwn:
      return path + ": not the user's own, or others may change it; not used as a journal of "
                    "the modes granted";
    case ReportId::kSearchStopped:
      return "search stopped in '" + path + "': " + other;
    case ReportId::kScanCannotList:
      return "cannot list '" + path + "': " + why + "; nothing in it handled";
    case ReportId::kScanListingBrokeOff:
      return "the listing of '" + path + "' ended early: " + why + "; the rest of it not handled";
    case ReportId::kScanTooDeep:
      return "'" + path + "' lies " + n + " levels below the target: not entered, nothing in it " +
             "handled";
    case ReportId::kNameClashReplaced:
      return "'" + path + "' " + ClashText(r.number) + ": replaced";
    case ReportId::kNameClashNotEntered:
      return "'" + path + "' " + ClashText(r.number) +
             ": not replaced, subdirectories are not processed";
    case ReportId::kIsoDirDot:
      return "'" + path + "': an ISO 9660 directory name holds no dot, and this one keeps '" +
             other + "'";
    case ReportId::kIsoTooDeep:
      return "'" + path + "' lies " + n +
             " levels below the target: too deep for ISO 9660 (8 levels with the root), what "
             "lies in it is left out of an image";
    case ReportId::kNameUnrecordable:
      return "'" + path +
             "' has a name a record line cannot hold (a TAB, CR or LF, or a '\\' that would "
             "read as an empty, '.' or '..' directory): not replaced";
    case ReportId::kBelowUnrecordable:
      return "'" + path +
             "' lies below a directory whose name the one-file record cannot carry: left as it "
             "is";
    case ReportId::kNoNumberLeft:
      return "'" + path +
             "' needs a new name, but every one from ___00001 to ___99999 is taken in its "
             "directory: left as it is";
    case ReportId::kNameFitsNoPage:
      return "'" + path + "' is not valid in code page " + r.other +
             ", which the other names are written in";
    case ReportId::kNoPageFitsAllNames:
      return "no code page fits every name (" + n + " not valid in " + r.other +
             "): nothing renamed; rename those, or give the page with --codepage";
    case ReportId::kRecordPlaceUnseen:
      return "cannot look at the place of the record, " + StatusText(r.status, show) +
             ": replacement not started";
    case ReportId::kRecordPlaceTaken:
      return "'" + path + "' is in the way of the record this replacement would create: it is " +
             InTheWay(r) + ". A record is never written over; replacement not started";
    case ReportId::kRecordAppeared:
      return "'" + path +
             "' appeared since the search: another replacement of this tree is running, or "
             "someone put it there; replacement not started";
    case ReportId::kRecordBelow:
      if (r.other == "d") {
        return "'" + path +
               "' is a directory named as a record, which a restore would take for one: with -r "
               "it is in the way; move it away. Replacement not started";
      }
      return "'" + path + "' is the record of an earlier replacement" +
             (r.number > 1 ? " (one of " + n + ")" : std::string()) +
             ": with -r every record below is in the way, as the top one is; replacement not "
             "started";
    case ReportId::kRecordNotCreated:
      return "cannot create the info file, " + StatusText(r.status, show) +
             (r.number ? ": nothing renamed" : ": nothing in '" + path + "' renamed or recorded");
    case ReportId::kEmptyRecordStays:
      return "cannot remove the empty record '" + path + "', " + StatusText(r.status, show) +
             ": it records nothing; delete it before the next replacement";
    case ReportId::kRecordCloseFailed:
      return "closing the info file failed, " + StatusText(r.status, show) +
             ": its lines may be incomplete";
    case ReportId::kRecordSyncFailed:
      return "cannot put the info file '" + path + "' on the medium, " +
             StatusText(r.status, show) +
             ": the renames its last lines describe are not made; replacement stopped";
    case ReportId::kRecordWriteFailed:
      return "cannot write to the info file, " + StatusText(r.status, show) + ": '" + path +
             "' not renamed; replacement stopped" +
             (r.number ? "; the info file may end in part of a line (" +
                             ErrnoText(static_cast<int>(r.number)) + ")"
                       : "");
    case ReportId::kPlanUnbalanced:
      return "the plan leaves '" + path + "' without entering it";
    case ReportId::kPlanTooDeep:
      return "the plan nests deeper than " + n + " levels at '" + path + "'";
    case ReportId::kDirChanged:
      return "not renamed, " + StatusText(r.status, show) +
             ": the directory changed during the run";
    case ReportId::kNewNameTaken:
    case ReportId::kRenameFailed:
      return "not renamed, " + StatusText(r.status, show);
    case ReportId::kRenameLineStays:
      return "not renamed, " + StatusText(r.status, show) +
             "; and its record line could not be taken back (" +
             ErrnoText(static_cast<int>(r.number)) + "): remove the last line of '" + third +
             "' before restoring; replacement stopped";
    case ReportId::kDirRenameLineStays:
      return "not renamed, " + StatusText(r.status, show) +
             "; the record line for it names that other object: remove the line '" +
             q(r.fourth) + "' from '" + third + "' before restoring";
    case ReportId::kCopySourceUnseen:
    case ReportId::kCopyDestUnseen:
      return path + ": " + why;
    case ReportId::kCopySourceNotTree:
      return path + ": neither a directory nor an image file";
    case ReportId::kCopyImageUnreadable:
      return path + ": not a readable ISO 9660 image: " + other;
    case ReportId::kCopyDestNotDirectory:
      return path + ": exists and is not a directory";
    case ReportId::kCopyDestNotEmpty:
      return path + ": not empty; the copy goes into an empty or new directory";
    case ReportId::kCopyDestWithinSource:
      return path + ": lies within the source, which is never written to";
    case ReportId::kCopyDestNotMade:
      return path + ": cannot be made: " + why;
    case ReportId::kCopyImageNameRefused:
      return "'" + path + "' in the image cannot be a name here; not copied";
    case ReportId::kCopyListingBrokeOff:
      return path + ": the listing broke off: " + why + "; the rest is not copied";
    case ReportId::kCopyCannotList:
      return path + ": cannot list: " + why + "; its contents are not copied";
    case ReportId::kCopySourceEntryUnseen:
      return path + ": " + why + "; not copied";
    case ReportId::kCopyEntryNotCopied:
      return path + ": not copied: " + why;
    case ReportId::kCopyPartLeft:
      return path + ": what was written of it cannot be removed: " + why +
             "; it stays, and is not a copy";
    case ReportId::kCopyDirNotMade:
      return path + ": cannot make its directory: " + why;
    case ReportId::kCopyNotFileDirLink:
      return path + ": not a file, directory or link; not copied";
    case ReportId::kCopyBrokeOff:
      return "the copy stopped: " + StatusText(r.status, show) +
             "; it is not restored and keeps its records";
    case ReportId::kCopyImageBrokeOff:
      return path + ": " + other + "; the copy stopped, it is not restored and keeps its records";
    case ReportId::kFinishCannotList:
      return path + ": cannot list: " + why;
    case ReportId::kFinishTimeNotSet:
      return path + ": cannot set its time: " + why;
    case ReportId::kFinishNameNotOfPage:
      return path + ": not a name of code page " + r.other + "; kept as it is";
    case ReportId::kFinishNameAmbiguous:
      return path + ": a name of both code page " + r.other + " and " + r.third +
             ": which one it is written in cannot be told; kept as it is";
    case ReportId::kFinishConvertedNameTaken:
      return path + " -> " + other + ": the converted name is taken; kept as it is";
    case ReportId::kFinishRenameFailed:
      return path + " -> " + other + ": " + why + "; kept as it is";
    case ReportId::kCopyDestMetInSource:
      return path + ": is the destination itself, seen within the source; not copied into itself";
    case ReportId::kCopyLoopPassed:
      return path + ": is a directory the copy is already inside; not copied again";
    case ReportId::kCopyTooDeep:
      return path + ": lies deeper than " + n + " levels; not copied";
    case ReportId::kCopyLogNotWritten:
      return path + ": the copy's log: " + why;
    case ReportId::kCopyImageEntryTwice:
      return "'" + path + "' in the image: a second entry of that name; the first is copied, "
             "this one is not";
    case ReportId::kCopyImageUnderFile:
      return "'" + path + "' in the image lies under a file of the image; not copied";
    case ReportId::kCopyImageLinkToNothing:
      return "'" + path + "' in the image: a hard link to an entry that is not copied; not copied";
    case ReportId::kCopyImageEntryUnreadable:
      return path + ": an entry " + (other.empty() ? std::string() : "'" + other + "' ") +
             "of the image is passed over (" + third + "); not copied";
    case ReportId::kToSourceNotDirectory:
      return path + ": not a directory";
    case ReportId::kToImageExists:
      return path + ": exists; an image is only ever written as a new file";
    case ReportId::kToImageNeedsIsoRule:
      return path + ": an image takes only --mode iso9660: its names must be ISO 9660 Level 1 "
                    "names, which only that rule makes";
    case ReportId::kToVolumeInvalid:
      return "'" + other + "' cannot be a volume name: 1 to 32 of A-Z, 0-9 and '_'";
    case ReportId::kToCopyStopped:
      return path + ": the copy stopped: " + StatusText(r.status, show) +
             "; what was copied stays, the source is unchanged";
    case ReportId::kToRecordNotWritten:
      return path + ": the record cannot be written: " + StatusText(r.status, show) +
             "; the names it holds cannot be given back from this copy";
    case ReportId::kToImageNotWritten:
      return path + ": the image cannot be written: " +
             (r.other.empty() ? StatusText(r.status, show) : other) +
             "; nothing is left under its name";
    case ReportId::kToImageWriterSaid:
      return path + ": libisofs (" + r.third + "): " + other;
    case ReportId::kToImageNotFileOrDir:
      return path + ": " +
             (r.other == "l" ? "a symbolic link" : "not a file or directory") +
             ": ISO 9660 cannot hold it; left out of the image";
    case ReportId::kToImageTooDeep:
      return path + ": " + n +
             " levels below the top, deeper than ISO 9660 holds; left out of the image with "
             "all it holds";
    case ReportId::kToImageNotLevel1:
      return path + ": its name '" + other + "' is not an ISO 9660 Level 1 name" +
             (r.third.empty() ? std::string() : " (it would be written '" + third + "')") +
             "; left out of the image";
    case ReportId::kToImageNameTwice:
      return path + ": its name '" + other +
             "' would be written as another name of its directory is; left out of the image";
    case ReportId::kToImageNotAdded:
      return path + ": '" + other + "' refused by libisofs: " + third + "; left out of the image";
    case ReportId::kTargetUnseen:
      return "'" + path + "': " + ErrnoText(r.status.code());
    case ReportId::kTargetIsLink:
      return "'" + path + "' is a symbolic link: name the directory itself (or end the path with '/')";
    case ReportId::kTargetNotADirectory:
      return "'" + path + "' is not a directory";
    case ReportId::kTargetIsRoot:
      return "'" + path +
             "' is the root directory: refused (use --no-preserve-root to replace names there)";
    case ReportId::kRunStopped:
      return "the run stopped: " + other;
  }
  return "report " + std::to_string(static_cast<int>(r.id)) + ": " + path;
}

}  // namespace rnmap::cli
