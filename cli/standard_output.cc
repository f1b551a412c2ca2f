#include "cli/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/report_text.h"
#include "cli/stop_signals.h"

namespace rnmap::cli {
namespace {

int g_error = 0;
bool g_said = false;

void Failed(int error) {
  if (g_error != 0) return;
  g_error = error != 0 ? error : EIO;
  if (g_error == EPIPE) {
    // Nobody reads what follows: the work stops as if asked to, and says so
    // where it can still be read.
    RequestStop();
    std::fputs("rnmap: the output's reader has gone (broken pipe): stopping\n", stderr);
  }
}

}  // namespace

void PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Read-only: a write to it fails (EBADF) as a write to a closed stream
    // does. open() takes the lowest free number, which is `fd`.
    const int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held != -1 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

bool WriteOut(std::string_view bytes) {
  if (g_error != 0) return false;
  if (bytes.empty()) return true;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    Failed(errno);
    return false;
  }
  return true;
}

void FlushOut() {
  if (g_error != 0) return;
  errno = 0;
  if (std::fflush(stdout) != 0) Failed(errno);
}

int FinishOut() {
  FlushOut();
  if (g_error == 0 && std::ferror(stdout)) Failed(EIO);
  return g_error;
}

void SayOutputFailed(int error) {
  if (g_said || error == 0) return;
  g_said = true;
  // The broken pipe was said when it stopped the run.
  if (error == EPIPE) return;
  std::fprintf(stderr, "rnmap: standard output: %s; what should have been printed there is not\n",
               ErrnoText(error).c_str());
}

}  // namespace rnmap::cli
