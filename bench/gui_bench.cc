// Drives the replace and the restore dialog through a whole run, as a user
// would with the mouse, for the benchmark: the dialogs' own work loop does the
// work on Qt's offscreen platform, with every preview line in the dialog's
// list. It reports what the harness quotes beside the wall time it measures:
//
//   rnmap_gui_bench replace|restore [--codepage CP] [--probe]
//                   [--search-only] [--abort-at N] [--to DEST] DIR
//
// (restore --to DEST: DIR, a directory or an image, restored into a copy)
//
// prints "run-ms W run-cpu-ms U base-rss-kb Z" on stdout, and with --probe also
// "max-step-ms X max-step-cpu-ms C max-event-ms Y pass-us P dispatches N
// marks M":
//   run-ms        the run from the first click to the end of the work, without
//                 the start of the toolkit and the program;
//   run-cpu-ms    the CPU time of the process during the run;
//   base-rss-kb   the resident memory once the toolkit and the dialog are up,
//                 before the run: the toolkit's own base.
// The probes read two clocks on every file-system call, and on this kind of
// virtual machine the thread's CPU clock is a system call: they would weigh
// on the time measured, so a timed run goes without them and the passes are
// measured in a run of their own:
//   max-step-ms   the longest time between two consecutive file-system calls
//                 of the run (a pass of the work loop: the events handled, the
//                 idle processing and one step; a step without a call counts
//                 with the next one, so the figure errs on the long side);
//   max-step-cpu-ms the same pass in CPU time of the thread, which leaves out
//                 the time the scheduler gave to other programs;
//   max-event-ms  the longest time an event posted during a step (one in 64)
//                 waited until the work loop handled it;
//   pass-us       one pass of the work loop around a step that does nothing,
//                 after the run with the dialog still up: what every step
//                 pays for the events;
//   dispatches    the times the run asked the toolkit's event dispatcher for
//                 events (counted where it wakes);
//   marks         the file-system calls the run made (about one per step).
// --search-only  (replace) runs the search and leaves the tree as it is;
// --abort-at N   clicks the abort button, through a timer of the event
//                dispatcher (as a click from the window system would come),
//                at the Nth file-system call, and adds "abort-ms A
//                steps-after-abort S": from the moment the click is there to
//                be handled to the end of the run, and the file-system calls
//                made in between; "-" for both when the run ended before
//                the loop asked the toolkit for events again.
// Exit status 0 when the run completed without a failure (or was aborted as
// asked), 1 otherwise, 2 on a usage error.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
#include "platform/ui/work_loop.h"
#include "replace/replace_dialog.h"
#include "res/resource.h"
#include "restore/restore_dialog.h"

namespace rnmap {
namespace {

// Times the run from inside: every rename and listing entry marks the end
// of a pass, and now and then posts a probe event to see how long it waits.
class Clock : public QObject {
 public:
  Clock() { timer_.start(); }

  void Reset() {
    last_ = -1;
    pending_ = false;
  }
  // At the Nth mark, `click` is armed on a timer of the dispatcher.
  void AbortAt(uint64_t mark, std::function<void()> click) {
    abort_at_ = mark;
    abort_.setSingleShot(true);
    abort_.setInterval(0);
    QObject::connect(&abort_, &QTimer::timeout, [this, click = std::move(click)] {
      clicked_ = true;
      click();
    });
  }
  // Whether the click was handled (a run quicker than the loop's interval
  // ends before).
  bool clicked() const { return clicked_; }
  // The time since the abort click was there to be handled (ns), and the
  // marks since; -1 when it was not.
  qint64 SinceAbort() const { return abort_armed_ < 0 ? -1 : timer_.nsecsElapsed() - abort_armed_; }
  int64_t MarksSinceAbort() const {
    return abort_armed_ < 0 ? -1 : static_cast<int64_t>(marks_ - abort_at_);
  }
  uint64_t marks() const { return marks_; }

  void Mark() {
    if (marks_ + 1 == abort_at_) {
      abort_.start();
      abort_armed_ = timer_.nsecsElapsed();
    }
    const qint64 now = timer_.nsecsElapsed();
    const qint64 cpu = probing_ ? ThreadCpuNs() : 0;
    if (last_ >= 0 && now - last_ > max_step_) max_step_ = now - last_;
    if (last_ >= 0 && cpu - last_cpu_ > max_step_cpu_) max_step_cpu_ = cpu - last_cpu_;
    last_ = now;
    last_cpu_ = cpu;
    // A posted event wakes the dispatcher (a write and a read), so only
    // every 64th mark sends one, not to weigh on the time measured.
    ++marks_;
    if (!pending_ && marks_ % 64 == 0) {
      pending_ = true;
      posted_ = now;
      QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
  }
  double max_step_ms() const { return max_step_ / 1e6; }
  double max_step_cpu_ms() const { return max_step_cpu_ / 1e6; }
  double max_event_ms() const { return max_event_ / 1e6; }

 protected:
  void customEvent(QEvent*) override {
    const qint64 waited = timer_.nsecsElapsed() - posted_;
    if (waited > max_event_) max_event_ = waited;
    pending_ = false;
  }

 private:
  QElapsedTimer timer_;
  // The thread's CPU time: on a busy machine a pass can last long in wall
  // time only because the scheduler ran someone else.
  static qint64 ThreadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  QTimer abort_;
  uint64_t abort_at_ = 0;  // 0: never
  qint64 abort_armed_ = -1;
  bool clicked_ = false;

 public:
  bool probing_ = true;

 private:
  qint64 last_ = -1;
  qint64 last_cpu_ = 0;
  qint64 max_step_ = 0;
  qint64 max_step_cpu_ = 0;
  qint64 max_event_ = 0;
  qint64 posted_ = 0;
  uint64_t marks_ = 0;
  bool pending_ = false;
};

class TimedDir : public DirHandle {
 public:
  TimedDir(Clock* clock, std::unique_ptr<DirHandle> base) : clock_(clock), base_(std::move(base)) {}
  bool Next(FindData* data, Status* error) override {
    clock_->Mark();
    return base_->Next(data, error);
  }

 private:
  Clock* clock_;
  std::unique_ptr<DirHandle> base_;
};

// The real file system, with the clock marked on every listing entry and
// every rename: one of them falls in nearly every step.
class TimedFileSystem : public FileSystemWrapper {
 public:
  TimedFileSystem(FileSystem* base, Clock* clock) : FileSystemWrapper(base), clock_(clock) {}

  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override {
    return Wrap(FileSystemWrapper::OpenDir(dir, out), out);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    clock_->Mark();
    return FileSystemWrapper::Rename(from, to);
  }
  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override {
    return Wrap(FileSystemWrapper::OpenDirBeneath(base, rel, out), out);
  }
  Status RenameBeneath(const std::string& base, const std::string& from_rel,
                       const std::string& to_rel) override {
    clock_->Mark();
    return FileSystemWrapper::RenameBeneath(base, from_rel, to_rel);
  }

 private:
  Status Wrap(Status s, std::unique_ptr<DirHandle>* out) {
    if (s.ok()) *out = std::make_unique<TimedDir>(clock_, std::move(*out));
    return s;
  }

  Clock* clock_;
};

// The time of one pass of the work loop around a step that does nothing,
// with the dialog still up: what each step of a run pays to dispatch the
// pending events before it.
double EmptyPassUs() {
  constexpr int kPasses = 100000;
  int running = 0;
  int left = kPasses;
  QElapsedTimer timer;
  timer.start();
  RunWorkLoop(running, [&left] { return --left > 0 ? 1 : 0; });
  return timer.nsecsElapsed() / 1e3 / kPasses;
}

// The CPU time of the process (user and system): on a busy machine the wall
// time of a run also holds the time the scheduler gave to others.
qint64 ProcessCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Before the run the peak is what is resident now.
long PeakRssKb() {
  struct rusage ru;
  return getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_maxrss : 0;
}

// Clicks a button as the user would; false when it cannot be clicked.
bool Click(CDialog& dlg, int id) {
  auto* button = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id));
  if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
    std::fprintf(stderr, "rnmap_gui_bench: button %d cannot be clicked\n", id);
    return false;
  }
  button->click();
  return true;
}

int Usage() {
  std::fputs(
      "usage: rnmap_gui_bench replace|restore [--codepage CP] [--probe] [--search-only] "
      "[--abort-at N] [--to DEST] DIR\n",
      stderr);
  return 2;
}

int RunBench(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  std::optional<CodePage> page = CodePage::FromLocale();
  bool probe = false;
  bool searchOnly = false;
  uint64_t abortAt = 0;
  QString copyTo;
  int i = 2;
  for (; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--codepage") == 0) {
      page = CodePage::FromName(argv[++i]);
      if (!page) return Usage();
    } else if (std::strcmp(argv[i], "--probe") == 0) {
      probe = true;
    } else if (std::strcmp(argv[i], "--search-only") == 0) {
      searchOnly = true;
    } else if (std::strcmp(argv[i], "--to") == 0 && i + 2 < argc) {
      copyTo = QFile::decodeName(QByteArray(argv[++i]));
    } else if (std::strcmp(argv[i], "--abort-at") == 0 && i + 2 < argc) {
      abortAt = std::strtoull(argv[++i], nullptr, 10);
      if (abortAt == 0) return Usage();
    } else {
      break;
    }
  }
  if (!page || i + 1 != argc || (mode != "replace" && mode != "restore")) return Usage();
  if (searchOnly && mode != "replace") return Usage();
  if (!copyTo.isEmpty() && mode != "restore") return Usage();
  const QString target = QFile::decodeName(QByteArray(argv[i]));

  std::unique_ptr<FileSystem> real = NewPosixFileSystem();
  Clock clock;
  clock.probing_ = probe;
  TimedFileSystem timed(real.get(), &clock);
  FileSystem& fs = probe || abortAt != 0 ? static_cast<FileSystem&>(timed) : *real;
  bool ok = true;
  bool aborted = false;
  long base_rss = 0;
  QElapsedTimer run;
  qint64 run_ns = 0;
  qint64 run_cpu_ns = 0;
  qint64 abort_ns = -1;
  double pass_us = 0;
  // Every time the toolkit is asked for events, its dispatcher wakes.
  uint64_t dispatches = 0;
  bool counting = false;
  if (probe) {
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [&dispatches, &counting] { dispatches += counting ? 1 : 0; });
  }
  if (mode == "replace") {
    CReplaceDialog dlg(fs, *page, nullptr);
    dlg.Create();
    dlg.show();
    dlg.SetWindowText(IDC_TARGET_DIR, target);
    dlg.OnChangeTargetDir();
    ok = Click(dlg, IDC_MODE_LONG);
    dlg.CheckDlgButton(IDC_SUBDIRS, BST_CHECKED);
    if (abortAt != 0) clock.AbortAt(abortAt, [&dlg] { Click(dlg, IDC_ABORT); });
    QCoreApplication::processEvents();
    base_rss = PeakRssKb();
    clock.Reset();
    run.start();
    run_cpu_ns = -ProcessCpuNs();
    counting = true;
    ok = ok && Click(dlg, IDC_START);
    abort_ns = clock.SinceAbort();
    clock.Reset();
    if (!searchOnly && !clock.clicked()) {
      ok = ok && Click(dlg, IDC_REPLACE_START);
      abort_ns = clock.SinceAbort();
    }
    run_ns = run.nsecsElapsed();
    run_cpu_ns += ProcessCpuNs();
    counting = false;
    const auto& c = dlg.engine().counts();
    aborted = clock.clicked();
    ok = ok && c.failed == 0 &&
         dlg.phase() == (searchOnly || aborted ? CReplaceDialog::Phase::kListed
                                               : CReplaceDialog::Phase::kDone);
    if (probe) pass_us = EmptyPassUs();
    std::fprintf(stderr, "rnmap_gui_bench: %llu preview lines, %llu renamed, %llu failed\n",
                 static_cast<unsigned long long>(c.previewLines),
                 static_cast<unsigned long long>(c.renamed),
                 static_cast<unsigned long long>(c.failed));
  } else {
    CRestoreDialog dlg(fs, *page, nullptr);
    dlg.Create();
    dlg.show();
    dlg.SetWindowText(IDC_TARGET_DIR, target);
    dlg.OnChangeTargetDir();
    dlg.CheckDlgButton(IDC_SUBDIRS, BST_CHECKED);
    dlg.SetWindowText(IDC_COPY_TO, copyTo);
    // A copy without its records, as the command line makes it.
    if (!copyTo.isEmpty()) dlg.CheckDlgButton(IDC_DELETE_INFO, BST_CHECKED);
    if (abortAt != 0) clock.AbortAt(abortAt, [&dlg] { Click(dlg, IDC_ABORT); });
    QCoreApplication::processEvents();
    base_rss = PeakRssKb();
    clock.Reset();
    run.start();
    run_cpu_ns = -ProcessCpuNs();
    counting = true;
    ok = Click(dlg, IDC_START);
    abort_ns = clock.SinceAbort();
    run_ns = run.nsecsElapsed();
    run_cpu_ns += ProcessCpuNs();
    counting = false;
    aborted = clock.clicked();
    const CCopyRestoreEngine* copy = dlg.copyEngine();
    const auto& c = copy != nullptr ? copy->counts().restore : dlg.engine().counts();
    ok = ok && c.failed == 0 && (copy == nullptr || aborted || copy->complete());
    if (probe) pass_us = EmptyPassUs();
    std::fprintf(stderr, "rnmap_gui_bench: %llu restored, %llu failed\n",
                 static_cast<unsigned long long>(c.restored),
                 static_cast<unsigned long long>(c.failed));
  }
  QCoreApplication::processEvents();
  std::printf("run-ms %.3f run-cpu-ms %.3f base-rss-kb %ld", run_ns / 1e6, run_cpu_ns / 1e6,
              base_rss);
  if (probe) {
    std::printf(
        " max-step-ms %.3f max-step-cpu-ms %.3f max-event-ms %.3f pass-us %.3f dispatches %llu "
        "marks %llu",
        clock.max_step_ms(), clock.max_step_cpu_ms(), clock.max_event_ms(), pass_us,
        static_cast<unsigned long long>(dispatches),
        static_cast<unsigned long long>(clock.marks()));
  }
  if (abortAt != 0) {
    if (!aborted) {
      // Not a failure: the run was over before the loop asked for events.
      std::printf(" abort-ms - steps-after-abort -");
    } else {
      std::printf(" abort-ms %.3f steps-after-abort %lld", abort_ns / 1e6,
                  static_cast<long long>(clock.MarksSinceAbort()));
    }
  }
  std::printf("\n");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace rnmap

int main(int argc, char** argv) {
  rnmap::PrepareToolkit();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return rnmap::RunBench(argc, argv);
}
