// Drives the replace and the restore dialog through a whole run, as a user
// would with the mouse, for the benchmark: the dialogs' own work loop does the
// work on Qt's offscreen platform, with every preview line in the dialog's
// list. It reports what the harness quotes beside the wall time it measures:
//
//   rnmap_gui_bench replace|restore [--codepage CP] [--probe] DIR
//
// prints "run-ms W base-rss-kb Z" on stdout, and with --probe also
// "max-step-ms X max-step-cpu-ms C max-event-ms Y pass-us P passes N":
//   run-ms        the run from the first click to the end of the work, without
//                 the start of the toolkit and the program;
//   base-rss-kb   the resident memory once the toolkit and the dialog are up,
//                 before the run: the toolkit's own base.
// The probes read two clocks on every file-system call, and on this kind of
// virtual machine the thread's CPU clock is a system call: they would weigh
// on the time measured, so a timed run goes without them and the passes are
// measured in a run of their own:
//   max-step-ms   the longest time between two consecutive file-system calls
//                 of the run (a pass of the work loop: the pending events, the
//                 idle processing and one step; a step without a call counts
//                 with the next one, so the figure errs on the long side);
//   max-step-cpu-ms the same pass in CPU time of the thread, which leaves out
//                 the time the scheduler gave to other programs;
//   max-event-ms  the longest time an event posted during a step (one in 64)
//                 waited until the work loop handled it (what a click would
//                 wait);
//   pass-us       one pass of the work loop around a step that does nothing,
//                 after the run with the dialog still up: what every step
//                 pays to dispatch the pending events before it;
//   passes        the times the run woke the event dispatcher: one per pass
//                 of the work loop, so one per step.
// Exit status 0 when the run completed without a failure, 1 otherwise, 2 on a
// usage error.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/work_loop.h"
#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/ui/dialog.h"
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
  void Mark() {
    const qint64 now = timer_.nsecsElapsed();
    const qint64 cpu = ThreadCpuNs();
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
  std::fputs("usage: rnmap_gui_bench replace|restore [--codepage CP] [--probe] DIR\n", stderr);
  return 2;
}

int RunBench(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  std::optional<CodePage> page = CodePage::FromLocale();
  int i = 2;
  if (std::strcmp(argv[i], "--codepage") == 0 && i + 2 < argc) {
    page = CodePage::FromName(argv[i + 1]);
    if (!page) return Usage();
    i += 2;
  }
  bool probe = false;
  if (i < argc && std::strcmp(argv[i], "--probe") == 0) {
    probe = true;
    ++i;
  }
  if (i + 1 != argc || (mode != "replace" && mode != "restore")) return Usage();
  const QString target = QFile::decodeName(QByteArray(argv[i]));

  std::unique_ptr<FileSystem> real = NewPosixFileSystem();
  Clock clock;
  TimedFileSystem timed(real.get(), &clock);
  FileSystem& fs = probe ? static_cast<FileSystem&>(timed) : *real;
  bool ok = true;
  long base_rss = 0;
  QElapsedTimer run;
  qint64 run_ns = 0;
  double pass_us = 0;
  // Every dispatch of the pending events begins by waking the dispatcher.
  uint64_t passes = 0;
  bool counting = false;
  if (probe) {
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [&passes, &counting] { passes += counting ? 1 : 0; });
  }
  if (mode == "replace") {
    CReplaceDialog dlg(fs, *page, nullptr);
    dlg.Create();
    dlg.show();
    dlg.SetWindowText(IDC_TARGET_DIR, target);
    dlg.OnChangeTargetDir();
    ok = Click(dlg, IDC_MODE_LONG);
    dlg.CheckDlgButton(IDC_SUBDIRS, BST_CHECKED);
    QCoreApplication::processEvents();
    base_rss = PeakRssKb();
    clock.Reset();
    run.start();
    counting = true;
    ok = ok && Click(dlg, IDC_START);
    clock.Reset();
    ok = ok && Click(dlg, IDC_REPLACE_START);
    run_ns = run.nsecsElapsed();
    counting = false;
    const auto& c = dlg.engine().counts();
    ok = ok && c.failed == 0 && dlg.phase() == CReplaceDialog::Phase::kDone;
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
    QCoreApplication::processEvents();
    base_rss = PeakRssKb();
    clock.Reset();
    run.start();
    counting = true;
    ok = Click(dlg, IDC_START);
    run_ns = run.nsecsElapsed();
    counting = false;
    const auto& c = dlg.engine().counts();
    ok = ok && c.failed == 0;
    if (probe) pass_us = EmptyPassUs();
    std::fprintf(stderr, "rnmap_gui_bench: %llu restored, %llu failed\n",
                 static_cast<unsigned long long>(c.restored),
                 static_cast<unsigned long long>(c.failed));
  }
  QCoreApplication::processEvents();
  std::printf("run-ms %.3f base-rss-kb %ld", run_ns / 1e6, base_rss);
  if (probe) {
    std::printf(" max-step-ms %.3f max-step-cpu-ms %.3f max-event-ms %.3f pass-us %.3f passes %llu",
                clock.max_step_ms(), clock.max_step_cpu_ms(), clock.max_event_ms(), pass_us,
                static_cast<unsigned long long>(passes));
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
