// Stopping a run from outside: SIGINT, SIGTERM or SIGHUP (a closed
// terminal) stop it before its next step, as the dialogs' stop button does,
// so that nothing is left half done (the records are closed whole) and the
// summary still says what was done.
#pragma once

namespace rnmap::cli {

// The three signals caught for one scope, and given back after it.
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

// Whether one of the signals came since the StopSignals in force began.
bool StopRequested();

}  // namespace rnmap::cli
