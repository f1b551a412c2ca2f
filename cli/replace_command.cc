// `rnmap replace`: the search and the replacement from the command line. The
// preview lines go to stdout exactly as the search makes them; failures,
// warnings, progress and the summary go to stderr.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "cli/commands.h"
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
  std::string dir;
};

const std::map<std::string, int> kModes = {
    {"long", MODE_LONG},
    {"dbcs-trail", MODE_DBCS_TRAIL},
    {"all-dbcs", MODE_ALL_DBCS},
    {"iso9660", MODE_ISO9660},
};

// Set by SIGINT or SIGTERM: the run stops before its next step, as the
// dialog's abort button stops it, so that the info files are closed whole.
volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

class StopSignals {
 public:
  StopSignals() {
    g_stop = 0;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ = {};
  struct sigaction oldTerm_ = {};
};

// Writes what the engine says. Lines are written as the bytes they are: the
// preview is meant to be compared and kept, so it is never converted.
class CliSink : public ReplaceSink {
 public:
  explicit CliSink(bool progress) : progress_(progress) {}

  void OnPreviewLine(std::string_view line) override {
    ClearProgress();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::putc('\n', stdout);
  }

  void OnReport(Kind kind, std::string_view message) override {
    ClearProgress();
    std::fputs(kind == Kind::kWarning   ? "rnmap: warning: "
               : kind == Kind::kFailure ? "rnmap: failed: "
                                        : "rnmap: ",
               stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::putc('\n', stderr);
  }

  // Called once per step: redraws the progress line now and then, only on a
  // terminal.
  void Progress(const char* what, uint64_t done, uint64_t total) {
    if (!progress_ || (++calls_ & 1023) != 0) return;
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    if (total) {
      std::fprintf(stderr, "\r%s: %llu of %llu\033[K", what, static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total));
    } else {
      std::fprintf(stderr, "\r%s: %llu\033[K", what, static_cast<unsigned long long>(done));
    }
  }

  void ClearProgress() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  bool progress_;
  bool shown_ = false;
  uint64_t calls_ = 0;
  std::chrono::steady_clock::time_point last_;
};

int RunReplace(const ReplaceArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  FileStatus st;
  Status s = fs.GetStatus(args.dir, &st);
  if (!s.ok()) {
    std::fprintf(stderr, "rnmap replace: '%s': %s\n", args.dir.c_str(), s.Reason().c_str());
    return kExitUsage;
  }
  if (st.is_link) {
    // Links are never followed, the target's own name included.
    std::fprintf(stderr,
                 "rnmap replace: '%s' is a symbolic link: name the directory itself (or end the "
                 "path with '/')\n",
                 args.dir.c_str());
    return kExitUsage;
  }
  if (!st.is_dir) {
    std::fprintf(stderr, "rnmap replace: '%s' is not a directory\n", args.dir.c_str());
    return kExitUsage;
  }

  ReplaceOptions options;
  options.m_nMode = kModes.at(args.mode);
  options.m_bSubdirs = args.subdirs;
  options.m_bResetCounter = args.resetCounter;
  options.m_bPerDirInfo = args.perDirInfo;
  options.m_bKeepFullName = args.keepFullName;
  options.codepage = ctx.codepage;

  CliSink sink(ctx.stderrIsTty);
  CReplaceEngine engine(fs, sink);
  StopSignals stopSignals;

  engine.BeginScan(args.dir, options);
  while (!g_stop && engine.ScanStep()) sink.Progress("searching", engine.counts().scanned, 0);
  engine.EndScan();
  sink.ClearProgress();
  const CReplaceEngine::Counts& c = engine.counts();
  if (g_stop) {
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
    std::fprintf(stderr,
                 "rnmap: dry run: %llu to rename, %llu case records, %llu warnings; nothing "
                 "changed\n",
                 static_cast<unsigned long long>(c.previewLines),
                 static_cast<unsigned long long>(caseRecords),
                 static_cast<unsigned long long>(c.warnings));
    return kExitOk;
  }

  if (!engine.BeginExecute()) return kExitUsage;
  const uint64_t total = engine.plan().GetCount();
  while (!g_stop && engine.ExecuteStep()) sink.Progress("replacing", c.executed, total);
  engine.EndExecute();
  sink.ClearProgress();

  std::fprintf(stderr, "rnmap: renamed %llu, case records %llu, failed %llu",
               static_cast<unsigned long long>(c.renamed),
               static_cast<unsigned long long>(c.caseRecords),
               static_cast<unsigned long long>(c.failed));
  if (c.warnings)
    std::fprintf(stderr, ", warnings %llu", static_cast<unsigned long long>(c.warnings));
  if (engine.stoppedOnError()) {
    std::fputs("; stopped early", stderr);
  } else if (g_stop) {
    std::fprintf(stderr, "; interrupted after %llu of %llu entries",
                 static_cast<unsigned long long>(c.executed),
                 static_cast<unsigned long long>(total));
  }
  std::fputc('\n', stderr);
  return (c.failed || engine.stoppedOnError() || g_stop) ? kExitPartial : kExitOk;
}

}  // namespace

CommandRunner AddReplaceCommand(CLI::App& app) {
  auto args = std::make_shared<ReplaceArgs>();
  CLI::App* cmd = app.add_subcommand(
      "replace",
      "Replace names by short plain names (\"___00001.TXT\") and record every change in "
      "\"___RNMAP.INF\". Prints the planned renames (\"%-20s -> %s\") first.");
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
  cmd->add_option("DIR", args->dir, "The target directory (taken as given)")->required();
  return [args](Context& ctx) { return RunReplace(*args, ctx); };
}

}  // namespace rnmap::cli
