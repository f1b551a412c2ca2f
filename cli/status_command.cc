// `rnmap status`: where a tree stands, without changing it. The records are
// judged by the restore's own dry run over the whole tree (as `restore -r -n`
// would judge them), and a replacement by the replacement's own search (as
// `replace -r -n` would end it): the answers follow the engines wherever
// their rules go.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/report_text.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "replace/replace_engine.h"
#include "restore/restore_engine.h"

namespace rnmap::cli {
namespace {

// A record found but not read: its row says why instead of its counts.
bool RecordNotTaken(const Report& r) {
  using namespace report;
  return r
      .IsOneOf<RecordTwoCandidates, ReplacementRunningTop, RecordHeldByReplacement,
               RecordNotRegular, RecordIsLink, RecordIsDirectory, RecordTooLarge, RecordNotRead>();
}

// Something of the tree the look could not see: what it says is then not
// the whole truth.
bool NotSeen(const Report& r) {
  using namespace report;
  return r.IsOneOf<UnlistedPassedOver, ListingBrokeOff, CannotList, TooDeepNotRestored,
                   ScanCannotList, ScanListingBrokeOff, RecordPlaceUnseen, SearchStopped>();
}

struct RecordRow {
  std::string path;
  std::string page;
  uint64_t toRestore = 0, back = 0, wouldFail = 0;
  std::string notTaken;  // why it was not read; empty: it was
};

// What the restore's dry run says, told apart by record: each record's
// counts are what the engine's counts grew by between it and the next.
class RecordsLook : public RestoreSink {
 public:
  explicit RecordsLook(const Display& display) : display_(display) {}
  // The engine whose counts are told apart; it calls back only once running.
  void Watch(const CRestoreEngine* engine) { engine_ = engine; }

  void OnRestored(std::string_view, std::string_view) override {}

  void OnRecordRead(std::string_view path, const CodePage& page) override {
    Close();
    rows_.push_back({.path = std::string(path), .page = page.Name()});
    open_ = true;
  }

  void OnReport(Kind, const Report& report) override {
    const ShowName show = [this](std::string_view b) { return display_.Shown(b); };
    if (RecordNotTaken(report)) {
      // The engine counts it as a failure once this report is out: the
      // counts taken here leave it out of the record before, and the next
      // record's start takes them again.
      Close();
      rows_.push_back({.path = ReportPlace(report), .notTaken = ReportText(report, show)});
      notSeen_ = true;
    } else if (NotSeen(report)) {
      Say(ReportText(report, show));
      notSeen_ = true;
    }
  }

  // The last record's counts, once the run is over.
  void Finish() { Close(); }

  const std::vector<RecordRow>& rows() const { return rows_; }
  bool notSeen() const { return notSeen_; }

 private:
  void Close() {
    const CRestoreEngine::Counts& c = engine_->counts();
    if (open_) {
      RecordRow& row = rows_.back();
      row.toRestore = c.restored - last_.restored;
      row.back = c.alreadyRestored - last_.alreadyRestored;
      row.wouldFail = c.failed - last_.failed;
      open_ = false;
    }
    last_ = c;
  }

  static void Say(const std::string& text) {
    FlushOut();
    std::fprintf(stderr, "rnmap: warning: %s\n", text.c_str());
  }

  const Display& display_;
  const CRestoreEngine* engine_ = nullptr;
  std::vector<RecordRow> rows_;
  bool open_ = false;
  CRestoreEngine::Counts last_;
  bool notSeen_ = false;
};

// What the replacement's search says: the reasons it would not start.
class ReplaceLook : public ReplaceSink {
 public:
  explicit ReplaceLook(const Display& display) : display_(display) {}

  void OnPreview(std::string_view, std::string_view) override {}
  // The search started over with another page: what it said is void.
  void OnSearchRestart(const CodePage&) override {
    reasons_.clear();
    unseen_.clear();
  }
  void OnReport(Kind kind, const Report& report) override {
    const std::string text =
        ReportText(report, [this](std::string_view b) { return display_.Shown(b); });
    if (NotSeen(report)) unseen_.push_back(text);
    if (kind == Kind::kBlocked || kind == Kind::kFailure) reasons_.push_back(text);
  }

  const std::vector<std::string>& reasons() const { return reasons_; }
  const std::vector<std::string>& unseen() const { return unseen_; }

 private:
  const Display& display_;
  std::vector<std::string> reasons_;
  std::vector<std::string> unseen_;
};

int RunStatus(const std::string& dir, bool codepageGiven, Context& ctx) {
  FileSystem& fs = *ctx.fs;
  const Display& display = *ctx.display;
  const std::string shownDir = display.Shown(dir);
  FileStatus st;
  Status s = fs.GetStatus(dir, &st);
  // A link given as the target is looked through, as the restore does; the
  // replacement never follows one, its target's name included.
  const bool givenLink = s.ok() && st.is_link;
  if (givenLink) s = fs.GetStatus(JoinPath(dir, "."), &st);
  if (!s.ok()) {
    std::fprintf(stderr, "rnmap status: '%s': %s\n", shownDir.c_str(), s.Reason().c_str());
    return kExitUsage;
  }
  if (!st.is_dir) {
    std::fprintf(stderr, "rnmap status: '%s': not a directory\n", shownDir.c_str());
    return kExitUsage;
  }
  StopSignals signals;
  ProgressLine progress(ctx.stderrIsTty && !ctx.quiet);
  bool notSeen = false;

  // The records: the restore of the whole tree, dry.
  RecordsLook records(display);
  {
    RestoreOptions options;
    options.m_bSubdirs = 1;
    options.dryRun = 1;
    options.codepage = ctx.codepage;
    options.detect = codepageGiven ? 0 : 1;
    CRestoreEngine engine(fs, records);
    records.Watch(&engine);
    engine.Begin(dir, options);
    uint64_t steps = 0;
    while (!StopRequested() && engine.Step() != 0) {
      if ((++steps & 1023) == 0)
        progress.Show("looking at the records", engine.counts().entries, 0, "entries");
    }
    engine.End();
    records.Finish();
  }
  progress.Clear();
  if (StopRequested()) {
    std::fputs("rnmap: stopped: nothing said\n", stderr);
    return kExitPartial;
  }
  notSeen = records.notSeen();

  // A replacement: the search of `replace -r`, to its end.
  ReplaceLook replace(display);
  ReplaceOptions replaceOptions;
  replaceOptions.m_bSubdirs = 1;
  replaceOptions.codepage = ctx.codepage;
  replaceOptions.detect = codepageGiven ? 0 : 1;
  CReplaceEngine engine(fs, replace);
  engine.BeginScan(dir, replaceOptions);
  uint64_t steps = 0;
  while (!StopRequested() && engine.ScanStep()) {
    if ((++steps & 1023) == 0) progress.Show("searching", engine.counts().scanned, 0, "entries");
  }
  engine.EndScan();
  progress.Clear();
  if (StopRequested()) {
    std::fputs("rnmap: stopped: nothing said\n", stderr);
    return kExitPartial;
  }
  for (const std::string& text : replace.unseen()) {
    std::fprintf(stderr, "rnmap: warning: %s\n", text.c_str());
    notSeen = true;
  }

  std::string out;
  for (const RecordRow& row : records.rows()) {
    // The reason names the record itself.
    if (!row.notTaken.empty()) {
      out += "not read: " + row.notTaken + "\n";
      continue;
    }
    out += "'" + display.Shown(row.path) + "': ";
    out += std::to_string(row.toRestore) + " to restore, " + std::to_string(row.back) + " back, ";
    if (row.wouldFail > 0) out += std::to_string(row.wouldFail) + " would fail, ";
    out += "names read as code page " + row.page + "\n";
  }
  if (records.rows().empty()) out += "no record in '" + shownDir + "' or below\n";
  const CReplaceEngine::Counts& c = engine.counts();
  // The command refuses these before any search: a link, and the whole
  // system's names.
  FileStatus root;
  if (givenLink) {
    out += "replace -r: refused: '" + shownDir +
           "' is a symbolic link (replace takes the directory itself, or the path ending in "
           "'/')\n";
  } else if (fs.GetStatus("/", &root).ok() && root.dev == st.dev && root.ino == st.ino) {
    out += "replace -r: refused: '" + shownDir +
           "' is the root directory (replace takes it only with --no-preserve-root)\n";
  } else if (engine.blocked() || engine.namesFitNoPage() || c.failed > 0) {
    for (const std::string& why : replace.reasons()) out += "replace -r: refused: " + why + "\n";
    if (replace.reasons().empty()) out += "replace -r: refused\n";
  } else {
    out += "replace -r: would rename " + Counted(c.previewLines, "name") + " (code page " +
           engine.options().codepage.Name() + ")\n";
  }
  WriteOut(out);
  return notSeen ? kExitPartial : kExitOk;
}

}  // namespace

CommandRunner AddStatusCommand(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "status",
      "Say where a tree stands, changing nothing: every record found in DIR and below it, how "
      "many of its entries are still to restore and how many are back (as restore -r -n would "
      "judge them), the code page its names are read with; and whether a replacement of DIR "
      "(replace -r) would be refused, and why. Exit 0 when it could look, 1 when something "
      "could not be read.");
  // Typed out of habit from replace -r and restore -r: status always looks
  // below DIR, so -r changes nothing but is no error either.
  cmd->add_flag("-r,--subdirs")
      ->description("Accepted as replace and restore take it; status always looks below DIR");
  return WithDirectory(
      app, cmd, dir.get(), "The directory to look at",
      [dir](Context& ctx, bool codepageGiven) { return RunStatus(*dir, codepageGiven, ctx); });
}

}  // namespace rnmap::cli
