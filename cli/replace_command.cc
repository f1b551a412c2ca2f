// `rnmap replace`: the search and the replacement from the command line. Each
// rename is listed on stdout once it is made (-n: the plan); failures,
// warnings, progress and the summary go to stderr.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/report_text.h"
#include "replace/replace_engine.h"
#include "replace/replace_to_engine.h"
#include "replace/replace_target.h"

namespace rnmap::cli {

namespace {

struct ReplaceArgs {
  std::string mode = "iso9660";
  bool subdirs = false;
  bool resetCounter = false;
  bool perDirInfo = false;
  bool keepFullName = false;
  bool dryRun = false;
  bool noPreserveRoot = false;
  bool codepageGiven = false;
  std::string to;      // --to DEST: the result goes there, DIR is left alone
  std::string volume;  // --volume NAME: the image's volume name
  std::string dir;
};

const std::map<std::string, int> kModes = {
    {"long", MODE_LONG},
    {"dbcs-trail", MODE_DBCS_TRAIL},
    {"all-dbcs", MODE_ALL_DBCS},
    {"iso9660", MODE_ISO9660},
};

// Writes what the engine says, as the display policy shows names: the
// renames on stdout (byte-exact in the raw form), reports on stderr,
// escaped. stdout lists only what is true when it is read: a run lists
// each rename once it is made, a dry run its plan once the search has
// ended and found nothing in the way.
class CliSink : public ReplaceSink {
 public:
  CliSink(const Display& display, bool quiet, bool progress)
      : display_(display), quiet_(quiet), progress_(progress) {}

  // The search's lines are only a plan: PrintPlan shows it when it stands.
  void OnPreview(std::string_view, std::string_view) override {}

  // While the names' page is being found, the search may start over: its
  // reports wait for its end (Release), so that nothing void is printed.
  void Hold() { holding_ = true; }

  void OnRenamed(std::string_view oldPath, std::string_view newPath) override {
    if (quiet_) return;
    progress_.Clear();
    out_.clear();
    display_.AppendPair(&out_, oldPath, newPath);
    WriteOut(out_);
  }

  void PrintPlan(const CRenameList& plan) {
    if (quiet_) return;
    out_.clear();
    for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
      const CRenameEntry& e = plan.GetNext(pos);
      // A directory's rename is planned at its enter entry and made at its
      // leave entry: one line.
      if (!(e.m_nFlags & RF_RENAME) || (e.m_nFlags & RF_LEAVE_DIR)) continue;
      display_.AppendPair(&out_, e.m_strOld, e.m_strNew);
      if (out_.size() >= (1 << 16)) {
        if (!WriteOut(out_)) return;
        out_.clear();
      }
    }
    WriteOut(out_);
  }

  void OnSearchRestart(const CodePage&) override { held_.clear(); }

  // The reports held back, once the search is over and its page stands.
  void Release() {
    if (!holding_) return;
    holding_ = false;
    progress_.Clear();
    for (const std::string& text : held_) std::fwrite(text.data(), 1, text.size(), stderr);
    held_.clear();
  }

  // The target as the user gave it, and the page given (empty: none), for
  // the command that clears a record in the way.
  void SetTarget(std::string dir, std::string pageGiven) {
    target_ = std::move(dir);
    pageGiven_ = std::move(pageGiven);
  }

  void OnReport(Kind kind, const Report& report) override {
    if (quiet_ && kind == Kind::kWarning) return;
    progress_.Clear();
    FlushOut();
    std::string text;
    if (kind == Kind::kBlocked && RecordInTheWay(report, &text)) {
      // Said in full below.
    } else {
      text = kind == Kind::kWarning   ? "rnmap: warning: "
             : kind == Kind::kFailure ? "rnmap: failed: "
                                      : "rnmap: ";
      text += ReportText(report, [this](std::string_view b) { return display_.Shown(b); });
      text.push_back('\n');
    }
    if (holding_) {
      held_.push_back(std::move(text));
      return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  }

  // An earlier record in the way, said in two short lines, the second the
  // command that clears it: a restore that deletes the record once every
  // name in it is back, with -r when it lies below the target.
  bool RecordInTheWay(const Report& r, std::string* text) const {
    // A file a restore can read: a directory or any other object so named
    // it cannot clear, and a file of several names may be someone else's
    // (of several records below, the general words say how many).
    std::string place;
    bool recordBelow = false;
    if (r.Is<report::RecordPlaceTaken>()) {
      const auto taken = r.As<report::RecordPlaceTaken>();
      if (taken.kind != "f" || taken.links > 1) return false;
      place = taken.place;
    } else if (r.Is<report::RecordBelow>()) {
      const auto found = r.As<report::RecordBelow>();
      if (found.kind != "f" || found.count > 1) return false;
      place = found.first;
      recordBelow = true;
    } else {
      return false;
    }
    if (target_.empty()) return false;
    std::string_view rel = place;
    const size_t start = target_.size() + (target_.back() == '/' ? 0 : 1);
    rel = rel.size() > start ? rel.substr(start) : std::string_view();
    const bool below = rel.find('/') != std::string_view::npos;
    *text = "rnmap: '" + display_.Shown(place) + "' is in the way: it is a file, " +
            (recordBelow ? "a record below the target"
                         : "an earlier replacement's record or someone else's") +
            "; nothing renamed\n";
    *text += "rnmap: to clear it, run: rnmap ";
    if (!pageGiven_.empty()) *text += "--codepage " + ShellWord(pageGiven_) + " ";
    *text += std::string("restore ") + (below ? "-r " : "") + "--delete-info " +
             ShellWord(target_) + "\n";
    return true;
  }

  // Called once per step: redraws the progress line now and then.
  void Progress(const char* what, uint64_t done, uint64_t total, const char* unit) {
    if (quiet_ || (++calls_ & 1023) != 0) return;
    progress_.Show(what, done, total, unit);
  }
  void ClearProgress() { progress_.Clear(); }

 private:
  const Display& display_;
  bool quiet_;
  bool holding_ = false;
  std::vector<std::string> held_;
  ProgressLine progress_;
  std::string out_;
  uint64_t calls_ = 0;
  std::string target_;
  std::string pageGiven_;
};

// Said once: a run without -r leaves the target's subdirectories as they
// are, and the user may not know the rule would have work in them.
void SayNotProcessed(const CReplaceEngine::Counts& c) {
  if (c.subdirsNotProcessed == 0) return;
  std::fprintf(stderr, "rnmap: %s not processed; use -r\n",
               Counted(c.subdirsNotProcessed, "subdirectory", "subdirectories").c_str());
}

ReplaceOptions OptionsOf(const ReplaceArgs& args, const Context& ctx) {
  ReplaceOptions options;
  options.m_nMode = kModes.at(args.mode);
  options.m_bSubdirs = args.subdirs;
  options.m_bResetCounter = args.resetCounter;
  options.m_bPerDirInfo = args.perDirInfo;
  options.m_bKeepFullName = args.keepFullName;
  options.codepage = ctx.codepage;
  options.detect = args.codepageGiven ? 0 : 1;
  return options;
}

// `replace --to DEST DIR`: the plan is made as for a replacement in place and
// shown the same way; the result goes to DEST and DIR is never written.
int RunReplaceTo(const ReplaceArgs& args, Context& ctx) {
  const Display& display = *ctx.display;
  const bool image = IsImageDestination(args.to);
  if (!args.volume.empty() && !image) {
    std::fputs("rnmap replace: --volume names an image: DEST must end in .iso\n", stderr);
    return kExitUsage;
  }
  ReplaceToOptions options;
  options.source = args.dir;
  options.dest = args.to;
  options.replace = OptionsOf(args, ctx);
  options.volume = args.volume;

  CliSink sink(display, ctx.quiet, ctx.stderrIsTty);
  sink.SetTarget(args.dir, args.codepageGiven ? ctx.codepage.Name() : std::string());
  CReplaceToEngine engine(*ctx.fs, sink);
  StopSignals stopSignals;

  if (!engine.BeginScan(options)) return kExitUsage;
  while (!StopRequested() && engine.ScanStep())
    sink.Progress("searching", engine.counts().replace.scanned, 0, "entries");
  engine.EndScan();
  sink.ClearProgress();
  const CReplaceEngine::Counts c = engine.counts().replace;
  if (StopRequested()) {
    std::fprintf(stderr, "rnmap: search interrupted: nothing written\n");
    return kExitPartial;
  }
  if (engine.blocked()) return kExitUsage;
  if (c.failed) {
    std::fprintf(stderr, "rnmap: the search failed: nothing written\n");
    return kExitUsage;
  }
  const std::string shownTo = display.Shown(args.to);
  if (args.dryRun) {
    // The plan, once nothing stands in its way: what the run would write.
    sink.PrintPlan(engine.plan());
    std::fprintf(stderr, "rnmap: dry run: %llu to rename, %s",
                 static_cast<unsigned long long>(c.previewLines),
                 Counted(c.warnings, "warning").c_str());
    if (c.notHandled) {
      std::fprintf(stderr, ", %llu would be left as they are",
                   static_cast<unsigned long long>(c.notHandled));
    }
    std::fprintf(stderr, "; nothing written to '%s'\n", shownTo.c_str());
    SayNotProcessed(c);
    return c.notHandled ? kExitPartial : kExitOk;
  }

  if (!engine.BeginExecute()) return kExitUsage;
  while (!StopRequested() && engine.ExecuteStep()) {
    const CReplaceToEngine::Counts n = engine.counts();
    if (engine.phase() == CReplaceToEngine::Phase::kWrite) {
      sink.Progress("writing the image", n.imageBytes >> 20, n.imageTotal >> 20, "MiB");
    } else if (engine.phase() == CReplaceToEngine::Phase::kCopy) {
      sink.Progress("copying", n.copy.files + n.copy.dirs + n.copy.links, 0, "entries");
    } else {
      sink.Progress("replacing", n.replace.executed, engine.plan().GetCount(), "entries");
    }
  }
  const bool interrupted = StopRequested();
  engine.EndExecute();
  sink.ClearProgress();

  const CReplaceToEngine::Counts n = engine.counts();
  // The plan's lines once DEST holds them: a run that wrote nothing, or a
  // copy cut short, lists nothing it did not make.
  const bool written = engine.complete() ||
                       (image && engine.phase() == CReplaceToEngine::Phase::kDone &&
                        n.imageBytes == n.imageTotal && n.imageTotal > 0 && !interrupted);
  if (written) sink.PrintPlan(engine.plan());
  uint64_t failed = n.replace.failed + n.copy.failed + n.failed;
  std::fprintf(stderr, "rnmap: %llu renamed, %s, %llu failed",
               static_cast<unsigned long long>(n.replace.renamed),
               Counted(n.replace.caseRecords, "case record").c_str(),
               static_cast<unsigned long long>(failed));
  if (n.replace.warnings) std::fprintf(stderr, ", %s", Counted(n.replace.warnings, "warning").c_str());
  if (n.replace.notHandled) {
    std::fprintf(stderr, ", %llu left as they were",
                 static_cast<unsigned long long>(n.replace.notHandled));
  }
  if (n.leftOut) {
    std::fprintf(stderr, ", %llu left out of the image", static_cast<unsigned long long>(n.leftOut));
  }
  if (engine.complete()) {
    std::fprintf(stderr, "; written to '%s'\n", shownTo.c_str());
  } else if (image && !engine.complete() && engine.phase() == CReplaceToEngine::Phase::kDone &&
             (n.failed || n.leftOut || interrupted)) {
    std::fprintf(stderr, "; '%s' %s\n", shownTo.c_str(),
                 n.imageBytes == n.imageTotal && n.imageTotal > 0 && !interrupted
                     ? "written without what is said above"
                     : "not written");
  } else {
    std::fprintf(stderr, "; '%s' is not complete\n", shownTo.c_str());
  }
  if (interrupted) std::fputs("rnmap: interrupted; the source is unchanged\n", stderr);
  SayNotProcessed(n.replace);
  return engine.complete() ? kExitOk : kExitPartial;
}

int RunReplace(const ReplaceArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  const Display& display = *ctx.display;
  const std::string shownDir = display.Shown(args.dir);
  // A copy or an image only reads the tree: the root may be its source.
  Report why;
  if (!CheckReplaceTarget(fs, args.dir, args.noPreserveRoot || !args.to.empty(), &why)) {
    std::fprintf(stderr, "rnmap replace: %s\n", ReportText(why, [&display](std::string_view b) { return display.Shown(b); }).c_str());
    return kExitUsage;
  }
  if (!args.to.empty()) return RunReplaceTo(args, ctx);
  if (!args.volume.empty()) {
    std::fputs("rnmap replace: --volume names an image: give --to IMAGE.iso\n", stderr);
    return kExitUsage;
  }

  const ReplaceOptions options = OptionsOf(args, ctx);

  CliSink sink(display, ctx.quiet, ctx.stderrIsTty);
  sink.SetTarget(args.dir, args.codepageGiven ? ctx.codepage.Name() : std::string());
  CReplaceEngine engine(fs, sink);
  if (options.detect) sink.Hold();
  StopSignals stopSignals;

  engine.BeginScan(args.dir, options);
  while (!StopRequested() && engine.ScanStep())
    sink.Progress("searching", engine.counts().scanned, 0, "entries");
  engine.EndScan();
  sink.ClearProgress();
  sink.Release();
  const CReplaceEngine::Counts& c = engine.counts();
  // Said once the page is not the one the user's locale would give.
  const std::string page = engine.options().codepage.Name();
  const bool pageFound = page != ctx.codepage.Name();
  if (StopRequested()) {
    std::fprintf(stderr, "rnmap: search interrupted: nothing renamed\n");
    return kExitPartial;
  }
  if (engine.blocked()) return kExitUsage;
  if (c.failed) {
    // A plan cut short by a failure is not carried out behind the user's back.
    std::fprintf(stderr, "rnmap: the search failed: nothing renamed\n");
    return kExitUsage;
  }

  if (args.dryRun) {
    sink.PrintPlan(engine.plan());
    FlushOut();
    uint64_t caseRecords = 0;
    const CRenameList& plan = engine.plan();
    for (POSITION pos = plan.GetHeadPosition(); pos != kNoPos;) {
      const CRenameEntry& e = plan.GetNext(pos);
      if ((e.m_nFlags & RF_CASE_RECORD) && !(e.m_nFlags & RF_LEAVE_DIR)) ++caseRecords;
    }
    std::fprintf(stderr, "rnmap: dry run: %llu to rename, %s, %s",
                 static_cast<unsigned long long>(c.previewLines),
                 Counted(caseRecords, "case record").c_str(),
                 Counted(c.warnings, "warning").c_str());
    if (c.notHandled) {
      std::fprintf(stderr, ", %llu would be left as they are",
                   static_cast<unsigned long long>(c.notHandled));
    }
    std::fputs("; nothing changed\n", stderr);
    if (pageFound) std::fprintf(stderr, "rnmap: names read as code page %s\n", page.c_str());
    SayNotProcessed(c);
    // The dry run answers as the run would.
    return c.notHandled ? kExitPartial : kExitOk;
  }

  if (!engine.BeginExecute()) return kExitUsage;
  const uint64_t total = engine.plan().GetCount();
  while (!StopRequested() && engine.ExecuteStep()) sink.Progress("replacing", c.executed, total, "entries");
  engine.EndExecute();
  sink.ClearProgress();

  std::fprintf(
      stderr, "rnmap: %llu renamed, %s, %llu failed", static_cast<unsigned long long>(c.renamed),
      Counted(c.caseRecords, "case record").c_str(), static_cast<unsigned long long>(c.failed));
  if (c.warnings) std::fprintf(stderr, ", %s", Counted(c.warnings, "warning").c_str());
  // Found but left as it was: the tree is not all done, whatever was renamed.
  if (c.notHandled) {
    std::fprintf(stderr, ", %llu left as they were", static_cast<unsigned long long>(c.notHandled));
  }
  if (engine.stoppedOnError()) std::fputs("; stopped early", stderr);
  std::fputc('\n', stderr);
  if (pageFound) std::fprintf(stderr, "rnmap: names read as code page %s\n", page.c_str());
  if (StopRequested()) {
    // The renames done are recorded: the user is told how to take them back.
    std::fprintf(
        stderr,
        "rnmap: interrupted after %llu of %llu renames; `rnmap restore %s%s` takes them back\n",
        static_cast<unsigned long long>(c.renamed), static_cast<unsigned long long>(c.previewLines),
        args.subdirs ? "-r " : "", shownDir.c_str());
  }
  SayNotProcessed(c);
  return (c.failed || c.notHandled || engine.stoppedOnError() || StopRequested()) ? kExitPartial : kExitOk;
}

}  // namespace

CommandRunner AddReplaceCommand(CLI::App& app) {
  auto args = std::make_shared<ReplaceArgs>();
  CLI::App* cmd = app.add_subcommand(
      "replace",
      "Replace names by short plain names (\"___00001.TXT\") and record every change in "
      "\"___RNMAP.INF\". Prints each rename once it is made (with -n, the planned renames), "
      "one a line: the old path, padded to 20 columns, \" -> \", the new path.");
  cmd->add_option("--mode", args->mode,
                  "Which names to replace: long (not 8.3), dbcs-trail (a double-byte character "
                  "whose second byte is a lower-case letter), all-dbcs (any double-byte "
                  "character), iso9660 (anything but letters, digits and '_'; the default)")
      ->check(CLI::IsMember({"long", "dbcs-trail", "all-dbcs", "iso9660"}))
      ->type_name("RULE");
  cmd->add_flag("-r,--subdirs", args->subdirs, "Process subdirectories too");
  cmd->add_flag("--reset-counter", args->resetCounter, "Number new names per directory");
  cmd->add_flag("--per-dir-info", args->perDirInfo, "Make one info file in each directory");
  cmd->add_flag("--keep-full-name", args->keepFullName,
                "Record the letter case of names that are kept");
  cmd->add_flag("-n,--dry-run", args->dryRun, "Search and print the plan only; change nothing");
  cmd->add_flag("--no-preserve-root", args->noPreserveRoot,
                "Allow DIR to be the root directory '/'");
  AddDestination(cmd, &args->to,
                 "Leave DIR as it is and write the result to DEST: a new or empty directory "
                 "(a copy of the tree under the new names, with its records), or a new ISO 9660 "
                 "image when DEST ends in .iso (Level 1 names, rule iso9660 only, letter case "
                 "kept on record). The way to make a disc");
  cmd->add_option("--volume", args->volume,
                  "The image's volume name (A-Z, 0-9, '_', at most 32); default: DIR's name")
      ->type_name("NAME");
  return WithDirectory(app, cmd, &args->dir, "The target directory (taken as given)",
                       [args](Context& ctx, bool codepageGiven) {
                         args->codepageGiven = codepageGiven;
                         return RunReplace(*args, ctx);
                       });
}

}  // namespace rnmap::cli
