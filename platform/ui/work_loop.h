// The cooperative work loop of the dialogs that run long operations: runs a long operation step by step on the
// user-interface thread, emptying the event queue and doing the idle
// processing before every step, so the dialog keeps painting and its abort
// button works. No thread, no timer.
#pragma once

#include <functional>

namespace rnmap {

// One unit of work: nonzero while work remains, 0 at the end.
using WorkStep = std::function<int()>;
// The idle processing, called with 0, 1, 2, ... after the queue has been
// emptied, until it returns false.
using IdleHandler = std::function<bool(long count)>;

// Sets `m_bRunning` to 1 and then, on every pass: processes every pending
// event; does the idle processing; stops if `m_bRunning` is 0 (the abort
// button, dispatched among the events, clears it); otherwise sets
// `m_bRunning` to the result of `step` and stops when that is 0.
//
// A request to quit the application (QEvent::Quit, which
// QCoreApplication::quit() and the platform's session end send) seen among
// the events clears `m_bRunning`: the step under way has finished, no other
// step is made, and the request is posted again once the loop ends, so the
// modal loops around the caller end too.
void RunWorkLoop(int& m_bRunning, const WorkStep& step, const IdleHandler& idle = {});

}  // namespace rnmap
