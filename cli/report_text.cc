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
      return "it would leave the directory of the info file";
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
    case ReportId::kRunStopped:
      return "the run stopped: " + other;
  }
  return "report " + std::to_string(static_cast<int>(r.id)) + ": " + path;
}

}  // namespace rnmap::cli
