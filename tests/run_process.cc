// fork/exec with the output caught in temporary files, which never fill up
// and block the child the way pipes read one after the other could.
#include "tests/run_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/tree_fixture.h"

namespace rnmap::robust {
namespace {

// mkstemp overwrites the XXXXXX in its argument, so the name is copied out after the call. The
// file stays on disk for Slurp to read and unlink.
int TempFile(std::string* path) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rnmap-run-XXXXXX").native();
  int fd = mkstemp(tmpl.data());
  *path = tmpl;
  return fd;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  return s;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argvIn, const RunOptions& options) {
  std::vector<std::string> args;
  if (options.unprivileged) {
    // The closing -- ends setpriv's own options, so options in argvIn reach the program it starts.
    args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  args.insert(args.end(), argvIn.begin(), argvIn.end());

  RunResult r;
  std::string outPath, errPath;
  int outFd = TempFile(&outPath);
  int errFd = TempFile(&errPath);
  // fork copies unflushed stdio buffers, so they are emptied first and the child starts with none
  // of the parent's pending output.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    // A program that reads its input gets end of file at once instead of waiting on the terminal.
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // putenv keeps the pointer rather than a copy. The strings belong to options, which the
    // child's copy of the process holds until exec.
    for (const std::string& kv : options.env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Returns only on failure. Stderr is the capture file by then, so the message below ends up in
    // r.err.
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    // _exit skips the exit handlers and stream flushes the child inherited from the test process.
    _exit(127);
  }
  close(outFd);
  close(errFd);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    r.err = "fork/wait failed";
    return r;
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // Read only after the wait, when the child has finished writing.
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

std::string RnmapPath() { return RNMAP_BINARY; }

std::string KillableRnmapPath() { return RNMAP_KILLABLE_BINARY; }

// Exit 1 passes on the program's own words: stderr must hold both summary phrases and neither sign
// of an early end.
bool ReplacedAllItCould(const RunResult& r) {
  if (r.exitCode == 0) return true;
  return r.exitCode == 1 && r.err.find(", 0 failed") != std::string::npos &&
         r.err.find(" left as they were") != std::string::npos &&
         r.err.find("interrupted") == std::string::npos &&
         r.err.find("stopped early") == std::string::npos;
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The end of the string serves as the colon after the last entry. For "/usr/bin:/bin" the passes
  // start at 0 and 9, and start then becomes 14, past the size of 13.
  while (start <= p.size()) {
    size_t colon = p.find(':', start);
    if (colon == std::string::npos) colon = p.size();
    std::string cand = p.substr(start, colon - start) + "/" + name;
    if (access(cand.c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

// Each stream is cut to 4000 bytes before escaping, so it can still fill 16000 characters when
// each byte becomes \xNN.
std::string Describe(const std::vector<std::string>& argv, const RunResult& r) {
  std::string s = "command:";
  for (const std::string& a : argv) s += " '" + Printable(a) + "'";
  s += "\nexit " + std::to_string(r.exitCode);
  if (r.signal != 0) s += " signal " + std::to_string(r.signal);
  s += "\nstdout:\n" + Printable(r.out.substr(0, 4000)) + "\nstderr:\n" +
       Printable(r.err.substr(0, 4000)) + "\n";
  return s;
}

}  // namespace rnmap::robust
