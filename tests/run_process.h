// Running programs from the suites: the built `rnmap`, the media tools, and
// either as an unprivileged user. Arguments are passed as bytes, never
// through a shell, so paths with any bytes reach the program as they are.
#pragma once

#include <string>
#include <vector>

namespace rnmap::robust {

struct RunResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, or 0
  std::string out;    // everything written to stdout
  std::string err;    // everything written to stderr
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value" added to the environment
  // Runs as user and group 65534 with no supplementary groups (through
  // setpriv), where permissions refuse as they do for a user.
  bool unprivileged = false;
};

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The `rnmap` built with the suites.
std::string RnmapPath();
// The same command built to obey RNMAP_FAULT_KILL, which the shipped one
// ignores.
std::string KillableRnmapPath();

// True when `name` can be found on PATH.
bool HaveProgram(const std::string& name);

// True for a replacement that did everything it could: exit 0, or exit 1
// only because it left names as they were (a name a record cannot hold, a
// directory it could not list) while nothing failed.
bool ReplacedAllItCould(const RunResult& r);

// What a failure message shows of a run: the command line, status and output.
std::string Describe(const std::vector<std::string>& argv, const RunResult& r);

inline constexpr unsigned kNobody = 65534;

}  // namespace rnmap::robust
