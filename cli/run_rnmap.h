// Test helpers: the built `rnmap` run as a user runs it, with its stdout on
// a file (as behind a redirect) or with all three streams on a
// pseudo-terminal. Arguments go to the program as bytes, not through a
// shell, but for Shelled.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testing/test_tree.h"

namespace rnmap::cli {

struct Result {
  int status = -1;  // the exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // stdout (and, on a terminal, stderr mixed in)
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a forked child: the environment's additions, then rnmap with `args`.
[[noreturn]] inline void ExecRnmap(const std::vector<std::string>& args,
                                   const std::vector<std::string>& env) {
  for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
  std::vector<char*> argv = {const_cast<char*>(RNMAP_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(RNMAP_BIN, argv.data());
  _exit(127);
}

inline void SetStatus(int status, Result* r) {
  r->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Runs rnmap with `args` and the environment `env` (NAME=VALUE), stdout to
// a file, stderr to another; `setup`, when given, runs in the child before
// the program (to close or replace a stream).
inline Result Piped(const std::vector<std::string>& args, const TestTree& scratch,
                    const std::vector<std::string>& env = {"LC_ALL=C.UTF-8"},
                    const std::function<void()>& setup = {}) {
  const std::string out = scratch.Path("stdout"), err = scratch.Path("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int n = open("/dev/null", O_RDONLY);
    dup2(o, 1);
    dup2(e, 2);
    dup2(n, 0);
    if (setup) setup();
    ExecRnmap(args, env);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  SetStatus(status, &r);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// Runs rnmap with `args` as a shell reads them (quoted already, so that a
// test can write a command line as a user types it), after `env`
// (NAME=VALUE words, or nothing); stdout and stderr to files, stdin closed.
inline Result Shelled(const std::string& args, const TestTree& scratch,
                      const std::string& env = {}) {
  const std::string out = scratch.Path("stdout"), err = scratch.Path("stderr");
  const std::string cmd = env + (env.empty() ? "'" : " '") + RNMAP_BIN + "' " + args + " >'" + out +
                          "' 2>'" + err + "' </dev/null";
  Result r;
  SetStatus(std::system(cmd.c_str()), &r);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// Runs rnmap on a pseudo-terminal (stdin, stdout and stderr), as a user at
// a terminal would; the terminal's output is read raw (no CR added).
// `columns`, when not 0, is the terminal's width. `whileRunning`, when
// given, is called with the child's id and the terminal each time output
// has come, until it returns false.
inline Result OnTerminal(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {"LC_ALL=C.UTF-8"},
                         unsigned short columns = 0,
                         const std::function<bool(pid_t, const std::string&)>& whileRunning = {}) {
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  const pid_t pid = forkpty(&master, nullptr, nullptr, columns != 0 ? &size : nullptr);
  if (pid == 0) {
    ExecRnmap(args, env);
  }
  Result r;
  char buf[4096];
  bool watching = static_cast<bool>(whileRunning);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has ended
    r.out.append(buf, static_cast<size_t>(n));
    if (watching) watching = whileRunning(pid, r.out);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  SetStatus(status, &r);
  // The terminal turns each LF into CR LF.
  std::string lf;
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n') continue;
    lf += r.out[i];
  }
  r.out = lf;
  return r;
}

}  // namespace rnmap::cli
