// The cooperative work loop of the dialogs that run long operations: runs
// the operation step by step on the user-interface thread, handling the
// pending events and doing the idle processing between the steps, so the
// dialog keeps painting and its abort button works. No thread, no timer.
#pragma once

#include <cstdint>
#include <functional>

namespace rnmap {

// One unit of work: nonzero while work remains, 0 at the end.
using WorkStep = std::function<int()>;
// The idle processing, called with 0, 1, 2, ... before every step, until it
// returns false.
using IdleHandler = std::function<bool(long count)>;

// Sets `m_bRunning` to 1 and then, on every pass: handles the pending
// events; does the idle processing; stops if `m_bRunning` is 0 (the abort
// button, dispatched among the events, clears it); otherwise sets
// `m_bRunning` to the result of `step` and stops when that is 0.
//
// The events the program posted to itself (queued calls, repaint requests,
// a quit request) are handled before every step. The toolkit is asked for
// the rest (input, timers, the window system), which costs a system call,
// on the first pass and then once kDispatchIntervalNs has passed since it
// was last asked: a click waits at most one interval and the step under way
// before it is handled, and the run stops before the step after it.
//
// A request to quit the application (QEvent::Quit, which
// QCoreApplication::quit() and the platform's session end send) seen among
// the events clears `m_bRunning`: the step under way has finished, no other
// step is made, and the request is posted again once the loop ends, so the
// modal loops around the caller end too.
void RunWorkLoop(int& m_bRunning, const WorkStep& step, const IdleHandler& idle = {});

// How long the loop goes between two times it asks the toolkit for events.
// A person cannot see it; a pass of the toolkit (a system call here) before
// each of 200,000 steps would double a run.
inline constexpr int64_t kDispatchIntervalNs = 2'000'000;

// The clock the loop reads before every step, in nanoseconds. The default is
// the kernel's coarse monotonic clock, read from the vDSO without a system
// call (its tick, 1-4 ms, then sets the interval), or the fine monotonic
// clock where the tick is coarser than the interval. Tests set their own;
// nullptr restores the default. Returns the clock that was set before.
using WorkLoopClock = int64_t (*)();
WorkLoopClock SetWorkLoopClock(WorkLoopClock clock);

}  // namespace rnmap
