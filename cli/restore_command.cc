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
};

// Eight bytes at a time: every restored entry prints two paths.
bool IsAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

void AppendDisplay(std::string* out, std::string_view bytes, const CodePage& cp) {
  if (IsAscii(bytes)) {
    out->append(bytes);
  } else {
    out->append(DecodeForDisplay(bytes, cp));
  }
}

// Lines gathered into one buffer and written in large blocks: a restore can
// print a million of them.
class CliSink : public RestoreSink {
 public:
  CliSink(const CodePage& cp, bool progress) : cp_(cp), progress_(progress) {
    out_.reserve(kFlushAt + 1024);
  }
  ~CliSink() override { Flush(); }

  void OnRestored(std::string_view from, std::string_view to) override {
    // "%-20s -> %s": the width counts bytes of the names as they are.
    AppendDisplay(&out_, from, cp_);
    if (from.size() < 20) out_.append(20 - from.size(), ' ');
    out_.append(" -> ");
    AppendDisplay(&out_, to, cp_);
    out_.push_back('\n');
    if (out_.size() >= kFlushAt) Flush();
  }

  void OnReport(Kind kind, std::string_view message) override {
    // What came before it on stdout first, so a terminal shows them in order.
    Flush();
    std::fflush(stdout);
    ClearProgress();
    std::string line = kind == Kind::kFailure ? "rnmap: failed: " : "rnmap: warning: ";
    AppendDisplay(&line, message, cp_);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  void Flush() {
    if (out_.empty()) return;
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

  // At most ten times a second, on a terminal only.
  void Progress(const CRestoreEngine::Counts& c) {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    char buf[160];
    int n = std::snprintf(buf, sizeof buf,
                          "\r%llu restored, %llu already, %llu failed, %llu info files, %llu "
                          "listed ",
                          static_cast<unsigned long long>(c.restored),
                          static_cast<unsigned long long>(c.alreadyRestored),
                          static_cast<unsigned long long>(c.failed),
                          static_cast<unsigned long long>(c.infoFilesRead),
                          static_cast<unsigned long long>(c.walked));
    if (n > 0) {
      std::fwrite(buf, 1, static_cast<size_t>(n), stderr);
      shown_ = static_cast<size_t>(n);
    }
  }

  void ClearProgress() {
    if (shown_ == 0) return;
    std::string blank = "\r" + std::string(shown_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    shown_ = 0;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  const CodePage& cp_;
  bool progress_;
  std::string out_;
  std::chrono::steady_clock::time_point last_{};
  size_t shown_ = 0;
};

int RunRestore(const RestoreArgs& args, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  const std::string shownDir = DecodeForDisplay(args.dir, ctx.codepage);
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

  CliSink sink(ctx.codepage, ctx.stderrIsTty);
  CRestoreEngine engine(fs, sink);
  g_stop = 0;
  auto oldInt = std::signal(SIGINT, OnStopSignal);
  auto oldTerm = std::signal(SIGTERM, OnStopSignal);
  engine.Begin(args.dir, options);
  unsigned long steps = 0;
  while (!g_stop && engine.Step() != 0) {
    if ((++steps & 1023) == 0) sink.Progress(engine.counts());
  }
  const bool stopped = g_stop != 0;
  engine.End();
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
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
  std::fprintf(stderr,
               "rnmap: %s%s %llu, already restored %llu, %s %llu, warnings %llu; "
               "info files read %llu, %s %llu\n",
               dry ? "dry run, nothing changed: " : "", dry ? "to restore" : "restored",
               static_cast<unsigned long long>(c.restored),
               static_cast<unsigned long long>(c.alreadyRestored), dry ? "would fail" : "failed",
               static_cast<unsigned long long>(c.failed),
               static_cast<unsigned long long>(c.warnings),
               static_cast<unsigned long long>(c.infoFilesRead), dry ? "to delete" : "deleted",
               static_cast<unsigned long long>(c.infoFilesDeleted));
  return (stopped || c.failed > 0 || c.warnings > 0) ? kExitPartial : kExitOk;
}

}  // namespace

CommandRunner AddRestoreCommand(CLI::App& app) {
  auto args = std::make_shared<RestoreArgs>();
  CLI::App* cmd = app.add_subcommand(
      "restore",
      "Give a replaced tree its old names back from its \"___RNMAP.INF\" records. Prints one "
      "line per restored entry (\"%-20s -> %s\", path under the new name, path under the old "
      "name); failures, warnings and a summary go to stderr. Exit status: 0 all done, 1 some "
      "entries failed, 2 usage error or the run could not start.");
  cmd->add_flag("-r,--subdirs", args->subdirs, "Also restore the records of every subdirectory");
  cmd->add_flag("--delete-info", args->deleteInfo,
                "Delete each info file once all its entries are restored");
  cmd->add_flag("-n,--dry-run", args->dryRun,
                "Change nothing; print what would be restored and what would fail");
  cmd->add_option("DIR", args->dir, "The directory to restore")->required();
  // --codepage belongs to the program; let it follow the subcommand too.
  cmd->fallthrough();
  return [args](Context& ctx) { return RunRestore(*args, ctx); };
}

}  // namespace rnmap::cli
