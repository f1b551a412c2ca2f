// Tests of the work loop: events and idle processing before every step, the
// run flag examined after them, abort between steps, the toolkit asked once
// an interval (on a clock the tests drive), and a quit request that ends the
// run and then the modal loops around it.
#include "platform/ui/work_loop.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

namespace rnmap {
namespace {

// Runs `fn` on the event loop soon (a posted call, dispatched by the loop).
template <class F>
void Post(F fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection);
}

// The loop's clock, moved by the test alone.
int64_t g_now = 0;
int64_t FakeNow() { return g_now; }
class FakeClock {
 public:
  FakeClock() : before_(SetWorkLoopClock(&FakeNow)) { g_now = 1'000'000'000; }
  ~FakeClock() { SetWorkLoopClock(before_); }
  static void Advance(int64_t ns) { g_now += ns; }

 private:
  WorkLoopClock before_;
};

// Counts the times the toolkit's dispatcher is asked for events.
class DispatchCounter {
 public:
  DispatchCounter() {
    connection_ = QObject::connect(QAbstractEventDispatcher::instance(),
                                   &QAbstractEventDispatcher::awake, [this] { ++count_; });
  }
  ~DispatchCounter() { QObject::disconnect(connection_); }
  int count() const { return count_; }

 private:
  QMetaObject::Connection connection_;
  int count_ = 0;
};

TEST(RunWorkLoopTest, StepEndingAtOnceRunsOnceAfterEventsAndIdle) {
  std::vector<std::string> trace;
  Post([&] { trace.push_back("event"); });
  int running = 7;
  RunWorkLoop(
      running,
      [&] {
        trace.push_back("step");
        return 0;
      },
      [&](long count) {
        trace.push_back("idle" + std::to_string(count));
        return count < 2;
      });
  EXPECT_EQ(trace, (std::vector<std::string>{"event", "idle0", "idle1", "idle2", "step"}));
  EXPECT_EQ(running, 0);
}

// Also when the steps are far quicker than the interval (the clock stands
// still): what the program posts to itself never waits for the interval.
TEST(RunWorkLoopTest, EventsPostedByAStepAreHandledBeforeTheNext) {
  for (const bool frozen : {false, true}) {
    SCOPED_TRACE(frozen ? "clock standing still" : "real clock");
    std::optional<FakeClock> clock;
    if (frozen) clock.emplace();
    std::vector<std::string> trace;
    int running = 0;
    int n = 0;
    RunWorkLoop(running, [&] {
      ++n;
      trace.push_back("step" + std::to_string(n));
      Post([&trace, k = n] { trace.push_back("event" + std::to_string(k)); });
      return n < 3 ? 1 : 0;
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"step1", "event1", "step2", "event2", "step3"}));
    QCoreApplication::processEvents();  // the last step's event, for the next case's sake
  }
}

// The toolkit is asked on the first pass and then once an interval, not
// before every step; what only the toolkit delivers (here a timer, as a
// click from the window system) lands at the next time it is asked: within
// one interval and the step under way, and no step is made after it.
TEST(RunWorkLoopTest, ToolkitAskedOnceAnIntervalAndAbortLandsWithinIt) {
  constexpr int64_t kStepNs = kDispatchIntervalNs / 4;
  struct Case {
    int abortDuringStep;  // 0: never
    int steps;            // the run's length without an abort
  } const kCases[] = {{0, 40}, {1, 40}, {6, 40}, {17, 40}, {20, 40}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("abort during step " + std::to_string(c.abortDuringStep));
    FakeClock clock;
    DispatchCounter dispatches;
    QTimer abort;  // a real timer of the dispatcher, not a posted call
    abort.setSingleShot(true);
    abort.setInterval(0);
    int running = 0;
    int steps = 0;
    int64_t clickedAt = -1;
    int64_t handledAt = -1;
    QObject::connect(&abort, &QTimer::timeout, [&] {
      handledAt = g_now;
      running = 0;
    });
    RunWorkLoop(running, [&] {
      ++steps;
      FakeClock::Advance(kStepNs);
      if (steps == c.abortDuringStep) {
        abort.start();
        clickedAt = g_now;
      }
      return steps < c.steps ? 1 : 0;
    });
    if (c.abortDuringStep == 0) {
      EXPECT_EQ(steps, c.steps);
      // Once before the first step, then before every fourth.
      EXPECT_EQ(dispatches.count(), c.steps / 4);
      continue;
    }
    ASSERT_GE(handledAt, 0);
    EXPECT_EQ(running, 0);
    EXPECT_LE(handledAt - clickedAt, kDispatchIntervalNs);
    // The steps after the click: those that fit in the interval, none after.
    EXPECT_LE(steps - c.abortDuringStep, kDispatchIntervalNs / kStepNs);
    EXPECT_EQ(handledAt, g_now);
    EXPECT_LT(steps, c.steps);
  }
}

TEST(RunWorkLoopTest, AbortAmongTheEventsStopsBeforeTheNextStepButIdleStillRuns) {
  int running = 0;
  int steps = 0;
  int idlePasses = 0;
  RunWorkLoop(
      running,
      [&] {
        ++steps;
        // The abort button is clicked while step 3 runs; the step finishes.
        if (steps == 3) Post([&] { running = 0; });
        return 1;
      },
      [&](long) {
        ++idlePasses;
        return false;
      });
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(idlePasses, 4);
  EXPECT_EQ(running, 0);
}

// A quit request during a run inside a modal dialog, itself inside the
// application's loop: the run ends after the step under way, the handler's
// closing steps run with the dialog still open, and then the dialog's loop
// and the application's loop end.
TEST(RunWorkLoopTest, QuitRequestEndsTheRunAndThenTheOuterLoops) {
  struct Case {
    const char* name;
    void (*request)();
  } const kCases[] = {
      {"QCoreApplication::quit", [] { QCoreApplication::quit(); }},
      {"posted quit event",
       [] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int steps = 0;
    int running = 0;
    bool openAfterRun = false;
    bool closingStepsRan = false;
    bool timedOut = false;
    QDialog dlg;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      timedOut = true;
      QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, [&] {
      watchdog.start(5000);
      // The run starts from a handler inside the dialog's modal loop.
      QTimer::singleShot(0, &dlg, [&] {
        RunWorkLoop(running, [&] {
          ++steps;
          if (steps == 2) Post(c.request);
          return 1;
        });
        closingStepsRan = true;
        openAfterRun = dlg.isVisible();
      });
      dlg.exec();  // the application's loop ends only through the quit (or the watchdog)
    });
    const int appResult = QCoreApplication::exec();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(running, 0);
    EXPECT_TRUE(closingStepsRan);
    EXPECT_TRUE(openAfterRun);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(appResult, 0);
  }
}

}  // namespace
}  // namespace rnmap
