// rnmap: the command-line front end. It owns the one real file system, the
// code page of the run and the display policy, and hands them to the chosen
// subcommand.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_file_system.h"
#include "cli/commands.h"
#include "cli/display.h"
#include "cli/help.h"
#include "cli/standard_output.h"
#include "naming/codepage.h"
#include "platform/file_system.h"
#include "res/version.h"

namespace {

constexpr const char* kCommands[] = {"replace", "restore", "status"};
// Options of the program that take a value as the next argument.
constexpr const char* kValueOptions[] = {"--codepage", "--names"};

// The first word of the command line that is not an option or an option's
// value: the command the user meant, known or not.
std::optional<std::string> CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    if (!arg.empty() && arg[0] == '-') {
      for (const char* o : kValueOptions) {
        if (arg == o) ++i;  // its value follows
      }
      continue;
    }
    return std::string(arg);
  }
  return std::nullopt;
}

}  // namespace

// What a command printed, and its status: output that never reached stdout
// makes a success a failure.
int Finished(int rc) {
  const int error = rnmap::cli::FinishOut();
  if (error == 0) return rc;
  rnmap::cli::SayOutputFailed(error);
  return rc == rnmap::cli::kExitOk ? rnmap::cli::kExitPartial : rc;
}

int main(int argc, char** argv) {
  using namespace rnmap;
  cli::PrepareStandardStreams();

  CLI::App app{
      "rnmap replaces the names of files and directories by short plain names "
      "(\"___00001.TXT\") so that a tree fits 8.3 and ISO 9660 media, records every "
      "change in \"___RNMAP.INF\", and gives the tree its old names back."};
  app.footer(
      "Exit status: 0 everything done; 1 part of the work not done (failures, names "
      "left as they were, an interrupted run); 2 usage error, or the run could not start.");
  app.set_version_flag("--version", std::string("rnmap ") + kVersionString);
  app.require_subcommand(0, 1);

  std::string codepageName;
  CLI::Option* codepageOption =
      app.add_option("--codepage", codepageName,
                     "Code page of the names: 932 (Shift-JIS), euc-jp, utf-8, 936, 949, 950, "
                     "or a single-byte page; default: the locale's")
          ->type_name("CP");
  std::string names;
  app.add_option("--names", names,
                 "How names are printed on stdout: raw (their bytes, padded by bytes) or shown "
                 "(decoded, escaped, aligned by columns); default: shown on a terminal, raw "
                 "otherwise")
      ->check(CLI::IsMember({"raw", "shown"}))
      ->type_name("FORM");
  bool null = false;
  app.add_flag(
      "-0,--null", null,
      "Print each pair on stdout as the old path, a NUL byte, the new path, a NUL byte: their "
      "bytes as they are, without padding, for scripts");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "Print only failures and the summary");
  bool showCodepage = false;
  app.add_flag("--show-codepage", showCodepage, "Print the code page that would be used, and exit");

  cli::CommandRunner replaceRunner, restoreRunner, statusRunner;
#ifdef RNMAP_HAVE_REPLACE
  replaceRunner = cli::AddReplaceCommand(app);
#endif
#ifdef RNMAP_HAVE_RESTORE
  restoreRunner = cli::AddRestoreCommand(app);
#endif
#ifdef RNMAP_HAVE_STATUS
  statusRunner = cli::AddStatusCommand(app);
#endif

  // What the parser or the suggestion repeats of the command line is shown
  // escaped, as every name is.
  auto refuse = [](const std::string& what) {
    const cli::Display escape(CodePage::FromLocale(), cli::NameForm::kShown,
                              cli::TerminalCodeset());
    std::fprintf(stderr, "rnmap: %s\nRun 'rnmap --help' for more.\n", escape.Shown(what).c_str());
    return cli::kExitUsage;
  };
  if (std::optional<std::string> unknown = cli::UnknownOptionMessage(argc, argv, app)) {
    return refuse(*unknown);
  }
  // A word that is no command gets the nearest one suggested, before the
  // parser calls it an unexpected argument.
  if (std::optional<std::string> word = CommandWord(argc, argv)) {
    if (std::find(std::begin(kCommands), std::end(kCommands), *word) == std::end(kCommands)) {
      const CodePage any(CodePage::Kind::kUtf8);
      const cli::Display escape(any, cli::NameForm::kShown, cli::TerminalCodeset());
      std::fprintf(stderr, "rnmap: '%s' is not a command", escape.Shown(*word).c_str());
      const char* nearest = nullptr;
      size_t best = 3;  // farther than this is no suggestion
      for (const char* c : kCommands) {
        const size_t d = cli::EditDistance(*word, c);
        if (d < best ||
            (d <= best && word->size() >= 3 && std::string_view(c).starts_with(*word))) {
          best = d;
          nearest = c;
        }
      }
      if (nearest != nullptr) std::fprintf(stderr, "; did you mean '%s'?", nearest);
      std::fputs("\n", stderr);
      std::fputs(cli::UsageText("", cli::HelpWidth()).c_str(), stderr);
      return cli::kExitUsage;
    }
  }

  // -0 after the command is -0 as before it: the parser would take a
  // command's "-0" for a number given as DIR.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "-0") argv[i] = const_cast<char*>("--null");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    cli::WriteOut(cli::HelpText(app, chosen.empty() ? nullptr : chosen.front(), cli::HelpWidth()));
    return Finished(cli::kExitOk);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --version
      std::ostringstream out, err;
      app.exit(e, out, err);
      std::fputs(err.str().c_str(), stderr);
      cli::WriteOut(out.str());
      return Finished(cli::kExitOk);
    }
    return refuse(cli::ParseErrorText(e));
  }

  cli::Context ctx;
  if (codepageOption->count() > 0 && codepageName.empty()) {
    std::fputs("rnmap: --codepage needs a name (932, euc-jp, utf-8, ...)\n", stderr);
    return cli::kExitUsage;
  }
  if (codepageName.empty()) {
    ctx.codepage = CodePage::FromLocale();
  } else {
    std::optional<CodePage> cp = CodePage::FromName(codepageName);
    if (!cp) {
      const cli::Display escape(CodePage::FromLocale(), cli::NameForm::kShown,
                                cli::TerminalCodeset());
      std::fprintf(stderr,
                   "rnmap: unknown code page '%s' (known: 932, shift_jis, euc-jp, utf-8, 936, "
                   "949, 950, 1252, ...)\n",
                   escape.Shown(codepageName).c_str());
      return cli::kExitUsage;
    }
    ctx.codepage = *cp;
  }
  if (null && !names.empty()) {
    std::fputs("rnmap: -0 and --names ask for two forms of the same lines: give one\n", stderr);
    return cli::kExitUsage;
  }
  if (showCodepage) {
    cli::WriteOut(ctx.codepage.Name() + "\n");
    return Finished(cli::kExitOk);
  }
  const bool anyCommand = app.got_subcommand("replace") || app.got_subcommand("restore") ||
                          app.got_subcommand("status");
  if (!anyCommand) {
    std::fputs(cli::UsageText("", cli::HelpWidth()).c_str(), stderr);
    return cli::kExitUsage;
  }

  std::unique_ptr<FileSystem> fs = cli::CommandFileSystem();
  if (!fs) return cli::kExitUsage;
  ctx.fs = fs.get();
  ctx.stderrIsTty = isatty(STDERR_FILENO) == 1;
  ctx.quiet = quiet;
  const bool stdoutIsTty = isatty(STDOUT_FILENO) == 1;
  const cli::NameForm form = null              ? cli::NameForm::kNull
                             : names == "raw"   ? cli::NameForm::kRaw
                             : names == "shown" ? cli::NameForm::kShown
                             : stdoutIsTty      ? cli::NameForm::kShown
                                                : cli::NameForm::kRaw;
  cli::Display display(ctx.codepage, form, cli::TerminalCodeset());
  display.QuoteNames(stdoutIsTty);
  ctx.display = &display;
  // Preview lines can number a million: let stdio gather them.
  static char outbuf[1 << 16];
  if (!stdoutIsTty) std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  int rc = cli::kExitOk;
  if (replaceRunner && app.got_subcommand("replace")) {
    rc = replaceRunner(ctx);
  } else if (restoreRunner && app.got_subcommand("restore")) {
    rc = restoreRunner(ctx);
  } else if (statusRunner && app.got_subcommand("status")) {
    rc = statusRunner(ctx);
  }
  // Lines that never reached their file (a full disk behind a redirect)
  // are a failure, whatever else the run said.
  return Finished(rc);
}
