// Stopping a run from outside: SIGINT, SIGTERM or SIGHUP (a closed
// terminal) stop it before its next step, as the dialogs' stop button does,
// so that nothing is left half done (the records are closed whole) and the
// summary still says what was done. A reader that went away (a closed pipe
// on stdout) stops it the same way.
#pragma once

namespace rnmap::cli {

// The three signals caught for one scope, and given back after it.
//
// The first signal only asks for the stop: a system call it interrupts is
// restarted, so a write to stdout caught by Ctrl-C still writes its line
// and is no failure. A second signal of the three, while the first stop is
// not yet done, ends the program at once with that signal: a run stuck in a
// slow call (a pipe nobody reads, a hung network file system) can still be
// ended from the keyboard. Each line of a record reaches it before the
// rename it describes, so even then no name is lost.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

// Whether one of the signals came since the StopSignals in force began, or
// RequestStop was called.
bool StopRequested();

// Asks for the stop from within the program (the output's reader is gone).
// Async-signal-safe.
void RequestStop();

}  // namespace rnmap::cli
