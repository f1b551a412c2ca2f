// The generator, snapshot and medium simulations of tree_fixture.h. Built on
// std::filesystem, whose paths on this platform are the raw bytes.
#include "tests/tree_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "naming/names.h"
#include "record/record_name.h"

namespace rnmap::robust {
namespace fs = std::filesystem;
namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) ADD_FAILURE() << "cannot write " << Printable(p.native());
}

// Works on single bytes and knows no code page, so a trail byte in the range A to Z is folded as
// well: 83 41 becomes 83 61.
std::string FoldLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Name templates; '#' is replaced by a number so that one kind can occur
// several times in a directory. Grouped by what they trip up.
const char* const kFileNames[] = {
    // too long for 8.3
    "LongFileName#.txt",
    "LongFileName#.t-t",
    "a very long name #.text",
    "INDEX#.HTML",
    // valid 8.3, upper, lower and mixed case
    "F#.TXT",
    "README#",
    "low#.txt",
    "Mix#.Doc",
    "abc_#.c",
    // blanks and ",;+[]=", several dots, leading and trailing dots, extension only
    "A B#.TXT",
    "x,y#.t",
    "p+q#",
    "[b#]",
    "e=#;x",
    "one.two.#.txt",
    ".hid#",
    "trail#.",
    "..#..",
    ".c#",
    // Shift-JIS: trail bytes 0x5C, 0x7C, a lower- and an upper-case letter, half-width
    // katakana, lead byte 0xE5
    "\x95\x5C#.txt",
    "\x83\x7C#",
    "\x83\x61#.TXT",
    "\x83\x41#",
    "\xB1\xB2\xB3#",
    "\xE5\x5C\xE5\x61#",
    "\x83\x5C",
    // EUC-JP and UTF-8 Japanese
    "\xA4\xA2\xA4\xA4#",
    "\xB4\xC1\xBB\xFA#.txt",
    "\xE6\x97\xA5\xE6\x9C\xAC#.txt",
    "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
    // bytes the original platform forbids in names
    "a\\b#",
    "c:#",
    "st*r#",
    "q?#",
    "\\",
    "x\\y.t",
    // DOS device names
    "CON",
    "nul.txt",
    "AUX",
    "PRN.TXT",
    "COM1",
    "LPT1.TXT",
};

const char* const kDirNames[] = {
    "A long directory name #",
    "SUB#",
    "sub#",
    "Dir.With.Dots#",
    "dir#.",
    ".cfg#",
    "\x95\x5C#",
    "\x83\x61\x83\x41#",
    "\xB1\xB2#",
    "\xA4\xA2#",
    "\xE6\x97\xA5#",
    "back\\slash#",
    "d:#",
    "CON#",
};

// One random engine drives every choice, and number_ and used_ run through the whole tree, so the
// order of the draws is part of the result: adding or moving one changes what is generated after
// it. The standard does not fix the output of uniform_int_distribution, so another standard
// library may build another tree from the same seed.
class Generator {
 public:
  Generator(const TreeOptions& o) : opt_(o), rng_(o.seed) {}

  void Run(const fs::path& root) {
    Fill(root, 0, 10);
    // The deep chain: every level a directory of a random kind and a file.
    fs::path p = root;
    // Level 1 is a directory directly below the root, which makes the level equal to the
    // directory's Depth.
    for (int level = 1; level <= opt_.deepLevels; ++level) {
      p /= PickUnique(p, kDirNames, std::size(kDirNames));
      fs::create_directory(p);
      MakeFile(p / PickUnique(p, kFileNames, std::size(kFileNames)));
      // A file in the level 19 directory has Depth 20, one in the level 20 directory Depth 21.
      // With subdirs on, UnacceptableNames covers the first and not the second, so this name, too
      // long for 8.3, lies on both sides of that limit.
      if (level == 19 || level == 20) MakeFile(p / "LongNameAtTheLimit.txt");
    }
    // PickUnique never hands out two names in one directory that fold alike, so such pairs are
    // written here by hand.
    if (opt_.caseTwins) {
      // Differ only in letter case: one directory cannot hold both on a case-insensitive
      // medium. The second pair differs only in a Shift-JIS trail byte, which a medium
      // that folds byte by byte also takes for one name.
      MakeFile(root / "Twin.txt");
      MakeFile(root / "TWIN.TXT");
      MakeFile(root / "\x83\x41.TXT");
      MakeFile(root / "\x83\x61.TXT");
    }
    if (opt_.readOnly) {
      fs::create_directory(root / "Read Only Dir");
      MakeFile(root / "Read Only Dir" / "Inside a read-only dir.txt");
      ro_dirs_.push_back(root / "Read Only Dir");
    }
    if (opt_.recordBreaking) MakeFile(root / "tab\there.txt");
    if (opt_.symlinks) {
      fs::create_symlink("../../../../../etc", root / "LinkOutside");
      fs::create_symlink("/etc/hostname", root / "abs link");
      // F1.TXT exists only when the draw that took number 1 fell on the template F#.TXT in the
      // root. With other seeds this link dangles too, which TakeSnapshot does not mind because it
      // reads the target without following it.
      fs::create_symlink("F1.TXT", root / "lnk.txt");
      fs::create_symlink("nowhere at all", root / "dangling link");
    }
    // Read-only directories get their mode last, once they are filled.
    for (auto it = ro_dirs_.rbegin(); it != ro_dirs_.rend(); ++it) {
      fs::permissions(*it, fs::perms(0555), fs::perm_options::replace);
    }
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, or the range of the distribution would be reversed.
  int Rand(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Draws templates until one is allowed by the options and still free in dir. The name is
  // reserved in used_ before anything is created under it. Rejected draws still advance the
  // engine, and may use up a number, so turning backslashes or dotEdges off changes the rest of
  // the tree.
  std::string PickUnique(const fs::path& dir, const char* const* pool, size_t n) {
    for (int tries = 0;; ++tries) {
      std::string name = pool[Rand(static_cast<int>(n))];
      if (!opt_.backslashes && name.find('\\') != std::string::npos) continue;
      // Matches the template before '#' is filled in, so these two strings must stay spelled
      // exactly as in kFileNames.
      if (!opt_.dotEdges && pool == kFileNames && (name == "trail#." || name == ".c#")) continue;
      size_t hash = name.find('#');
      // Numbers are not reused anywhere in the tree, so templates that fold alike, such as SUB#
      // and sub#, cannot collide: they give, say, SUB4 and sub5. A template without '#' can be
      // used once per directory.
      if (hash != std::string::npos) name.replace(hash, 1, std::to_string(++number_));
      std::string key = dir.native() + "/" + FoldLower(name);
      if (used_.insert(key).second) return name;
      if (tries > 100) ADD_FAILURE() << "generator ran out of names in " << dir;
    }
  }

  // Random contents let DiffSnapshots notice a name that came back on another file's data, which
  // files of equal contents, such as two empty ones, would hide.
  void MakeFile(const fs::path& p) {
    std::string data;
    // A quarter of the draws give an empty file and the others 0 to 199 bytes. The next line then
    // overrides one in twenty with 70000 bytes, whatever came out here.
    int len = Rand(4) == 0 ? 0 : Rand(200);
    if (Rand(20) == 0) len = 70000;
    for (int i = 0; i < len; ++i) data += static_cast<char>(Rand(256));
    WriteAll(p, data);
    // Needed for the fixed names in Run, which do not come from PickUnique. For names that do, the
    // key is already there and nothing changes.
    used_.insert(p.parent_path().native() + "/" + FoldLower(p.filename().native()));
    // Drawn whether or not readOnly is set, so that option leaves the names and contents of the
    // generated files alone. Without it a 0 falls through to 0644, as 3, 4 and 5 do.
    int m = Rand(6);
    mode_t mode = m == 0 && opt_.readOnly ? 0444 : m == 1 ? 0755 : m == 2 ? 0600 : 0644;
    // Replaces the mode the file was created with, so the umask has no influence on it.
    fs::permissions(p, fs::perms(mode), fs::perm_options::replace);
  }

  // A directory with `files` files and, above `maxLevel`, a few subdirectories.
  void Fill(const fs::path& dir, int level, int files) {
    for (int i = 0; i < files; ++i)
      MakeFile(dir / PickUnique(dir, kFileNames, std::size(kFileNames)));
    // Directories three levels down hold only files. Greater depth comes from the chain in Run.
    if (level >= 3) return;
    // The root gets four subdirectories whatever the seed, a deeper directory 0 to 2.
    int subdirs = level == 0 ? 4 : Rand(3);
    for (int i = 0; i < subdirs; ++i) {
      fs::path sub = dir / PickUnique(dir, kDirNames, std::size(kDirNames));
      fs::create_directory(sub);
      int kind = Rand(5);
      if (kind == 0) continue;  // stays empty
      // Only noted here, and Fill still goes on into it. A parent is noted before the directories
      // inside it, so the backward loop in Run changes the inner ones first.
      if (kind == 1 && opt_.readOnly) ro_dirs_.push_back(sub);
      if (kind == 2) fs::permissions(sub, fs::perms(0700), fs::perm_options::replace);
      Fill(sub, level + 1, 1 + Rand(5));
    }
  }

  TreeOptions opt_;
  std::mt19937 rng_;
  int number_ = 0;
  // Each key is the directory's path, a slash and the folded name, so a name is refused when the
  // directory has it in other letter case.
  std::set<std::string> used_;
  std::vector<fs::path> ro_dirs_;
};

// Children before their directory, so that renaming a child never changes
// the path of something not yet visited.
void ForEachBottomUp(
    const fs::path& dir,
    const std::function<void(const fs::path& dir, const std::vector<fs::directory_entry>&)>& f) {
  // The listing is complete before anything is renamed, because an iterator may or may not show
  // entries that change while it runs. The collected paths stay valid, since dir itself is renamed
  // only later, in the call for its parent.
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) entries.push_back(e);
  for (const fs::directory_entry& e : entries) {
    // is_directory follows links, so the second test is what keeps the walk from leaving the tree
    // through one.
    if (e.is_directory() && !e.is_symlink()) ForEachBottomUp(e.path(), f);
  }
  f(dir, entries);
}

// Renames every entry of every directory by `rename`; a name that two entries
// would share, or that is taken already, is what the medium loses.
std::string RenameAll(const fs::path& root,
                      const std::function<std::string(const std::string&, bool isFile)>& rename) {
  std::string lost;
  ForEachBottomUp(root, [&](const fs::path& dir, const std::vector<fs::directory_entry>& entries) {
    std::map<std::string, std::string> target;  // new name -> old name
    for (const fs::directory_entry& e : entries) {
      std::string oldName = e.path().filename().native();
      // A link counts as a file even when it points to a directory.
      bool isFile = !(e.is_directory() && !e.is_symlink());
      std::string newName = rename(oldName, isFile);
      // The first entry to claim a new name keeps it. A later one is reported and not renamed.
      auto [it, fresh] = target.emplace(newName, oldName);
      if (!fresh) {
        lost += "medium merges '" + Printable(it->second) + "' and '" + Printable(oldName) +
                "' in " + Printable(dir.native()) + "\n";
      }
    }
    for (const auto& [newName, oldName] : target) {
      if (newName == oldName) continue;
      // Through a temporary name, so that a rename never lands on a name another
      // entry still holds.
      fs::rename(dir / oldName, dir / (oldName + ".~sim~"));
    }
    for (const auto& [newName, oldName] : target) {
      if (newName == oldName) continue;
      // Everything that moves has a temporary name by now, so whatever sits at newName is an entry
      // that lost its claim above, such as TWIN.TXT when Twin.txt was listed first and names are
      // upper-cased. A plain rename would silently replace it.
      if (fs::exists(fs::symlink_status(dir / newName))) {
        lost += "medium merges '" + Printable(newName) + "' in " + Printable(dir.native()) + "\n";
        continue;
      }
      fs::rename(dir / (oldName + ".~sim~"), dir / newName);
    }
  });
  return lost;
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "rnmap-robust-XXXXXX").native();
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    // path_ stays empty, which tells the destructor that there is nothing to remove.
    return;
  }
  path_ = tmpl;
  fs::permissions(path_, fs::perms(0755), fs::perm_options::replace);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Works from the top down, because a directory must be readable and searchable before its
  // children can be listed, and writable before remove_all can empty it. Links are not entered, as
  // the chmod would then reach directories outside the tree.
  std::function<void(const fs::path&)> open = [&](const fs::path& d) {
    fs::permissions(d, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const fs::directory_entry& e : fs::directory_iterator(d, ec)) {
      if (e.is_directory(ec) && !e.is_symlink(ec)) open(e.path());
    }
  };
  open(path_);
  fs::remove_all(path_, ec);
}

void GenerateTree(const std::string& root, const TreeOptions& options) {
  Generator(options).Run(root);
}

bool IsInfoFileName(std::string_view name) { return IsRecordName(name); }

// One more than the number of slashes: "a/b/c" gives 3.
int Depth(std::string_view rel) {
  int n = 1;
  for (char c : rel) n += c == '/';
  return n;
}

Snapshot TakeSnapshot(const std::string& root, bool withInfoFiles) {
  Snapshot snap;
  std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& dir,
                                                                      const std::string& rel) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().native();
      // Comes before the descent, so a directory with such a name would be left out with all it
      // holds.
      if (!withInfoFiles && IsInfoFileName(name)) continue;
      std::string r = rel.empty() ? name : rel + "/" + name;
      // Looks at the link itself, so a dangling link is recorded like any other.
      fs::file_status st = e.symlink_status();
      Node n;
      if (fs::is_symlink(st)) {
        n.type = 'l';
        n.data = fs::read_symlink(e.path()).native();
      } else {
        // Keeps the set-id and sticky bits along with the nine permission bits. Links skip this
        // and keep mode 0.
        n.mode = static_cast<mode_t>(st.permissions()) & 07777;
        if (fs::is_directory(st)) {
          n.type = 'd';
          walk(e.path(), r);
        } else {
          n.data = ReadAll(e.path());
        }
      }
      snap.emplace(r, std::move(n));
    }
  };
  walk(root, "");
  return snap;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so a \xNN in the output always stands for one byte: a name a\b
    // prints as a\x5Cb.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

namespace {

// The key under which a medium's form of a name is matched: ";1" and then a
// trailing dot dropped (a reader shows "NAME.;1" for "NAME" and "NAME.;1" for
// "NAME." alike).
std::string VersionKey(const std::string& name) {
  // "NAME.;1" loses ";1" and then the dot, giving "NAME", while "A.TXT;1" gives "A.TXT". The size
  // tests keep the names ";1" and "." whole, so a key does not become empty.
  std::string k = name;
  if (k.size() > 2 && k.compare(k.size() - 2, 2, ";1") == 0) k.resize(k.size() - 2);
  if (k.size() > 1 && k.back() == '.') k.pop_back();
  return k;
}

// Looks at bytes, so a trail byte such as the 61 in 83 61 counts as a letter.
bool HasLetter(std::string_view s) {
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

// Returns at least one component, an empty one for an empty path, so callers may use back()
// without a test.
std::vector<std::string> Components(const std::string& rel) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    out.push_back(rel.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

}  // namespace

std::string DiffSnapshots(const Snapshot& want, const Snapshot& got, const CompareOptions& options,
                          size_t limit) {
  // Paths are paired by this loosened key, and the real names are judged afterwards. That way a
  // name that came back slightly wrong is reported as differing rather than as one missing and one
  // unexpected path.
  auto key = [&](const std::string& rel) {
    std::string out;
    for (const std::string& c : Components(rel)) {
      std::string name = options.allowVersion ? VersionKey(c) : c;
      if (options.foldCase) name = FoldLower(name);
      if (!out.empty()) out += '/';
      out += name;
    }
    return out;
  };
  // The pointers refer into want and got, which outlive both maps. If two paths reduce to one key,
  // the first in path order stands for it.
  std::map<std::string, const Snapshot::value_type*> a, b;
  for (const auto& e : want) a.emplace(key(e.first), &e);
  for (const auto& e : got) b.emplace(key(e.first), &e);

  std::string out;
  size_t count = 0;
  auto note = [&](const std::string& line) {
    // Counts past the limit as well, so the last line can tell how many were left out: 11
    // differences with a limit of 8 end in "... and 3 more".
    if (count++ < limit) out += line + "\n";
  };
  for (const auto& [k, w] : a) {
    auto it = b.find(k);
    if (it == b.end()) {
      note("missing: " + Printable(w->first));
      continue;
    }
    const std::string& gotPath = it->second->first;
    // The last component decides: the directories above it are judged as entries
    // of their own.
    std::string wn = Components(w->first).back(), gn = Components(gotPath).back();
    auto eq = [&](const std::string& x, const std::string& y) {
      return options.foldCase ? FoldLower(x) == FoldLower(y) : x == y;
    };
    bool same = eq(gn, wn);
    bool versioned = options.allowVersion && !same && (eq(gn, wn + ";1") || eq(gn, wn + ".;1"));
    // Equal keys are not enough. With foldCase off, "1_2" coming back as "1_2.;1" passes, but
    // "A_2" as "A_2.;1" is noted because it has a letter. "NAME." coming back as "NAME" is noted
    // too, being neither the same name nor one with a version added.
    if (!(same || versioned) || (versioned && !options.foldCase && HasLetter(wn))) {
      note("name differs: " + Printable(w->first) + " came back as " + Printable(gotPath));
    }
    const Node& x = w->second;
    const Node& y = it->second->second;
    // Contents are compared only between objects of one type, since data holds a link's target but
    // a file's bytes.
    if (x.type != y.type) {
      note(std::string("type differs: ") + Printable(w->first) + " " + x.type + " vs " + y.type);
    } else if (x.data != y.data) {
      note((x.type == 'l' ? "link target differs: " : "contents differ: ") + Printable(w->first));
    }
    if (options.modes && x.mode != y.mode) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " mode %04o vs %04o", x.mode, y.mode);
      note("mode differs: " + Printable(w->first) + buf);
    }
  }
  // Only the keys are checked here, as the pairs found in both maps were compared above.
  for (const auto& [k, g] : b) {
    if (!a.count(k)) note("unexpected: " + Printable(g->first));
  }
  if (count > limit) out += "... and " + std::to_string(count - limit) + " more\n";
  return out;
}

bool Acceptable(std::string_view name, int mode, const CodePage& cp, std::string* why) {
  // No byte of a multibyte character in these pages is a '.', so the last dot
  // byte is the last dot character.
  size_t dot = name.rfind('.');
  // Splitting at the last dot leaves any earlier one in base, where the character list below
  // refuses it: "a.b.c" becomes "a.b" and "c". ".c1" has an empty base and "trail2." an empty
  // extension, and both pass.
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fail = [&](const char* reason) {
    *why = reason;
    return false;
  };
  if (base.size() > 8) return fail("base name longer than 8 bytes");
  if (ext.size() > 3) return fail("extension longer than 3 bytes");
  for (std::string_view part : {base, ext}) {
    for (size_t i = 0; i < part.size();) {
      // Going by whole characters keeps a trail byte, such as the 5C in 95 5C, from being judged
      // as a character of its own.
      size_t len = cp.CharLen(part, i);
      unsigned char c = static_cast<unsigned char>(part[i]);
      if (len == 1) {
        if (std::string_view(" ,.;+[]=").find(static_cast<char>(c)) != std::string_view::npos) {
          return fail("character invalid in a short name");
        }
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (mode == MODE_ISO9660 && !alnum && c != '_') return fail("not a letter, digit or _");
      } else {
        // Relies on CharLen giving more than 1 only where a second byte follows within part.
        unsigned char trail = static_cast<unsigned char>(part[i + 1]);
        if (mode == MODE_ISO9660) return fail("multibyte character");
        if (mode == MODE_ALL_DBCS) return fail("multibyte character");
        // In this mode 83 61 is refused and 83 41 passes. Modes not tested in this branch accept
        // multibyte characters whatever the trail byte.
        if (mode == MODE_DBCS_TRAIL && trail >= 'a' && trail <= 'z') {
          return fail("lower-case letter as a trail byte");
        }
      }
      i += len;
    }
  }
  return true;
}

bool BreaksRecord(std::string_view name, const CodePage& cp) {
  if (name.find_first_of("\t\r\n") != std::string_view::npos) return true;
  // Split by hand rather than with the splitter under test.
  std::string part;
  // Tests the part collected so far, so it has to run before part is cleared.
  auto bad = [&] { return part.empty() || part == "." || part == ".."; };
  bool any = false;
  for (size_t i = 0; i < name.size();) {
    size_t len = cp.CharLen(name, i);
    if (len == 1 && name[i] == '\\') {
      if (bad()) return true;
      part.clear();
      any = true;
    } else {
      part.append(name.substr(i, len));
    }
    i += len;
  }
  // The last part has no backslash after it and is tested here, but only if the name was split at
  // all. "x\y.t" gives two good parts and passes, while "a\" ends in an empty one and breaks the
  // record.
  return any && bad();
}

bool BreaksRecordedDirectory(std::string_view name, const CodePage& cp) {
  if (BreaksRecord(name, cp)) return true;
  size_t i = 0;
  while (i < name.size()) {
    size_t len = cp.CharLen(name, i);
    if (len == 1 && name[i] == '\\') return true;
    // A lead byte of length 1 at the end has no trail byte yet. In a recorded path a backslash
    // follows it, and E5 5C would then read as one Shift-JIS character.
    if (i + len == name.size() && len == 1 && cp.IsLeadByte(static_cast<uint8_t>(name[i]))) {
      return true;
    }
    i += len;
  }
  return false;
}

std::string UnacceptableNames(const std::string& root, const Snapshot& before,
                              const std::map<std::string, std::string>& dirRenames, int mode,
                              bool subdirs, bool perDir, const CodePage& cp, int* leftAsIs) {
  auto covered = [&](const std::string& rel, const Node& node) {
    // With subdirs on, directories count down to Depth 19 and other objects down to Depth 20. The
    // names Generator::Run puts at levels 19 and 20 depend on these numbers.
    int depth = Depth(rel);  // the directory holding it is at level depth - 1
    return subdirs ? depth - 1 < 19 || (depth - 1 == 19 && node.type != 'd')
                   : depth == 1 && node.type != 'd';
  };
  // What the replacement leaves as it is, found in the tree as it was and
  // followed to where it lies now: its directories may have been renamed.
  std::set<std::string> left;
  for (const auto& [rel, node] : before) {
    if (!covered(rel, node)) continue;
    std::vector<std::string> names = Components(rel);
    bool broken = BreaksRecord(names.back(), cp);
    // Stops before the last component, which BreaksRecord has judged. With perDir the directories
    // above do not matter, so the loop does not run.
    for (size_t i = 0; !perDir && i + 1 < names.size(); ++i) {
      broken |= BreaksRecordedDirectory(names[i], cp);
    }
    if (!broken) continue;
    // dirRenames is keyed by old full paths, so oldPath grows from old names only, while now
    // collects the current ones. If "Long dir" became "LONGDIR", the file "Long dir/x" is looked
    // for at "LONGDIR/x".
    std::string oldPath = root, now;
    for (size_t i = 0; i < names.size(); ++i) {
      oldPath += "/" + names[i];
      auto it = dirRenames.find(oldPath);
      std::string name = names[i];
      // Only the last name of the new path is taken, as now already holds the new names of the
      // directories above.
      if (it != dirRenames.end()) name = it->second.substr(it->second.rfind('/') + 1);
      now += (i ? "/" : "") + name;
    }
    left.insert(now);
  }
  *leftAsIs = static_cast<int>(left.size());

  std::string out;
  for (const auto& [rel, node] : TakeSnapshot(root)) {
    // left holds paths as they are after the renames, so it can be compared with this fresh
    // snapshot. Renaming does not change a path's Depth, so covered still applies.
    if (!covered(rel, node) || left.count(rel)) continue;
    std::string why;
    if (!Acceptable(Components(rel).back(), mode, cp, &why)) {
      out += Printable(rel) + ": " + why + "\n";
    }
  }
  return out;
}

std::string SimulateUpperCase(const std::string& root, const CodePage& cp) {
  return RenameAll(root, [&](const std::string& name, bool) {
    std::string out = name;
    for (size_t i = 0; i < out.size();) {
      size_t len = cp.CharLen(out, i);
      // Only characters of one byte are changed. Upper-casing the trail byte of 83 61 would give
      // 83 41, a different character.
      if (len == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
      i += len;
    }
    return out;
  });
}

std::string SimulateIsoLowerCase(const std::string& root) {
  return RenameAll(root, [](const std::string& name, bool isFile) {
    std::string out = FoldLower(name);
    // The dot is looked for in the whole name: "README" becomes "readme.;1" and "A.TXT" becomes
    // "a.txt;1". Directories change only in case.
    if (isFile) out += name.find('.') == std::string::npos ? ".;1" : ";1";
    return out;
  });
}

void RemoveWritePermissions(const std::string& root) {
  ForEachBottomUp(root, [](const fs::path&, const std::vector<fs::directory_entry>& entries) {
    for (const fs::directory_entry& e : entries) {
      // Changing permissions through a link would alter its target, which may lie outside the
      // tree.
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms(0222), fs::perm_options::remove);
    }
  });
  // ForEachBottomUp hands over the entries of each directory but never the root, so it is done
  // here.
  fs::permissions(root, fs::perms(0222), fs::perm_options::remove);
}

void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  // lchown changes a link itself and not its target. The iterator below does not yield the root,
  // hence the separate call, and by default it does not descend through links.
  if (lchown(root.c_str(), uid, gid) != 0) ADD_FAILURE() << "lchown " << root;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (lchown(e.path().c_str(), uid, gid) != 0) ADD_FAILURE() << "lchown " << e.path();
  }
}

Snapshot WithoutWritePermissions(Snapshot snap) {
  // Works on a copy, so the caller's snapshot keeps its modes. 0644 becomes 0444, and the 0 of a
  // link stays 0.
  for (auto& [rel, n] : snap) n.mode &= ~static_cast<mode_t>(0222);
  return snap;
}

}  // namespace rnmap::robust
