// `rnmap replace`: the search and the replacement from the command line. The
// preview lines go to stdout exactly as the search makes them; failures,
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
#include "cli/stop_signals.h"
#include "cli/report_text.h"
#include "replace/replace_engine.h"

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
  std::string dir;
};

const std::map<std::string, int> kModes = {
    {"long", MODE_LONG},
    {"dbcs-trail", MODE_DBCS_TRAIL},
    {"all-dbcs", MODE_ALL_DBCS},
    {"iso9660", MODE_ISO9660},
};

// Writes what the engine says, as the display policy shows names: preview
// lines on stdout (byte-exact in the raw form), reports on stderr, escaped.
class CliSink : public ReplaceSink {
 public:
  CliSink(const Display& display, bool quiet, bool progress)
      : display_(display), quiet_(quiet), progress_(progress) {}

  // The plan whose newest entry a preview line shows.
  void SetPlan(const CRenameList* plan) { plan_ = plan; }

  // While the names' page is being found, the search may start over: its
  // lines and reports wait for its end (Release), so that nothing void is
  // printed.
  void Hold() { holding_ = true; }

  void OnPreviewLine(std::string_view line) override {
    if (quiet_ || holding_) return;
    progress_.Clear();
    out_.clear();
    if (display_.form() == NameForm::kRaw) {
      out_.assign(line);
      out_.push_back('\n');
    } else if (const CRenameEntry* e = NewestEntry(line)) {
      display_.AppendPair(&out_, e->m_strOld, e->m_strNew);
    } else {
      out_ = display_.Shown(line) + '\n';
    }
    std::fwrite(out_.data(), 1, out_.size(), stdout);
  }

  void OnSearchRestart(const CodePage&) override { held_.clear(); }

  // The lines of the plan and the reports held back, once the search is
  // over: the same lines the search would have printed as it went.
  void Release(const CRenameList& plan) {
    if (!holding_) return;
    holding_ = false;
    progress_.Clear();
    for (POSITION pos = plan.GetHeadPosition(); !quiet_ && pos != kNoPos;) {
      const CRenameEntry& e = plan.GetNext(pos);
      if (!(e.m_nFlags & RF_RENAME) || (e.m_nFlags & RF_LEAVE_DIR)) continue;
      out_.clear();
      if (display_.form() == NameForm::kRaw) {
        out_.assign(e.m_strOld);
        if (out_.size() < 20) out_.append(20 - out_.size(), ' ');
        out_.append(" -> ");
        out_.append(e.m_strNew);
        out_.push_back('\n');
      } else {
        display_.AppendPair(&out_, e.m_strOld, e.m_strNew);
      }
      std::fwrite(out_.data(), 1, out_.size(), stdout);
    }
    std::fflush(stdout);
    for (const std::string& text : held_) std::fwrite(text.data(), 1, text.size(), stderr);
    held_.clear();
  }

  void OnReport(Kind kind, const Report& report) override {
    if (quiet_ && kind == Kind::kWarning) return;
    progress_.Clear();
    std::fflush(stdout);
    std::string text = kind == Kind::kWarning   ? "rnmap: warning: "
                       : kind == Kind::kFailure ? "rnmap: failed: "
                                                : "rnmap: ";
    text += ReportText(report, [this](std::string_view b) { return display_.Shown(b); });
    text.push_back('\n');
    if (holding_) {
      held_.push_back(std::move(text));
      return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  }

  // Called once per step: redraws the progress line now and then.
  void Progress(const char* what, uint64_t done, uint64_t total, const char* unit) {
    if (quiet_ || (++calls_ & 1023) != 0) return;
    progress_.Show(what, done, total, unit);
  }
  void ClearProgress() { progress_.Clear(); }

 private:
  // The plan entry the line was made from: the newest one, when the line is
  // exactly its old path, padded, " -> " and its new path.
  const CRenameEntry* NewestEntry(std::string_view line) const {
    if (plan_ == nullptr || plan_->IsEmpty()) return nullptr;
    const CRenameEntry& e = plan_->GetAt(plan_->GetCount() - 1);
    const size_t oldWidth = std::max<size_t>(e.m_strOld.size(), 20);
    if (line.size() != oldWidth + 4 + e.m_strNew.size()) return nullptr;
    if (line.substr(0, e.m_strOld.size()) != e.m_strOld) return nullptr;
    if (line.substr(oldWidth + 4) != e.m_strNew) return nullptr;
    return &e;
  }

  const Display& display_;
  bool quiet_;
  bool holding_ = false;
  std::vector<std::string> held_;
  ProgressLine progress_;
  const CRenameList* plan_ = nullptr;
  std::string out_;
  uint64_t calls_ = 0;
};

// Said once: a run without -r leaves the target's subdirectories as they
// are, and the user may not know the rule would have work in them.
void SayNotProcessed(const CReplaceEngine::Counts& c) {
  if (c.subdirsNotProcessed == 0) return;
  std::fprintf(stderr, "rnmap: %s not processed; use -r\n",
               Counted(c.subdirsNotProcessed, "subdirectory", "subdirectories").c_str());
}

int RunReplace(const ReplaceArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  const Display& display = *ctx.display;
  const std::string shownDir = display.Shown(args.dir);
  FileStatus st;
  Status s = fs.GetStatus(args.dir, &st);
  if (!s.ok()) {
    std::fprintf(stderr, "rnmap replace: '%s': %s\n", shownDir.c_str(), s.Reason().c_str());
    return kExitUsage;
  }
  if (st.is_link) {
    // Links are never followed, the target's own name included.
    std::fprintf(stderr,
                 "rnmap replace: '%s' is a symbolic link: name the directory itself (or end the "
                 "path with '/')\n",
                 shownDir.c_str());
    return kExitUsage;
  }
  if (!st.is_dir) {
    std::fprintf(stderr, "rnmap replace: '%s' is not a directory\n", shownDir.c_str());
    return kExitUsage;
  }
  // The whole system's names are never replaced by a slip of the keyboard.
  FileStatus root;
  if (!args.noPreserveRoot && fs.GetStatus("/", &root).ok() && root.dev == st.dev &&
      root.ino == st.ino) {
    std::fprintf(stderr,
                 "rnmap replace: '%s' is the root directory: refused (use --no-preserve-root to "
                 "replace names there)\n",
                 shownDir.c_str());
    return kExitUsage;
  }

  ReplaceOptions options;
  options.m_nMode = kModes.at(args.mode);
  options.m_bSubdirs = args.subdirs;
  options.m_bResetCounter = args.resetCounter;
  options.m_bPerDirInfo = args.perDirInfo;
  options.m_bKeepFullName = args.keepFullName;
  options.codepage = ctx.codepage;
  options.detect = args.codepageGiven ? 0 : 1;

  CliSink sink(display, ctx.quiet, ctx.stderrIsTty);
  CReplaceEngine engine(fs, sink);
  sink.SetPlan(&engine.plan());
  if (options.detect) sink.Hold();
  StopSignals stopSignals;

  engine.BeginScan(args.dir, options);
  while (!StopRequested() && engine.ScanStep())
    sink.Progress("searching", engine.counts().scanned, 0, "entries");
  engine.EndScan();
  sink.ClearProgress();
  sink.Release(engine.plan());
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
      "\"___RNMAP.INF\". Prints the planned renames first, one a line: the old path, "
      "padded to 20 columns, \" -> \", the new path.");
  cmd->add_option("--mode", args->mode,
                  "Which names to replace: long (not 8.3), dbcs-trail (a double-byte character "
                  "whose second byte is a lower-case letter), all-dbcs (any double-byte "
                  "character), iso9660 (anything but letters, digits and '_')")
      ->check(CLI::IsMember({"long", "dbcs-trail", "all-dbcs", "iso9660"}))
      ->capture_default_str();
  cmd->add_flag("-r,--subdirs", args->subdirs, "Process subdirectories too");
  cmd->add_flag("--reset-counter", args->resetCounter, "Number new names per directory");
  cmd->add_flag("--per-dir-info", args->perDirInfo, "Make one info file in each directory");
  cmd->add_flag("--keep-full-name", args->keepFullName,
                "Record the letter case of names that are kept");
  cmd->add_flag("-n,--dry-run", args->dryRun, "Search and print the plan only; change nothing");
  cmd->add_flag("--no-preserve-root", args->noPreserveRoot,
                "Allow DIR to be the root directory '/'");
  cmd->add_option("DIR", args->dir, "The target directory (taken as given)")->required();
  // The program's options (--codepage, --names, -q) may follow the command.
  cmd->fallthrough();
  const CLI::Option* codepage = app.get_option_no_throw("--codepage");
  return [args, codepage](Context& ctx) {
    args->codepageGiven = codepage != nullptr && codepage->count() > 0;
    return RunReplace(*args, ctx);
  };
}

}  // namespace rnmap::cli
