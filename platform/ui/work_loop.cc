// The work loop over Qt's event dispatcher.
#include "platform/ui/work_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

namespace rnmap {
namespace {

// Catches the quit request while the loop runs. The request must not reach
// the application during a step's handler: it would close the windows and
// end the modal loops under the handler's feet. It is held back and posted
// again once the run has come to an orderly end.
class QuitWatcher : public QObject {
 public:
  QuitWatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~QuitWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool seen() const { return seen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      seen_ = true;
      return true;
    }
    return false;
  }

 private:
  bool seen_ = false;
};

// Events that keep arriving while they are processed (a zero timer that
// restarts itself) must not hold the loop forever: after this many dispatch
// rounds in one pass the step runs anyway, and the rest waits for the next.
constexpr int kMaxDispatchRounds = 1000;

}  // namespace

void RunWorkLoop(int& m_bRunning, const WorkStep& step, const IdleHandler& idle) {
  m_bRunning = 1;
  bool quit = false;
  {
    QuitWatcher watcher;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (;;) {
      // Every pending event, posted or from the window system, each round
      // dispatching what is ready without waiting.
      for (int round = 0; dispatcher != nullptr && round < kMaxDispatchRounds; ++round) {
        const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
        if (watcher.seen()) {
          m_bRunning = 0;
          quit = true;
          break;
        }
        if (!any) break;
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
