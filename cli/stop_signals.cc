#include "cli/stop_signals.h"

#include <csignal>

namespace rnmap::cli {
namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnStopSignal(int) { g_stop = 1; }

}  // namespace

struct StopSignals::Saved {
  struct sigaction oldInt = {};
  struct sigaction oldTerm = {};
  struct sigaction oldHup = {};
};

StopSignals::StopSignals() : saved_(new Saved) {
  g_stop = 0;
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &saved_->oldInt);
  sigaction(SIGTERM, &sa, &saved_->oldTerm);
  sigaction(SIGHUP, &sa, &saved_->oldHup);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &saved_->oldInt, nullptr);
  sigaction(SIGTERM, &saved_->oldTerm, nullptr);
  sigaction(SIGHUP, &saved_->oldHup, nullptr);
  delete saved_;
}

bool StopRequested() { return g_stop != 0; }

}  // namespace rnmap::cli
