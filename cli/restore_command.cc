// `rnmap restore`: runs the restore engine over a directory and prints one
// line per restored entry on stdout, reports and the summary on stderr.
#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/report_text.h"
#include "naming/codepage.h"
#include "naming/names.h"
#include "platform/iso_image.h"
#include "restore/restore_engine.h"
#include "restore/tree_copy.h"

namespace rnmap::cli {
namespace {

// Ctrl-C stops the run between two steps, as the dialog's stop button does,
// so that nothing is left half done and the summary still comes.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnStopSignal(int) { g_stop = 1; }

struct RestoreArgs {
  bool subdirs = false;
  bool deleteInfo = false;
  bool dryRun = false;
  std::string dir;
  // Whether the user chose the code page: only then are the records read
  // with it alone; otherwise the locale's is tried first.
  bool codepageGiven = false;
  std::string to;      // --to: restore into this copy of `dir`
  std::string recode;  // --recode: the code page old names are written in
  bool keepInfo = false;
};

// Lines gathered into one buffer and written in large blocks: a restore can
// print a million of them. Names are shown as the display policy says.
class CliSink : public RestoreSink, public CopyReporter {
 public:
  CliSink(const Display& display, bool quiet, bool progress)
      : display_(display), quiet_(quiet), progress_(progress) {
    out_.reserve(kFlushAt + 1024);
  }
  ~CliSink() override { Flush(); }

  // Names restored with --recode are written in that page, and shown from it.
  void SetRestoredNamesPage(const CodePage& page) {
    recoded_ = std::make_unique<Display>(page, display_.form(), TerminalCodeset());
  }
  // A dry run of a copy looks at the source, and shows the paths the copy
  // would have.
  void ShowUnder(const std::string& from, const std::string& to) {
    prefixFrom_ = from;
    prefixTo_ = to;
  }
  // A copy remembers what the restore gave a name, to tell the names no
  // record changed from them.
  void CollectRestored(FileSystem* fs) { inodeFs_ = fs; }
  const std::unordered_set<ino_t>& restored() const { return restored_; }
  void SetTotalBytes(uint64_t total) { totalBytes_ = total; }

  void OnRestored(std::string_view from, std::string_view to) override {
    if (inodeFs_ != nullptr) {
      FileStatus st;
      if (inodeFs_->GetStatus(std::string(to), &st).ok()) restored_.insert(st.ino);
    }
    if (quiet_) return;
    const std::string shownFrom = Under(from), shownTo = Under(to);
    if (!recoded_ || display_.form() == NameForm::kRaw) {
      // "FROM -> TO": the path under the new name, the path under the old one.
      display_.AppendPair(&out_, shownFrom, shownTo);
    } else {
      const std::string a = Mixed(shownFrom), b = Mixed(shownTo);
      out_ += a;
      const size_t width = DisplayWidth(a);
      if (width < 20) out_.append(20 - width, ' ');
      out_ += " -> " + b + "\n";
    }
    if (out_.size() >= kFlushAt) Flush();
  }

  void OnReport(Kind kind, const Report& report) override {
    if (quiet_ && kind == Kind::kWarning) return;
    PrintLine(kind, ReportText(report, [this](std::string_view b) { return display_.Shown(b); }));
  }

  void OnCopyFailure(std::string_view message) override {
    PrintLine(Kind::kFailure, display_.Shown(message));
  }
  void OnCopyProgress(uint64_t bytes) override {
    if (!quiet_) progress_.Show("copying", bytes, totalBytes_, "bytes");
  }

  void Flush() {
    if (out_.empty()) return;
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

  // The records are found as the walk goes: their lines so far are no
  // total, so the progress shows none.
  void Progress(const CRestoreEngine::Counts& c) {
    if (!quiet_) progress_.Show("restoring", c.restored, 0, "restored");
  }
  void ClearProgress() { progress_.Clear(); }

 private:
  static constexpr size_t kFlushAt = 1 << 16;

  void PrintLine(Kind kind, const std::string& text) {
    // What came before it on stdout first, so a terminal shows them in order.
    Flush();
    std::fflush(stdout);
    progress_.Clear();
    std::string line = kind == Kind::kFailure ? "rnmap: failed: " : "rnmap: warning: ";
    line += text;
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  std::string Under(std::string_view path) const {
    if (prefixFrom_.empty() || path.substr(0, prefixFrom_.size()) != prefixFrom_) {
      return std::string(path);
    }
    return prefixTo_ + std::string(path.substr(prefixFrom_.size()));
  }

  // With --recode a path holds names of both pages: those the run wrote,
  // and those it found. Each name is shown from the page it reads in,
  // today's first.
  std::string Mixed(std::string_view path) const {
    std::string out, scratch;
    const CodePage& today = recoded_->codePage();
    size_t start = 0;
    for (;;) {
      size_t slash = path.find('/', start);
      std::string_view name =
          path.substr(start, slash == std::string_view::npos ? slash : slash - start);
      out += (RecodeName(name, today, today, &scratch) ? *recoded_ : display_).Shown(name);
      if (slash == std::string_view::npos) return out;
      out.push_back('/');
      start = slash + 1;
    }
  }

  const Display& display_;
  std::unique_ptr<Display> recoded_;
  bool quiet_;
  ProgressLine progress_;
  std::string out_;
  std::string prefixFrom_, prefixTo_;
  FileSystem* inodeFs_ = nullptr;
  std::unordered_set<ino_t> restored_;
  uint64_t totalBytes_ = 0;
};

// The engine through its steps until done or stopped by a signal. Returns
// whether it was stopped; *refused whether the run refused to start.
bool RunEngine(FileSystem& fs, const std::string& target, const RestoreOptions& options,
               CliSink& sink, CRestoreEngine::Counts* counts, bool* refused) {
  CRestoreEngine engine(fs, sink);
  engine.Begin(target, options);
  unsigned long steps = 0;
  while (!g_stop && engine.Step() != 0) {
    if ((++steps & 1023) == 0) sink.Progress(engine.counts());
  }
  const bool stopped = g_stop != 0;
  engine.End();
  sink.Flush();
  std::fflush(stdout);
  sink.ClearProgress();
  *counts = engine.counts();
  *refused = engine.refusedToStart();
  return stopped;
}

void PrintSummary(const CRestoreEngine::Counts& c, bool dry) {
  std::fprintf(stderr, "rnmap: %s%llu %s, %llu already restored, %llu %s, %s; %s read, %llu %s\n",
               dry ? "dry run, nothing changed: " : "", static_cast<unsigned long long>(c.restored),
               dry ? "to restore" : "restored", static_cast<unsigned long long>(c.alreadyRestored),
               static_cast<unsigned long long>(c.failed), dry ? "would fail" : "failed",
               Counted(c.warnings, "warning").c_str(),
               Counted(c.infoFilesRead, "info file").c_str(),
               static_cast<unsigned long long>(c.infoFilesDeleted), dry ? "to delete" : "deleted");
  if (!c.codepages.empty()) {
    std::string pages;
    for (const auto& [name, records] : c.codepages) {
      if (!pages.empty()) pages += ", ";
      pages += name;
      if (c.codepages.size() > 1) pages += " (" + Counted(records, "info file") + ")";
    }
    std::fprintf(stderr, "rnmap: names read as code page %s\n", pages.c_str());
  }
  if (c.notRecoded > 0) {
    std::fprintf(stderr, "rnmap: %s could not be converted and %s the bytes they had\n",
                 Counted(c.notRecoded, "old name").c_str(),
                 dry ? "would be restored with" : "were restored with");
  }
}

// The signals that stop a run between two steps, set for one scope.
class StopSignals {
 public:
  StopSignals()
      : int_(std::signal(SIGINT, OnStopSignal)),
        term_(std::signal(SIGTERM, OnStopSignal)),
        hup_(std::signal(SIGHUP, OnStopSignal)) {
    g_stop = 0;
  }
  ~StopSignals() {
    std::signal(SIGINT, int_);
    std::signal(SIGTERM, term_);
    std::signal(SIGHUP, hup_);
  }

 private:
  decltype(SIG_DFL) int_, term_, hup_;
};

// What the restore in place and the restore into a copy take alike: the
// dry run, the code page and its detection, the names' recoding.
RestoreOptions SharedOptions(const RestoreArgs& args, const Context& ctx, CliSink& sink) {
  RestoreOptions options;
  options.dryRun = args.dryRun ? 1 : 0;
  options.codepage = ctx.codepage;
  options.detect = args.codepageGiven ? 0 : 1;
  if (!args.recode.empty()) {
    options.recode = CodePage::FromName(args.recode);
    sink.SetRestoredNamesPage(*options.recode);
  }
  return options;
}

int RunRestore(const RestoreArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  const std::string shownDir = ctx.display->Shown(args.dir);
  FileStatus st;
  Status s = fs.GetStatus(args.dir, &st);
  // A link given as the target is the user's choice: look at what it names.
  if (s.ok() && st.is_link) s = fs.GetStatus(JoinPath(args.dir, "."), &st);
  if (!s.ok()) {
    std::fprintf(stderr, "rnmap restore: '%s': %s\n", shownDir.c_str(), s.Reason().c_str());
    return kExitUsage;
  }
  if (!st.is_dir) {
    std::fprintf(stderr, "rnmap restore: '%s': not a directory\n", shownDir.c_str());
    return kExitUsage;
  }

  CliSink sink(*ctx.display, ctx.quiet, ctx.stderrIsTty);
  RestoreOptions options = SharedOptions(args, ctx, sink);
  options.m_bSubdirs = args.subdirs ? 1 : 0;
  options.m_bDeleteInfo = args.deleteInfo ? 1 : 0;

  CRestoreEngine::Counts c;
  bool refused = false, stopped = false;
  {
    StopSignals signals;
    stopped = RunEngine(fs, args.dir, options, sink, &c, &refused);
  }
  if (stopped) {
    std::fputs(
        "rnmap: stopped; what is not restored yet is still recorded: run it again to finish\n",
        stderr);
  }
  PrintSummary(c, args.dryRun);
  // A record that could not be taken at all (a replacement running, not a
  // record) leaves its names as they are: the run could not do its work
  // unless other records were restored.
  if (refused || (c.recordsRefused > 0 && c.restored == 0)) return kExitUsage;
  // Nothing to restore is no success: the user meant another directory, or
  // -r (the report said which).
  return (stopped || c.failed > 0 || c.warnings > 0 || c.notRecoded > 0 || c.nothingFound)
             ? kExitPartial
             : kExitOk;
}

// --- Restoring into a copy ---------------------------------------------------

// Refuses what cannot be looked at; a link given by the user is followed, as
// the user chose it.
Status StatusOfGiven(FileSystem& fs, const std::string& path, FileStatus* st) {
  Status s = fs.GetStatus(path, st);
  if (s.ok() && st->is_link) s = fs.GetStatus(JoinPath(path, "."), st);
  return s;
}

// `path` without trailing slashes, split into the directory it lies in and
// its last name.
void SplitLast(const std::string& path, std::string* dir, std::string* name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = p;
  } else {
    *dir = slash == 0 ? "/" : p.substr(0, slash);
    *name = p.substr(slash + 1);
  }
}

// Whether the directory `dir` is `ancestor` or lies anywhere beneath it,
// going up through "..": what the kernel takes for the parent, whatever
// links the path passed through.
bool LiesWithin(FileSystem& fs, const std::string& dir, const FileStatus& ancestor) {
  std::string cur = dir;
  FileStatus st, up;
  for (int i = 0; i < 4096; ++i) {
    if (!fs.GetStatus(JoinPath(cur, "."), &st).ok()) return false;
    if (st.dev == ancestor.dev && st.ino == ancestor.ino) return true;
    const std::string parent = JoinPath(cur, "..");
    if (!fs.GetStatus(JoinPath(parent, "."), &up).ok()) return false;
    if (up.dev == st.dev && up.ino == st.ino) return false;  // the root
    cur = parent;
  }
  return false;
}

int RunCopy(const RestoreArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  const std::string shownSource = ctx.display->Shown(args.dir);
  const std::string shownDest = ctx.display->Shown(args.to);
  auto refuse = [](const std::string& what, const std::string& why) {
    std::fprintf(stderr, "rnmap restore: '%s': %s\n", what.c_str(), why.c_str());
    return kExitUsage;
  };

  // The source: a directory, or an image file. Nothing is written to it.
  FileStatus src;
  Status s = StatusOfGiven(fs, args.dir, &src);
  if (!s.ok()) return refuse(shownSource, s.Reason());
  std::unique_ptr<IsoImage> image;
  if (src.is_file) {
    std::string why;
    s = IsoImage::Open(args.dir, &image, &why);
    if (!s.ok()) return refuse(shownSource, "not a readable ISO 9660 image: " + why);
    for (const std::string& name : image->Refused()) {
      std::fprintf(stderr, "rnmap: warning: '%s' in the image cannot be a name here; not copied\n",
                   ctx.display->Shown(name).c_str());
    }
  } else if (!src.is_dir) {
    return refuse(shownSource, "neither a directory nor an image file");
  }

  // The destination: absent (made here) or an empty directory, never within
  // the source.
  FileStatus dst;
  s = StatusOfGiven(fs, args.to, &dst);
  bool destMissing = s.IsNotFound();
  if (!s.ok() && !destMissing) return refuse(shownDest, s.Reason());
  std::string destParent, destName;
  SplitLast(args.to, &destParent, &destName);
  if (!destMissing) {
    if (!dst.is_dir) return refuse(shownDest, "exists and is not a directory");
    std::unique_ptr<DirHandle> h;
    s = fs.OpenDir(JoinPath(args.to, "."), &h);
    if (!s.ok()) return refuse(shownDest, s.Reason());
    FindData fd;
    Status err;
    while (h->Next(&fd, &err)) {
      if (fd.name != "." && fd.name != "..") {
        return refuse(shownDest, "not empty; the copy goes into an empty or new directory");
      }
    }
  }
  if (src.is_dir && LiesWithin(fs, destMissing ? destParent : args.to, src)) {
    return refuse(shownDest, "lies within the source, which is never written to");
  }

  CliSink sink(*ctx.display, ctx.quiet, ctx.stderrIsTty);
  RestoreOptions options = SharedOptions(args, ctx, sink);
  // The copy is restored whole, and keeps no record unless asked to.
  options.m_bSubdirs = 1;
  options.m_bDeleteInfo = (args.deleteInfo || !args.keepInfo) ? 1 : 0;
  FileSystem& srcFs = image ? image->fs() : fs;

  StopSignals signals;

  if (args.dryRun) {
    // What the copy would restore, seen on the source itself.
    sink.ShowUnder(args.dir, args.to);
    CRestoreEngine::Counts c;
    bool refused = false;
    const bool stopped = RunEngine(srcFs, args.dir, options, sink, &c, &refused);
    PrintSummary(c, true);
    if (refused || (c.recordsRefused > 0 && c.restored == 0)) return kExitUsage;
    return (stopped || c.failed > 0 || c.notRecoded > 0) ? kExitPartial : kExitOk;
  }

  if (destMissing) {
    s = fs.MakeDirBeneath(destParent, destName);
    if (!s.ok()) return refuse(shownDest, "cannot be made: " + s.Reason());
  }

  // The copy, with the records as they are.
  TreeCopy copy(fs, args.to, sink);
  Status stop;
  auto visit = [&](const TreeEntry& e, ReadableFile* contents) {
    if (g_stop) return Status::FromErrno("copy", args.dir, ECANCELED);
    return copy.Add(e, contents);
  };
  if (image) {
    sink.SetTotalBytes(image->TotalBytes());
    std::string why;
    stop = image->Stream(visit, &why);
    if (!stop.ok() && stop.code() != ECANCELED && !why.empty()) {
      sink.OnCopyFailure(args.dir + ": " + why);
    }
  } else {
    if (ctx.stderrIsTty) {
      uint64_t total = 0;
      WalkDirectory(fs, args.dir, false, sink, [&](const TreeEntry& e, ReadableFile*) {
        total += e.size;
        return Status::OK();
      }).ok();
      sink.SetTotalBytes(total);
    }
    stop = WalkDirectory(fs, args.dir, true, sink, visit);
  }
  sink.ClearProgress();
  const TreeCopy::Counts& cc = copy.counts();
  const bool copyComplete = stop.ok() && cc.failed == 0;
  if (!stop.ok()) {
    std::fprintf(stderr, "rnmap: the copy %s: %s\n",
                 stop.code() == ECANCELED ? "was stopped" : "stopped",
                 stop.code() == ECANCELED ? "what is copied stays" : stop.ToString().c_str());
  }
  std::fprintf(stderr,
               "rnmap: copied %llu files (%llu bytes), %llu directories, %llu links into '%s'%s\n",
               static_cast<unsigned long long>(cc.files), static_cast<unsigned long long>(cc.bytes),
               static_cast<unsigned long long>(cc.dirs), static_cast<unsigned long long>(cc.links),
               shownDest.c_str(),
               cc.failed > 0 ? ("; " + std::to_string(cc.failed) + " not copied").c_str() : "");
  if (g_stop) {
    std::fputs(
        "rnmap: stopped before the restore; the copy keeps its records: "
        "`rnmap restore -r DEST` gives it its names\n",
        stderr);
    return kExitPartial;
  }

  // The restore, on the copy.
  sink.CollectRestored(&fs);
  CRestoreEngine::Counts c;
  bool refused = false;
  const bool stopped = RunEngine(fs, args.to, options, sink, &c, &refused);
  if (stopped) {
    std::fputs(
        "rnmap: stopped; what is not restored yet is still recorded: run it again to finish\n",
        stderr);
  }

  // The names no record covers, and the directories' times.
  FinishOptions finish;
  finish.recodeTo = options.recode;
  // Names no record changed are read with the page the records were found
  // in (the one most of them were, should they differ); an image's Unicode
  // names are UTF-8.
  finish.namesFrom = ctx.codepage;
  uint64_t most = 0;
  for (const auto& [name, records] : c.codepages) {
    if (records > most) {
      most = records;
      if (std::optional<CodePage> page = CodePage::FromName(name)) finish.namesFrom = *page;
    }
  }
  if (image && image->UnicodeNames()) finish.namesFrom = CodePage(CodePage::Kind::kUtf8);
  finish.restored = &sink.restored();
  FinishCounts f = FinishCopy(fs, args.to, copy.dirTimes(), finish, sink);

  PrintSummary(c, false);
  if (f.uncovered > 0) {
    std::fprintf(stderr, "rnmap: %llu names that no record changed are as they were copied%s\n",
                 static_cast<unsigned long long>(f.uncovered),
                 options.recode ? (" (" + std::to_string(f.recoded) + " converted to " +
                                   options.recode->Name() + ")")
                                      .c_str()
                                : "");
  }
  const bool partial = stopped || refused || !copyComplete || c.failed > 0 || c.notRecoded > 0 ||
                       f.notRecoded > 0 || f.failed > 0;
  return partial ? kExitPartial : kExitOk;
}

}  // namespace

CommandRunner AddRestoreCommand(CLI::App& app) {
  auto args = std::make_shared<RestoreArgs>();
  CLI::App* cmd = app.add_subcommand(
      "restore",
      "Give a replaced tree its old names back from its \"___RNMAP.INF\" records, in place or, "
      "with --to, in a copy of a read-only source (a mounted disc, or an ISO 9660 image file). "
      "Prints one "
      "line per restored entry: the path under the new name, padded to 20 columns, \" -> \", "
      "the path under the old name; failures, warnings and a summary go to stderr. Without "
      "--codepage, each record is read with the code page under which its names are found in "
      "the tree, the locale's tried first.");
  cmd->add_flag("-r,--subdirs", args->subdirs, "Also restore the records of every subdirectory");
  cmd->add_flag("--delete-info", args->deleteInfo,
                "Delete each info file once all its entries are restored");
  cmd->add_flag("-n,--dry-run", args->dryRun,
                "Change nothing; print what would be restored and what would fail");
  cmd->add_option("--to", args->to,
                  "Restore into a copy: DIR (a directory or an ISO 9660 image) is copied into "
                  "DEST, which must not exist or be empty, and every record in it is applied "
                  "(as with -r); DIR is never written to. The records are left out of the copy "
                  "unless --keep-info is given, or an entry of theirs could not be restored")
      ->type_name("DEST");
  cmd->add_option("--recode", args->recode,
                  "Write every old name converted from the records' code page to CP (for "
                  "example utf-8); with --to, names no record changed too. A name that cannot "
                  "be converted keeps its bytes and is reported. A recoded restore is recorded "
                  "nowhere: the records keep the names as they were")
      ->type_name("CP");
  cmd->add_flag("--keep-info", args->keepInfo, "With --to: keep the records in the copy");
  cmd->add_option("DIR", args->dir, "The directory to restore (with --to: the source)")->required();
  // The program's options (--codepage, --names, -q) may follow the command.
  cmd->fallthrough();
  const CLI::Option* codepage = app.get_option_no_throw("--codepage");
  return [args, codepage](Context& ctx) {
    args->codepageGiven = codepage != nullptr && codepage->count() > 0;
    if (!args->recode.empty() && !CodePage::FromName(args->recode)) {
      std::fprintf(stderr, "rnmap restore: unknown code page '%s' for --recode\n",
                   args->recode.c_str());
      return kExitUsage;
    }
    if (args->to.empty()) {
      if (args->keepInfo) {
        std::fputs("rnmap restore: --keep-info goes with --to\n", stderr);
        return kExitUsage;
      }
      return RunRestore(*args, ctx);
    }
    if (args->keepInfo && args->deleteInfo) {
      std::fputs("rnmap restore: --keep-info and --delete-info ask for opposite things\n", stderr);
      return kExitUsage;
    }
    return RunCopy(*args, ctx);
  };
}

}  // namespace rnmap::cli
