// The work loop over Qt's event dispatcher.
#include "platform/ui/work_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <ctime>

namespace rnmap {
namespace {

// Catches the quit request while the loop runs. The request must not reach
// the application during a step's handler: it would close the windows and
// end the modal loops under the handler's feet. It is held back and posted
// again once the run has come to an orderly end. As a filter of the
// application it sees every event of the thread go by, so it also tells
// whether sending the posted events delivered any.
class QuitWatcher : public QObject {
 public:
  QuitWatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~QuitWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool seen() const { return seen_; }
  uint64_t delivered() const { return delivered_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++delivered_;
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      seen_ = true;
      return true;
    }
    return false;
  }

 private:
  bool seen_ = false;
  uint64_t delivered_ = 0;
};

// Events that keep arriving while they are processed (a zero timer that
// restarts itself) must not hold the loop forever: after this many dispatch
// rounds in one pass the step runs anyway, and the rest waits for the next.
constexpr int kMaxDispatchRounds = 1000;

int64_t ReadClock(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
int64_t CoarseClock() { return ReadClock(CLOCK_MONOTONIC_COARSE); }
int64_t FineClock() { return ReadClock(CLOCK_MONOTONIC); }

// Both are served by the vDSO on Linux; the coarse one costs a few
// nanoseconds, the fine one a few dozen, a ppoll a microsecond and more.
WorkLoopClock DefaultClock() {
  static const WorkLoopClock clock = [] {
    timespec res;
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 &&
        res.tv_nsec <= 2 * kDispatchIntervalNs) {
      return &CoarseClock;
    }
    return &FineClock;
  }();
  return clock;
}

WorkLoopClock g_clock = nullptr;

}  // namespace

WorkLoopClock SetWorkLoopClock(WorkLoopClock clock) {
  const WorkLoopClock before = g_clock;
  g_clock = clock;
  return before;
}

// The classic modal work loop (peek, pump, idle, step), and what each part
// became here:
//   1. m_bRunning = 1                         -> the same
//   2. while PeekMessage: PumpMessage, a quit  -> the posted events are sent
//      clears m_bRunning and is posted again     on every pass; the toolkit's
//                                                dispatcher (input, timers,
//                                                window system) is run dry on
//                                                the first pass and then
//                                                whenever the interval has
//                                                passed; a quit seen in either
//                                                clears m_bRunning and is
//                                                posted again after the loop
//   3. OnIdle(0, 1, ...) until FALSE          -> the same, on every pass
//   4. stop if m_bRunning is 0                -> the same
//   5. m_bRunning = step(); stop at 0         -> the same
// So an abort click, which the dispatcher delivers, is handled at most one
// interval after it was made, and the run stops before the step after that.
void RunWorkLoop(int& m_bRunning, const WorkStep& step, const IdleHandler& idle) {
  m_bRunning = 1;
  bool quit = false;
  {
    QuitWatcher watcher;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const WorkLoopClock clock = g_clock != nullptr ? g_clock : DefaultClock();
    bool first = true;
    int64_t lastDispatch = 0;
    for (;;) {
      if (first || clock() - lastDispatch >= kDispatchIntervalNs) {
        first = false;
        // Every pending event, posted or from the window system, each round
        // dispatching what is ready without waiting.
        for (int round = 0; dispatcher != nullptr && round < kMaxDispatchRounds; ++round) {
          const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
          if (watcher.seen()) break;
          if (!any) break;
        }
        // Counted from the end: a dispatch that took long (a repaint of the
        // whole dialog) is not followed by another at once.
        lastDispatch = clock();
      } else {
        // What the program posted to itself is found without asking the
        // kernel. Events posted while these are handled wait for the next
        // round, as they would in the dispatcher.
        for (int round = 0; round < kMaxDispatchRounds; ++round) {
          const uint64_t before = watcher.delivered();
          QCoreApplication::sendPostedEvents();
          if (watcher.seen() || watcher.delivered() == before) break;
        }
      }
      if (watcher.seen()) {
        m_bRunning = 0;
        quit = true;
      }
      if (idle) {
        for (long count = 0; idle(count); ++count) {
        }
      }
      if (m_bRunning == 0) break;
      m_bRunning = step();
      if (m_bRunning == 0) break;
    }
  }
  // The watcher is gone: the request goes on to the loops outside.
  if (quit) QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

}  // namespace rnmap
