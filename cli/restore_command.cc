// `rnmap restore`: runs the restore engine over a directory and prints one
// line per restored entry on stdout, reports and the summary on stderr.
#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/report_text.h"
#include "naming/codepage.h"
#include "naming/names.h"
#include "restore/restore_engine.h"
#include "restore/copy_restore_engine.h"
#include "restore/restore_target.h"

namespace rnmap::cli {
namespace {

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
class CliSink : public RestoreSink {
 public:
  CliSink(const Display& display, bool quiet, bool progress)
      : display_(display), quiet_(quiet), progress_(progress) {
    out_.reserve(kFlushAt + 1024);
  }
  ~CliSink() override { Flush(); }

  // Names restored with --recode are written in that page, and shown from it.
  void SetRestoredNamesPage(const CodePage& page) { written_ = page; }
  void OnRestored(std::string_view from, std::string_view to) override {
    if (quiet_) return;
    // "FROM -> TO": the path under the new name, the path under the old one.
    display_.AppendPair(&out_, from, to, Written());
    if (out_.size() >= kFlushAt) Flush();
  }

  void OnReport(Kind kind, const Report& report) override {
    if (quiet_ && kind == Kind::kWarning) return;
    PrintLine(kind,
              ReportText(report, [this](std::string_view b) { return display_.Shown(b, Written()); }));
  }

  void Flush() {
    if (out_.empty()) return;
    WriteOut(out_);
    out_.clear();
  }

  // The records are found as the walk goes: their lines so far are no
  // total, so the progress shows none.
  void Progress(const CRestoreEngine::Counts& c) { Progress("restoring", c.restored, 0, "restored"); }
  void Progress(const char* what, uint64_t done, uint64_t total, const char* unit) {
    if (!quiet_) progress_.Show(what, done, total, unit);
  }
  void ClearProgress() { progress_.Clear(); }

 private:
  static constexpr size_t kFlushAt = 1 << 16;

  void PrintLine(Kind kind, const std::string& text) {
    // What came before it on stdout first, so a terminal shows them in order.
    Flush();
    FlushOut();
    progress_.Clear();
    std::string line = kind == Kind::kFailure ? "rnmap: failed: " : "rnmap: warning: ";
    line += text;
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  const CodePage* Written() const { return written_ ? &*written_ : nullptr; }

  const Display& display_;
  std::optional<CodePage> written_;
  bool quiet_;
  ProgressLine progress_;
  std::string out_;
};

// The engine through its steps until done or stopped by a signal. Returns
// whether it was stopped; *refused whether the run refused to start.
bool RunEngine(FileSystem& fs, const std::string& target, const RestoreOptions& options,
               CliSink& sink, CRestoreEngine::Counts* counts, bool* refused) {
  CRestoreEngine engine(fs, sink);
  engine.Begin(target, options);
  unsigned long steps = 0;
  while (!StopRequested() && engine.Step() != 0) {
    if ((++steps & 1023) == 0) sink.Progress(engine.counts());
  }
  const bool stopped = StopRequested();
  engine.End();
  sink.Flush();
  FlushOut();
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
  // Left out by choice, not failed: the run still succeeds.
  if (c.recordsBelow > 0 && !c.nothingFound) {
    std::fprintf(stderr, "rnmap: %s below not processed; use -r\n",
                 Counted(c.recordsBelow, "info file").c_str());
  }
  if (c.notRecoded > 0) {
    std::fprintf(stderr, "rnmap: %s could not be converted and %s the bytes they had\n",
                 Counted(c.notRecoded, "old name").c_str(),
                 dry ? "would be restored with" : "were restored with");
  }
}

// What the restore in place and the restore into a copy take alike: the
// dry run, the code page and its detection, the names' recoding.
RestoreOptions SharedOptions(const RestoreArgs& args, const Context& ctx, CliSink& sink) {
  RestoreOptions options;
  options.dryRun = args.dryRun ? 1 : 0;
  options.codepage = ctx.codepage;
  options.detect = args.codepageGiven ? 0 : 1;
  if (!args.recode.empty() && args.recode != "none") {
    options.recode = CodePage::FromName(args.recode);
    sink.SetRestoredNamesPage(*options.recode);
  }
  return options;
}

int RunRestore(const RestoreArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  Report why;
  if (!CheckRestoreTarget(fs, args.dir, &why)) {
    std::fprintf(stderr, "rnmap restore: %s\n",
                 ReportText(why, [&ctx](std::string_view b) { return ctx.display->Shown(b); })
                     .c_str());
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
  // Names of another page than the locale's come back unreadable here:
  // said once, with what writes them readably.
  if (args.recode.empty()) {
    const CodePage locale = CodePage::FromLocale();
    for (const auto& [name, records] : c.oldNamePages) {
      if (name == locale.Name()) continue;
      std::fprintf(stderr,
                   "rnmap: the old names are in code page %s, not the locale's %s; "
                   "--recode %s writes them in %s%s\n",
                   name.c_str(), locale.Name().c_str(), locale.Name().c_str(),
                   locale.Name().c_str(),
                   args.dryRun ? "" : " (or, with the records kept, restore --to a copy)");
      break;
    }
  }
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

void PrintCopied(const TreeCopy::Counts& cc, const std::string& shownDest) {
  std::string line = "rnmap: copied " + Counted(cc.files, "file") + " (" + HumanBytes(cc.bytes);
  if (cc.hardlinks > 0) line += "; " + std::to_string(cc.hardlinks) + " of them hard links";
  line += "), " + Counted(cc.dirs, "directory", "directories") + ", " + Counted(cc.links, "link") +
          " into '" + shownDest + "'";
  if (cc.present > 0) line += "; " + std::to_string(cc.present) + " were there from the run before";
  if (cc.failed > 0) line += "; " + std::to_string(cc.failed) + " not copied as they were";
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

// The command that takes this run up where it stopped: the same one, as
// the user gave it, in words the shell reads back.
std::string SameCommand(const RestoreArgs& args, const Context& ctx) {
  std::string cmd = "rnmap";
  if (args.codepageGiven) cmd += " --codepage " + ShellWord(ctx.codepage.Name());
  cmd += " restore --to " + ShellWord(args.to) + " " + ShellWord(args.dir);
  if (!args.recode.empty()) cmd += " --recode " + ShellWord(args.recode);
  if (args.keepInfo) cmd += " --keep-info";
  if (args.deleteInfo) cmd += " --delete-info";
  return cmd;
}

int RunCopy(const RestoreArgs& args, Context& ctx) {
  const std::string shownDest = ctx.display->Shown(args.to);
  CliSink sink(*ctx.display, ctx.quiet, ctx.stderrIsTty);
  CopyRestoreOptions options;
  options.source = args.dir;
  options.dest = args.to;
  options.restore = SharedOptions(args, ctx, sink);
  // A copy is made to be read here: its names are written in the locale's
  // encoding unless asked otherwise (a page equal to the records' changes
  // nothing).
  const CodePage locale = CodePage::FromLocale();
  const bool recodeByDefault = args.recode.empty();
  if (recodeByDefault) {
    options.restore.recode = locale;
    sink.SetRestoredNamesPage(locale);
  }
  // The copy keeps no record unless asked to.
  options.restore.m_bDeleteInfo = (args.deleteInfo || !args.keepInfo) ? 1 : 0;
  // Counting a directory is one more walk over it: only for a progress line.
  options.countTotal = ctx.stderrIsTty;

  using Phase = CCopyRestoreEngine::Phase;
  CCopyRestoreEngine engine(*ctx.fs, sink);
  StopSignals signals;
  if (!engine.Begin(options)) return kExitUsage;
  const bool dry = args.dryRun;
  const bool copied = dry || engine.counts().continued == Phase::kRestore;
  bool copyShown = copied;
  auto showCopied = [&] {
    if (copyShown) return;
    copyShown = true;
    sink.ClearProgress();
    PrintCopied(engine.counts().copy, shownDest);
  };
  if (engine.counts().continued != Phase::kNone && !dry) {
    std::fprintf(stderr, "rnmap: continuing the %s stopped in '%s'\n",
                 copied ? "restore of the copy" : "copy", shownDest.c_str());
  }
  unsigned long steps = 0;
  while (!StopRequested() && engine.Step() != 0) {
    const Phase phase = engine.phase();
    if (phase != Phase::kIndex && phase != Phase::kCount && phase != Phase::kCopy) showCopied();
    // A step of the copy makes a file or writes a piece of one: the line's
    // own rate limit is cheap beside it. The restore's steps are small.
    const CCopyRestoreEngine::Counts& n = engine.counts();
    if (phase == Phase::kCopy) {
      sink.Progress("copying", n.copy.bytes + n.copy.presentBytes, n.totalBytes, "bytes");
    } else if (phase == Phase::kRestore && (++steps & 1023) == 0) {
      sink.Progress("restoring", n.restore.entries, n.copy.recordLines, "entries");
    }
  }
  const Phase stoppedIn = engine.phase();
  const bool stopped = stoppedIn != Phase::kDone;
  engine.End();
  sink.Flush();
  FlushOut();
  sink.ClearProgress();
  // An image that proved unreadable as its directory was read: refused as
  // Begin refuses, with nothing written.
  if (engine.refusedToStart()) return kExitUsage;
  if (stoppedIn == Phase::kIndex) {
    std::fputs("rnmap: stopped while the image was read; nothing was written\n", stderr);
    return kExitPartial;
  }
  showCopied();
  const CCopyRestoreEngine::Counts& c = engine.counts();
  // What finishes a run that did not end: the same command, which goes on
  // from the copy's log.
  const std::string again = SameCommand(args, ctx);
  if (!dry && (c.copyBrokeOff || (stopped && (stoppedIn == Phase::kCount ||
                                               stoppedIn == Phase::kCopy)))) {
    std::fprintf(stderr,
                 "rnmap: %s; the copy in '%s' is incomplete and not restored. "
                 "The same command continues it:\n  %s\n",
                 c.copyBrokeOff ? "the copy broke off" : "stopped", shownDest.c_str(),
                 again.c_str());
    return kExitPartial;
  }
  if (stopped && !dry) {
    std::fprintf(stderr,
                 "rnmap: stopped; the copy in '%s' is whole but not finished, and keeps its "
                 "records. The same command finishes it:\n  %s\n",
                 shownDest.c_str(), again.c_str());
  }
  // The warnings of the whole run: the image's index, the copy and the
  // last pass say theirs beside the restore's.
  CRestoreEngine::Counts summary = c.restore;
  summary.warnings += c.warnings;
  PrintSummary(summary, dry);
  if (dry && (engine.refused() || (c.restore.recordsRefused > 0 && c.restore.restored == 0))) {
    return kExitUsage;
  }
  if (c.finish.uncovered > 0) {
    std::string how;
    if (options.restore.recode && c.finish.recoded > 0) {
      how = " (" + std::to_string(c.finish.recoded) + " converted to " +
            options.restore.recode->Name() + ")";
    }
    // Left because they read as either page: the user may know which.
    if (c.finish.ambiguous > 0) {
      how += "; " + std::to_string(c.finish.ambiguous) +
             " of them could be of either code page and were left as they are";
    }
    std::fprintf(stderr, "rnmap: %llu names that no record changed are as they were copied%s\n",
                 static_cast<unsigned long long>(c.finish.uncovered), how.c_str());
  }
  if (recodeByDefault && !dry && !stopped) {
    bool other = c.finish.recoded > 0;
    for (const auto& [name, records] : c.restore.codepages) other = other || name != locale.Name();
    if (other) {
      std::fprintf(stderr,
                   "rnmap: names written in %s, the locale's encoding; --recode none keeps the "
                   "bytes they had\n",
                   locale.Name().c_str());
    }
  }
  return engine.complete() ? kExitOk : kExitPartial;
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
  AddDestination(cmd, &args->to,
                 "Restore into a copy: DIR (a directory or an ISO 9660 image) is copied into "
                 "DEST, which must not exist or be empty, and every record in it is applied "
                 "(as with -r); DIR is never written to. The records are left out of the copy "
                 "unless --keep-info is given, or an entry of theirs could not be restored");
  cmd->add_option("--recode", args->recode,
                  "Write every old name converted from the records' code page to CP (for "
                  "example utf-8); with --to, names no record changed too. A name that cannot "
                  "be converted keeps its bytes and is reported. A recoded restore is recorded "
                  "nowhere: the records keep the names as they were. With --to the default is "
                  "the locale's encoding; 'none' keeps the bytes as they are")
      ->type_name("CP")
      ->check(NotEmpty("code page"));
  cmd->add_flag("--keep-info", args->keepInfo, "With --to: keep the records in the copy");
  return WithDirectory(
      app, cmd, &args->dir, "The directory to restore (with --to: the source)",
      [args](Context& ctx, bool codepageGiven) {
        args->codepageGiven = codepageGiven;
        if (!args->recode.empty() && args->recode != "none" && !CodePage::FromName(args->recode)) {
          std::fprintf(stderr, "rnmap restore: unknown code page '%s' for --recode\n",
                       ctx.display->Shown(args->recode).c_str());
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
          std::fputs("rnmap restore: --keep-info and --delete-info ask for opposite things\n",
                     stderr);
          return kExitUsage;
        }
        return RunCopy(*args, ctx);
      });
}

}  // namespace rnmap::cli
