// Name tests and new names: the split and join of paths, the 8.3 test, the
// four replacement rules, the "___%05d" names and the upper-case form.
#include "naming/names.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rnmap {
namespace {

// Plain ASCII classes: <cctype> follows the locale, and no byte 0x80-0xFF
// may ever count as a letter or a digit.
bool IsLower(uint8_t b) { return b >= 'a' && b <= 'z'; }
bool IsUpper(uint8_t b) { return b >= 'A' && b <= 'Z'; }
bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsAlnum(uint8_t b) { return IsLower(b) || IsUpper(b) || IsDigit(b); }

// A byte no 8.3 name may hold. Besides the eight the short-name rules name,
// this platform lets a name carry the bytes the DOS file systems reserve
// (and control bytes); such a name cannot reach FAT or ISO 9660 media as it
// is, and a '\' left in a name would read as a separator in a record.
bool IsInvalidShortByte(uint8_t b) {
  switch (b) {
    case ' ':
    case ',':
    case '.':
    case ';':
    case '+':
    case '[':
    case ']':
    case '=':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return b >= 0x01 && b <= 0x1F;
  }
}

uint8_t At(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// CharLen for a position inside `s`, without a call for the bytes that begin
// no multibyte character (all but a few in most names).
size_t LenAt(const CodePage& cp, std::string_view s, size_t i) {
  return cp.IsLeadByte(At(s, i)) ? cp.CharLen(s, i) : 1;
}

// True when every byte of `s` is below 0x80; eight bytes at a time.
bool IsAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<uint8_t>(*p) >= 0x80) return false;
  }
  return true;
}

// The position of the last `c` in `s`, or npos; string_view::rfind walks
// byte by byte, memrchr a vector at a time.
size_t LastOf(std::string_view s, char c) {
  const void* p = memrchr(s.data(), c, s.size());
  return p == nullptr ? std::string_view::npos
                      : static_cast<size_t>(static_cast<const char*>(p) - s.data());
}

// The parts of a path as views into it; see PathParts.
struct PartViews {
  std::string_view dir, base, ext;
};

PartViews SplitViews(std::string_view path, const CodePage& cp) {
  PartViews parts;
  // The kernel knows no code page: every '/' byte separates, so the path is
  // cut there before any multibyte walk. A lead byte at the end of a
  // directory name therefore never swallows the separator after it.
  const size_t slash = LastOf(path, '/');
  const size_t nameStart = (slash == std::string_view::npos) ? 0 : slash + 1;
  parts.dir = path.substr(0, nameStart);
  const std::string_view name = path.substr(nameStart);

  // Most names are plain ASCII up to their last dot, and then that dot is
  // where the walk below would stop last: no byte below 0x80 leads a
  // multibyte character in any code page.
  size_t lastDot = LastOf(name, '.');
  if (lastDot != std::string_view::npos && !IsAscii(name.substr(0, lastDot))) {
    lastDot = std::string_view::npos;
    for (size_t i = 0; i < name.size();) {
      const size_t n = LenAt(cp, name, i);
      if (n == 1 && name[i] == '.') lastDot = i;
      i += n;
    }
  }
  if (lastDot == std::string_view::npos) {
    parts.base = name;
  } else {
    parts.base = name.substr(0, lastDot);
    parts.ext = name.substr(lastDot);
  }
  return parts;
}

// True when a single byte of `part` (multibyte characters are accepted
// whole) is invalid in a short name.
bool HasInvalidShortByte(std::string_view part, const CodePage& cp) {
  for (size_t i = 0; i < part.size();) {
    const size_t n = LenAt(cp, part, i);
    if (n == 1 && IsInvalidShortByte(At(part, i))) return true;
    i += n;
  }
  return false;
}

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any case: a FAT file system
// cannot hold a file of that base name, whatever its extension.
bool IsDeviceName(std::string_view base) {
  for (std::string_view dev : {"CON", "PRN", "AUX", "NUL"}) {
    if (FoldEqual(base, dev)) return true;
  }
  if (base.size() == 4 &&
      (FoldEqual(base.substr(0, 3), "COM") || FoldEqual(base.substr(0, 3), "LPT"))) {
    return base[3] >= '1' && base[3] <= '9';
  }
  return false;
}

// The bytes of an extension after its leading dot (all of it if it has
// none).
std::string_view AfterDot(std::string_view ext) {
  return (!ext.empty() && ext[0] == '.') ? ext.substr(1) : ext;
}

// A multibyte character one of whose trail bytes is a lower-case letter.
bool HasLowerTrail(std::string_view part, const CodePage& cp) {
  for (size_t i = 0; i < part.size();) {
    const size_t n = LenAt(cp, part, i);
    for (size_t k = 1; k < n; ++k) {
      if (IsLower(At(part, i + k))) return true;
    }
    i += n;
  }
  return false;
}

bool HasLeadByte(std::string_view part, const CodePage& cp) {
  for (char c : part) {
    if (cp.IsLeadByte(static_cast<uint8_t>(c))) return true;
  }
  return false;
}

bool HasNonIsoByte(std::string_view part) {
  for (char c : part) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (!IsAlnum(b) && b != '_') return true;
  }
  return false;
}

// Upper-cases the single-byte letters of `part`; multibyte characters are
// copied whole, so a trail byte that happens to be a letter stays as it is.
bool UpperInto(std::string* out, std::string_view part, const CodePage& cp) {
  bool changed = false;
  out->reserve(part.size());
  for (size_t i = 0; i < part.size();) {
    const size_t n = LenAt(cp, part, i);
    if (n == 1 && IsLower(At(part, i))) {
      out->push_back(FoldAscii(part[i]));
      changed = true;
    } else {
      out->append(part.substr(i, n));
    }
    i += n;
  }
  return changed;
}

}  // namespace

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

PathParts SplitPath(std::string_view path, const CodePage& cp) {
  const PartViews v = SplitViews(path, cp);
  PathParts parts;
  parts.dir.assign(v.dir);
  parts.base.assign(v.base);
  parts.ext.assign(v.ext);
  return parts;
}

std::string MakePath(std::string_view drive, std::string_view dir, std::string_view base,
                     std::string_view ext) {
  std::string path;
  path.reserve(drive.size() + dir.size() + base.size() + ext.size() + 2);
  // There are no drives here; a drive given anyway is kept as it is rather
  // than dropped, so nothing of a caller's path is lost.
  path.append(drive);
  if (!dir.empty()) {
    path.append(dir);
    // Only '/' separates on this platform; a trailing '\' is part of a name.
    if (dir.back() != '/') path.push_back('/');
  }
  path.append(base);
  if (!ext.empty() && ext[0] != '.') path.push_back('.');
  path.append(ext);
  return path;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir);
  // An empty directory stands for the current one: the name alone, never
  // "/name", which would point at the root.
  if (!dir.empty() && dir.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

namespace {

bool TestShortParts(const PartViews& p, const CodePage& cp, bool* extensionBad) {
  // The dot counts towards the four bytes.
  if (p.ext.size() > 4 || HasInvalidShortByte(AfterDot(p.ext), cp)) {
    *extensionBad = true;
    return true;
  }
  *extensionBad = false;
  if (p.base.size() > 8) return true;
  if (HasInvalidShortByte(p.base, cp)) return true;
  return IsDeviceName(p.base);
}

}  // namespace

bool TestShortName(std::string_view path, const CodePage& cp, bool* extensionBad) {
  return TestShortParts(SplitViews(path, cp), cp, extensionBad);
}

bool NeedsNewName(std::string_view path, const CodePage& cp, int mode, bool* keepExtension) {
  // Judged on views of the path: the search asks this of every name, and
  // only a name that is replaced costs a new string.
  const PartViews p = SplitViews(path, cp);
  bool extensionBad = false;
  bool replace = TestShortParts(p, cp, &extensionBad);
  // A name that fails the short-name test is replaced with the verdict on
  // its extension from that test alone; the rule's own test is not applied.
  if (!replace) {
    const std::string_view extBody = AfterDot(p.ext);
    // The extension is judged only when it has bytes after its dot, and
    // whether or not the base name was already found at fault.
    switch (mode) {
      case MODE_DBCS_TRAIL:
        replace = HasLowerTrail(p.base, cp);
        if (!extBody.empty() && HasLowerTrail(extBody, cp)) replace = extensionBad = true;
        break;
      case MODE_ALL_DBCS:
        replace = HasLeadByte(p.base, cp);
        if (!extBody.empty() && HasLeadByte(extBody, cp)) replace = extensionBad = true;
        break;
      case MODE_ISO9660:
        // A name that begins or ends with a dot is a valid 8.3 name, but ISO
        // 9660 tools give it back changed (".ABC" as "_ABC", "ABC." as "ABC"),
        // and a name that is not replaced has no record to undo that.
        replace = HasNonIsoByte(p.base) || (p.base.empty() && !p.ext.empty()) || p.ext == ".";
        if (!extBody.empty() && HasNonIsoByte(extBody)) replace = extensionBad = true;
        break;
      case MODE_LONG:
      default:
        break;
    }
  }
  if (!replace) return false;
  // A new name must pass its own rule and survive the media it is made for,
  // or the restore cannot find it there: an extension the rule rejects goes
  // even when the short-name test alone decided (ISO 9660 tools turn
  // "___00001.T-T" into "___00001.T_T"), and so does a lone dot (readers drop
  // a trailing dot).
  const std::string_view extBody = AfterDot(p.ext);
  if (extBody.empty()) {
    extensionBad = true;
  } else if (!extensionBad) {
    switch (mode) {
      case MODE_DBCS_TRAIL:
        extensionBad = HasLowerTrail(extBody, cp);
        break;
      case MODE_ALL_DBCS:
        extensionBad = HasLeadByte(extBody, cp);
        break;
      case MODE_ISO9660:
        extensionBad = HasNonIsoByte(extBody);
        break;
      default:
        break;
    }
  }
  *keepExtension = !extensionBad;
  return true;
}

void MakeNumberedName(std::string* newPath, std::string_view path, const CodePage& cp, int number,
                      bool keepExtension) {
  const PartViews p = SplitViews(path, cp);
  *newPath =
      MakePath({}, p.dir, MakeNewBaseName(number), keepExtension ? p.ext : std::string_view());
}

bool MakeNewName(std::string* newPath, std::string_view path, const CodePage& cp,
                 const NameRule& rule, int& counter, int& dirCounter) {
  bool keepExtension = false;
  if (!NeedsNewName(path, cp, rule.mode, &keepExtension)) return false;
  const int number = rule.resetCounter ? dirCounter : counter;
  // Checked before the counters move: past the last number nothing is made.
  MakeNumberedName(newPath, path, cp, number, keepExtension);
  ++counter;
  ++dirCounter;
  return true;
}

int NumberOfNewName(std::string_view name) {
  if (name.size() < 8 || name.substr(0, 3) != "___") return 0;
  if (name.size() > 8 && name[8] != '.') return 0;
  int number = 0;
  for (size_t i = 3; i < 8; ++i) {
    if (!IsDigit(At(name, i))) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

void FreeNumbers::Clear() {
  used_.assign((kMaxNewNumber + 1 + 63) / 64, 0);
  lowest_ = 1;
}

void FreeNumbers::Use(int number) {
  if (number < 1 || number > kMaxNewNumber) return;
  if (used_.empty()) Clear();
  used_[number / 64] |= uint64_t{1} << (number % 64);
}

int FreeNumbers::TakeLowest() {
  if (used_.empty()) Clear();
  // Every number below lowest_ is used: the search goes on from there.
  for (; lowest_ <= kMaxNewNumber; ++lowest_) {
    uint64_t word = used_[lowest_ / 64];
    if (word == ~uint64_t{0}) {
      lowest_ = (lowest_ / 64 + 1) * 64 - 1;
      continue;
    }
    if (!(word & (uint64_t{1} << (lowest_ % 64)))) {
      const int number = lowest_++;
      Use(number);
      return number;
    }
  }
  return 0;
}

bool MakeUpperName(std::string* upperPath, std::string_view path, const CodePage& cp) {
  const PathParts p = SplitPath(path, cp);
  std::string base, ext;
  const bool baseChanged = UpperInto(&base, p.base, cp);
  const bool extChanged = UpperInto(&ext, p.ext, cp);
  if (!baseChanged && !extChanged) return false;
  *upperPath = MakePath(p.drive, p.dir, base, ext);
  return true;
}

std::string MakeNewBaseName(int number) {
  // A larger number would make a base name longer than eight bytes: no
  // longer a name of the rule it was made for.
  if (number < 0 || number > kMaxNewNumber) {
    throw std::out_of_range("new-name number " + std::to_string(number) + " out of range");
  }
  // "%05d" by hand: the search makes one of these for every name it
  // replaces, and the formatter costs more than the rest of the name.
  char buf[8] = {'_', '_', '_'};
  unsigned n = static_cast<unsigned>(number);
  for (int i = 7; i >= 3; --i) {
    buf[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return std::string(buf, 8);
}

bool HasRecordBreakingByte(std::string_view name) {
  return name.find_first_of("\t\r\n") != std::string_view::npos;
}

std::vector<std::string> SplitRecordedName(std::string_view name, const CodePage& cp) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < name.size();) {
    const size_t n = LenAt(cp, name, i);
    // A separator is a byte standing alone; the trail byte 0x5C of a
    // double-byte character is part of that character.
    if (n == 1 && (name[i] == '\\' || name[i] == '/')) {
      parts.emplace_back(name.substr(start, i - start));
      start = i + 1;
    }
    i += n;
  }
  parts.emplace_back(name.substr(start));
  return parts;
}

}  // namespace rnmap
