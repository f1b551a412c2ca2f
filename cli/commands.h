// The subcommands of `rnmap`. Each registers itself on the application and
// runs when chosen; main() owns the one real file system and the code page.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// --to DEST, where a command writes instead of in DIR, which it leaves as
// it is; `help` says what it makes there.
inline void AddDestination(CLI::App* cmd, std::string* dest, const char* help) {
  cmd->add_option("--to", *dest, help)->type_name("DEST")->check(NotEmpty("path"));
}

// What ends every command's arguments: the directory DIR it works on
// (`help` says what it is to this command), with the program's options
// (--codepage, --names, -q) allowed after it. `run` is told whether the
// user chose the code page: only then is it the one page names are read
// with, and nothing is detected.
inline CommandRunner WithDirectory(CLI::App& app, CLI::App* cmd, std::string* dir, const char* help,
                                   std::function<int(Context&, bool codepageGiven)> run) {
  cmd->add_option("DIR", *dir, help)->required()->check(NotEmpty("path"));
  cmd->fallthrough();
  const CLI::Option* codepage = app.get_option_no_throw("--codepage");
  return [codepage, run = std::move(run)](Context& ctx) {
    return run(ctx, codepage != nullptr && codepage->count() > 0);
  };
}
CommandRunner AddReplaceCommand(CLI::App& app);
CommandRunner AddRestoreCommand(CLI::App& app);
CommandRunner AddStatusCommand(CLI::App& app);

}  // namespace rnmap::cli
