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

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/report_text.h"
#include "naming/codepage.h"
#include "naming/names.h"
#include "restore/restore_engine.h"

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

  void OnRestored(std::string_view from, std::string_view to) override {
    if (quiet_) return;
    // "FROM -> TO": the path under the new name, the path under the old one.
    display_.AppendPair(&out_, from, to);
    if (out_.size() >= kFlushAt) Flush();
  }

  void OnReport(Kind kind, const Report& report) override {
    if (quiet_ && kind == Kind::kWarning) return;
    // What came before it on stdout first, so a terminal shows them in order.
    Flush();
    std::fflush(stdout);
    progress_.Clear();
    std::string line = kind == Kind::kFailure ? "rnmap: failed: " : "rnmap: warning: ";
    line += ReportText(report, [this](std::string_view b) { return display_.Shown(b); });
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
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
  const Display& display_;
  bool quiet_;
  ProgressLine progress_;
  std::string out_;
};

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

  RestoreOptions options;
  options.m_bSubdirs = args.subdirs ? 1 : 0;
  options.m_bDeleteInfo = args.deleteInfo ? 1 : 0;
  options.dryRun = args.dryRun ? 1 : 0;
  options.codepage = ctx.codepage;
  options.detect = args.codepageGiven ? 0 : 1;

  CliSink sink(*ctx.display, ctx.quiet, ctx.stderrIsTty);
  CRestoreEngine engine(fs, sink);
  g_stop = 0;
  auto oldInt = std::signal(SIGINT, OnStopSignal);
  auto oldTerm = std::signal(SIGTERM, OnStopSignal);
  auto oldHup = std::signal(SIGHUP, OnStopSignal);
  engine.Begin(args.dir, options);
  unsigned long steps = 0;
  while (!g_stop && engine.Step() != 0) {
    if ((++steps & 1023) == 0) sink.Progress(engine.counts());
  }
  const bool stopped = g_stop != 0;
  engine.End();
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
  std::signal(SIGHUP, oldHup);
  sink.Flush();
  std::fflush(stdout);
  sink.ClearProgress();

  const CRestoreEngine::Counts& c = engine.counts();
  if (stopped) {
    std::fputs(
        "rnmap: stopped; what is not restored yet is still recorded: run it again to finish\n",
        stderr);
  }
  const bool dry = args.dryRun;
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
  // A record that could not be taken at all (a replacement running, not a
  // record) leaves its names as they are: the run could not do its work
  // unless other records were restored.
  if (engine.refusedToStart() || (c.recordsRefused > 0 && c.restored == 0)) return kExitUsage;
  // Nothing to restore is no success: the user meant another directory, or
  // -r (the report said which).
  return (stopped || c.failed > 0 || c.warnings > 0 || c.nothingFound) ? kExitPartial : kExitOk;
}

}  // namespace

CommandRunner AddRestoreCommand(CLI::App& app) {
  auto args = std::make_shared<RestoreArgs>();
  CLI::App* cmd = app.add_subcommand(
      "restore",
      "Give a replaced tree its old names back from its \"___RNMAP.INF\" records. Prints one "
      "line per restored entry: the path under the new name, padded to 20 columns, \" -> \", "
      "the path under the old name; failures, warnings and a summary go to stderr. Without "
      "--codepage, each record is read with the code page under which its names are found in "
      "the tree, the locale's tried first.");
  cmd->add_flag("-r,--subdirs", args->subdirs, "Also restore the records of every subdirectory");
  cmd->add_flag("--delete-info", args->deleteInfo,
                "Delete each info file once all its entries are restored");
  cmd->add_flag("-n,--dry-run", args->dryRun,
                "Change nothing; print what would be restored and what would fail");
  cmd->add_option("DIR", args->dir, "The directory to restore")->required();
  // The program's options (--codepage, --names, -q) may follow the command.
  cmd->fallthrough();
  const CLI::Option* codepage = app.get_option_no_throw("--codepage");
  return [args, codepage](Context& ctx) {
    args->codepageGiven = codepage != nullptr && codepage->count() > 0;
    return RunRestore(*args, ctx);
  };
}

}  // namespace rnmap::cli
