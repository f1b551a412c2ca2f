// Tests of the work loop: events and idle processing before every step, the
// run flag examined after them, abort between steps, and a quit request that
// ends the run and then the modal loops around it.
#include "platform/ui/work_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

namespace rnmap {
namespace {

// Runs `fn` on the event loop soon (a posted call, dispatched by the loop).
template <class F>
void Post(F fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection);
}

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

TEST(RunWorkLoopTest, EventsPostedByAStepAreHandledBeforeTheNext) {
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
  QCoreApplication::processEvents();  // the last step's event, for the next test's sake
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
