// The subcommands of `rnmap`. Each registers itself on the application and
// runs when chosen; main() owns the one real file system and the code page.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "cli/display.h"
#include "naming/codepage.h"
#include "platform/file_system.h"

namespace rnmap::cli {

// Shared by every subcommand: filled by main() before the chosen command runs.
struct Context {
  FileSystem* fs = nullptr;  // the real one, or one wrapped for fault points
  CodePage codepage;         // --codepage, or the locale's
  bool stderrIsTty = false;  // progress is shown only on a terminal
  // How names are shown (cli/display.h); never null while a command runs.
  const Display* display = nullptr;
  // -q: only failures and the summary.
  bool quiet = false;
};

// Exit statuses of every command.
inline constexpr int kExitOk = 0;       // everything done
inline constexpr int kExitPartial = 1;  // some entries failed, the rest was done
inline constexpr int kExitUsage = 2;    // usage error, or the run could not start

// An argument that must not be empty: an empty path would name no place
// at all, and the command would fall back to what it does without the
// option (`--to ""` restoring in place); an empty code page would be the
// locale's. The parser turns the refusal into a usage error.
inline CLI::Validator NotEmpty(const char* what) {
  return CLI::Validator(
      [what](std::string& value) -> std::string {
        return value.empty() ? std::string("an empty ") + what + " names nothing" : std::string();
      },
      "");
}

// Each Add function adds its subcommand to `app` and returns the function
// that runs it once the command line has been parsed; it returns an exit
// status.
using CommandRunner = std::function<int(Context&)>;
CommandRunner AddReplaceCommand(CLI::App& app);
CommandRunner AddRestoreCommand(CLI::App& app);
CommandRunner AddStatusCommand(CLI::App& app);

}  // namespace rnmap::cli
