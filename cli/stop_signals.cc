#include "cli/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <ctime>

namespace rnmap::cli {
namespace {

volatile std::sig_atomic_t g_signalled = 0;
volatile std::sig_atomic_t g_requested = 0;
// When the first signal came. The handler runs one at a time (its mask), so
// only it writes this.
struct timespec g_first = {};

long MillisecondsSinceFirst() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - g_first.tv_sec) * 1000 + (now.tv_nsec - g_first.tv_nsec) / 1000000;
}

extern "C" void OnStopSignal(int sig) {
  if (g_signalled == 0) {
    clock_gettime(CLOCK_MONOTONIC, &g_first);
    g_signalled = 1;
    return;
  }
  // One signal sent to the program and to its process group at once (as
  // timeout(1) and some shells send it) arrives twice in the same instant:
  // that is still the one request to stop between two steps.
  if (MillisecondsSinceFirst() < 50) return;
  // The second: the user does not want to wait for the step under way.
  static const char kSaid[] = "\nrnmap: second signal: ending now\n";
  ssize_t ignored = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
  (void)ignored;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

struct StopSignals::Saved {
  struct sigaction oldInt = {};
  struct sigaction oldTerm = {};
  struct sigaction oldHup = {};
};

StopSignals::StopSignals() : saved_(new Saved) {
  g_signalled = 0;
  g_requested = 0;
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  // One handler at a time: the count of signals is the handler's own.
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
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

bool StopRequested() { return g_signalled != 0 || g_requested != 0; }

void RequestStop() { g_requested = 1; }

}  // namespace rnmap::cli
