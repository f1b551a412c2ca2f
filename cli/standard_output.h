// Standard output of `rnmap`: every byte a command prints there goes
// through here, so that a write that failed is never lost among the
// lines that follow. A reader that went away (a closed pipe: `rnmap ... |
// head -1`) stops the run between two entries, as a signal does, instead
// of killing it half way; any other failure (a full disk behind a
// redirect, a closed stdout) is kept and said once at the end.
#pragma once

#include <string_view>

namespace rnmap::cli {

// Makes the program's standard streams safe to write: SIGPIPE becomes an
// error of the write, and a standard stream that is not open is held by a
// descriptor that refuses every write, so that no file the run opens can
// take its number and receive its lines.
void PrepareStandardStreams();

// Writes `bytes` to stdout (through its buffer). False once any write has
// failed; the first failure is kept.
bool WriteOut(std::string_view bytes);

// Writes out what stdout's buffer holds (before a message on stderr, so
// that a terminal shows the two in order).
void FlushOut();

// Flushes stdout. The errno of the first write that failed since the
// program started, or 0 when everything reached it.
int FinishOut();

// Says on stderr that the output is incomplete, and why; `error` from
// FinishOut, not 0. Said at most once.
void SayOutputFailed(int error);

}  // namespace rnmap::cli
