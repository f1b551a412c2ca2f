// Test fixtures for the whole-system suites: a seeded generator of awkward
// real trees, an exact snapshot of a tree (names byte for byte, contents,
// modes, link targets) with a comparison that names the first paths that
// differ, and the changes that media make to a tree between a replacement
// and a restore.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"

namespace rnmap::robust {

// A fresh directory under the system's temporary directory, removed with
// everything in it (write permissions given back first) on destruction.
// Its mode is 0755 so that an unprivileged user can reach what is inside.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Sub(std::string_view rel) const { return path_ + "/" + std::string(rel); }

 private:
  std::string path_;
};

struct TreeOptions {
  uint32_t seed = 1;
  int deepLevels = 22;          // length of the chain of nested directories
  bool symlinks = true;         // links inside the tree, one pointing outside
  bool readOnly = true;         // some files and directories without write permission
  bool caseTwins = true;        // names differing only in letter case in one directory
  bool recordBreaking = false;  // a name holding a TAB
  // Names holding a 0x5C byte (a backslash, or a Shift-JIS trail byte that
  // other code pages take for one). A record cannot carry such a name.
  bool backslashes = true;
  // Short names that begin or end with a dot (".c1", "trail2."): valid 8.3
  // and left by every rule, but mastering tools change them.
  bool dotEdges = true;
};

// Builds a reproducible tree under `root` (which must exist and be empty):
// the same options always give the same names, contents and modes. Names are
// chosen from every kind that trips up name rules, media or the record
// format. No name begins with "___" or ends in ";1", so that what the tool
// and the media add can be told apart.
void GenerateTree(const std::string& root, const TreeOptions& options);

// One object of a snapshot.
struct Node {
  char type = 'f';   // 'f' file, 'd' directory, 'l' symbolic link
  mode_t mode = 0;   // permission bits (links: 0)
  std::string data;  // file contents, or link target
};

// Relative path ('/' between names, raw bytes) -> object. The root itself is
// not in it.
using Snapshot = std::map<std::string, Node>;

// True for the info file under every name a medium may give it
// ("___RNMAP.INF", "___rnmap.inf;1", ...).
bool IsInfoFileName(std::string_view name);

// Reads the whole tree without following links. Info files are left out
// unless `withInfoFiles`.
Snapshot TakeSnapshot(const std::string& root, bool withInfoFiles = false);

struct CompareOptions {
  bool foldCase = false;  // names compared with ASCII letters folded
  // A trailing ";1" or ".;1" that a medium added is ignored; with foldCase
  // off, only on a name without ASCII letters (such a name has no record
  // that could give it back, every other one must come back exactly).
  bool allowVersion = false;
  bool modes = true;  // compare permission bits
};

// "" when `got` equals `want` under `options`; otherwise a description of up
// to `limit` differences, each naming its path.
std::string DiffSnapshots(const Snapshot& want, const Snapshot& got,
                          const CompareOptions& options = {}, size_t limit = 8);

// The bytes with everything outside printable ASCII as \xNN, for messages.
std::string Printable(std::string_view bytes);

// Medium simulations. Each returns "" or a description of what the medium
// would have lost (two names becoming one), naming the path.
// Every name upper-cased, ASCII letters only and trail bytes of `cp` left
// alone, as a reader that upper-cases names shows them.
std::string SimulateUpperCase(const std::string& root, const CodePage& cp);
// Every name lower-cased byte by byte (trail bytes too) and ";1" added to
// every file name (".;1" to a file name without a dot), as Linux shows a disc
// without Rock Ridge or an extraction tool writes it out.
std::string SimulateIsoLowerCase(const std::string& root);
// Every file and directory loses its write permissions, as a copy from a
// read-only medium does.
void RemoveWritePermissions(const std::string& root);
// Hands the tree (the root included) to `uid`:`gid`.
void ChownTree(const std::string& root, uid_t uid, gid_t gid);

// The same snapshot with every write permission bit cleared.
Snapshot WithoutWritePermissions(Snapshot snap);

// Whether `name` is acceptable under the replacement rule `mode` (MODE_...)
// judged with `cp`: for MODE_ISO9660 only letters, digits and '_', at most
// one dot, 8.3. Written apart from the name tests so as not to share their
// faults. `why` receives the reason when not.
bool Acceptable(std::string_view name, int mode, const CodePage& cp, std::string* why);

// True when a record line cannot carry `name`: it holds TAB, CR or LF, or
// split at its backslashes (those that are not trail bytes of `cp`) it has an
// empty, "." or ".." part.
bool BreaksRecord(std::string_view name, const CodePage& cp);
// True when a one-file record cannot name what lies below a directory of
// this name: a record-breaking byte, a backslash that is not the trail byte
// of a character of `cp`, or a lone lead byte at its end (it would swallow
// the backslash after it).
bool BreaksRecordedDirectory(std::string_view name, const CodePage& cp);

// Checks every name below `root` that a replacement with these settings
// covers (files and directories down to the level the walk reaches; with
// `subdirs` off, only the top directory's files); returns "" or one line per
// unacceptable name. `before` is the tree before the replacement and
// `dirRenames` the plan's directory renames (old full path -> new full
// path): names that break a record line are left as they are (and reported)
// by the replacement, and in one-file mode so is everything below a
// directory whose name the record cannot carry; `*leftAsIs` counts them.
std::string UnacceptableNames(const std::string& root, const Snapshot& before,
                              const std::map<std::string, std::string>& dirRenames, int mode,
                              bool subdirs, bool perDir, const CodePage& cp, int* leftAsIs);

// Number of components of a relative path: 1 for an object in the root.
int Depth(std::string_view rel);

}  // namespace rnmap::robust
