// Name tests and new names: whether a name must be replaced under a rule, the
// "___%05d" name that replaces it, its upper-case form, and the split and
// join of paths. Pure functions over byte strings; nothing here touches the
// file system.
//
// Paths are POSIX paths: '/' is the only separator and there are no drives.
// A path is cut into components at '/' first (the kernel knows no code page,
// so every '/' byte separates); the multibyte walk runs inside one component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"

namespace rnmap {

// An ASCII letter in upper case, any other byte as it is. Media that ignore
// letter case compare names this way, byte by byte, trail bytes of
// double-byte characters included, so the code page plays no part.
inline char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// True when `a` and `b` are equal after FoldAscii on every byte.
bool FoldEqual(std::string_view a, std::string_view b);

enum ReplaceMode {
  MODE_LONG = 0,
  MODE_DBCS_TRAIL = 1,
  MODE_ALL_DBCS = 2,
  MODE_ISO9660 = 3,
};

// The components of a path. `drive` is always empty on this platform; it is
// kept so that MakePath(SplitPath(p)) reads as the join of four parts.
struct PathParts {
  std::string drive;
  std::string dir;   // up to and including the last '/', or empty
  std::string base;  // the name up to its last dot
  std::string ext;   // from the last dot of the name, dot included, or empty
};

PathParts SplitPath(std::string_view path, const CodePage& cp);
// dir + '/' (unless dir is empty or its last byte is '/') + base + ('.' unless
// ext is empty or begins with '.') + ext.
std::string MakePath(std::string_view drive, std::string_view dir, std::string_view base,
                     std::string_view ext);
inline std::string MakePath(const PathParts& p) { return MakePath(p.drive, p.dir, p.base, p.ext); }

// Joins a name onto a directory path with '/' unless the path already ends
// in '/'. An empty directory gives the name alone.
std::string JoinPath(std::string_view dir, std::string_view name);

// True when the name (last component) of `path` is not a valid 8.3 name.
// *extensionBad is always set: true when the extension is at fault.
bool TestShortName(std::string_view path, const CodePage& cp, bool* extensionBad);

// The largest number a new name takes: "___" and five digits make the eight
// bytes of a short base name.
inline constexpr int kMaxNewNumber = 99999;

// The rule settings and counters MakeNewName works with. `counter` is the
// run-wide counter, `dirCounter` that of the directory being listed.
struct NameRule {
  int mode = MODE_ISO9660;
  bool resetCounter = false;
};

// True when the name in `path` must be replaced under the rule `mode`;
// *keepExtension then says whether its new name keeps the extension (an
// extension the rule would reject, or a lone dot, goes).
bool NeedsNewName(std::string_view path, const CodePage& cp, int mode, bool* keepExtension);

// `path` with its name replaced by the new name of `number` (0 to
// kMaxNewNumber; anything else throws std::out_of_range), the extension kept
// or not.
void MakeNumberedName(std::string* newPath, std::string_view path, const CodePage& cp, int number,
                      bool keepExtension);

// True when the name in `path` must be replaced under `rule`; *newPath then
// holds the path under the new name and both counters have advanced by one.
// False: *newPath untouched, counters unchanged. The number the counters
// give must be at most kMaxNewNumber (std::out_of_range otherwise, nothing
// changed): past it, a caller that knows the directory finds a number still
// free there (FreeNumbers).
bool MakeNewName(std::string* newPath, std::string_view path, const CodePage& cp,
                 const NameRule& rule, int& counter, int& dirCounter);

// The number a new name uses when `name` is of its form, "___" and five
// digits with or without an extension; 0 for any other name.
int NumberOfNewName(std::string_view name);

// The numbers 1 to kMaxNewNumber a directory's new names may still take:
// those no name in it, existing or planned, uses.
class FreeNumbers {
 public:
  // All free.
  void Clear();
  // `number` is used (numbers out of range are ignored).
  void Use(int number);
  // The lowest free number, now used; 0 when none is left.
  int TakeLowest();

 private:
  std::vector<uint64_t> used_;
  int lowest_ = 1;
};

// True when the upper-case form of the name in `path` differs from it;
// *upperPath then holds the path with the upper-case name. Trail bytes of
// multibyte characters are never changed; the directory part is not looked at.
bool MakeUpperName(std::string* upperPath, std::string_view path, const CodePage& cp);

// "___%05d" for a number from 0 to kMaxNewNumber; std::out_of_range for
// any other, whose name would not be a short one.
std::string MakeNewBaseName(int number);

// True when the name contains a byte the record format cannot hold (TAB, CR,
// LF).
bool HasRecordBreakingByte(std::string_view name);

// Splits a name recorded in an info file into its components at '\' or '/',
// aware of the code page: a trail byte 0x5C is never a separator. Empty
// components are kept (as empty strings) so a caller can reject them.
std::vector<std::string> SplitRecordedName(std::string_view name, const CodePage& cp);

}  // namespace rnmap
