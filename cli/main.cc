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
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/display.h"
#include "naming/codepage.h"
#include "platform/file_system.h"
#include "testing/kill_point_file_system.h"
#include "res/version.h"

namespace {

constexpr const char* kCommands[] = {"replace", "restore"};
// Options of the program that take a value as the next argument.
constexpr const char* kValueOptions[] = {"--codepage", "--names"};

constexpr const char* kUsage =
    "usage: rnmap [--codepage CP] [--names raw|shown] [-q] COMMAND [OPTIONS] DIR\n"
    "  rnmap replace -r --to DISC.iso DIR          make a disc image with short names, DIR kept\n"
    "  rnmap replace [-r] [-n] [--mode RULE] DIR   replace names, record them in ___RNMAP.INF\n"
    "  rnmap restore [-r] [-n] [--delete-info] DIR give a replaced tree its old names back\n"
    "Run 'rnmap --help' or 'rnmap COMMAND --help' for more.\n";

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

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

int main(int argc, char** argv) {
  using namespace rnmap;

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
        const size_t d = EditDistance(*word, c);
        if (d < best ||
            (d <= best && word->size() >= 3 && std::string_view(c).starts_with(*word))) {
          best = d;
          nearest = c;
        }
      }
      if (nearest != nullptr) std::fprintf(stderr, "; did you mean '%s'?", nearest);
      std::fputs("\n", stderr);
      std::fputs(kUsage, stderr);
      return cli::kExitUsage;
    }
  }

  CLI::App app{
      "rnmap - replaces the names of files and directories by short plain names "
      "(\"___00001.TXT\") so that a tree fits 8.3 and ISO 9660 media, records every "
      "change in \"___RNMAP.INF\", and gives the tree its old names back.\n"
      "Exit status: 0 everything done; 1 part of the work not done (failures, names "
      "left as they were, an interrupted run); 2 usage error, or the run could not start."};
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
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "Print only failures and the summary");
  bool showCodepage = false;
  app.add_flag("--show-codepage", showCodepage, "Print the code page that would be used, and exit");

  cli::CommandRunner replaceRunner, restoreRunner;
#ifdef RNMAP_HAVE_REPLACE
  replaceRunner = cli::AddReplaceCommand(app);
#endif
#ifdef RNMAP_HAVE_RESTORE
  restoreRunner = cli::AddRestoreCommand(app);
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // The parser repeats what was typed: shown escaped, as every name is.
    const cli::Display escape(CodePage::FromLocale(), cli::NameForm::kShown,
                              cli::TerminalCodeset());
    std::fprintf(stderr, "rnmap: %s\nRun 'rnmap --help' for more.\n",
                 escape.Shown(e.what()).c_str());
    return cli::kExitUsage;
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
  if (showCodepage) {
    std::printf("%s\n", ctx.codepage.Name().c_str());
    return cli::kExitOk;
  }
  const bool anyCommand = app.got_subcommand("replace") || app.got_subcommand("restore");
  if (!anyCommand) {
    std::fputs(kUsage, stderr);
    return cli::kExitUsage;
  }

  std::unique_ptr<FileSystem> fs = NewPosixFileSystem();
  // Crash tests stop a run at an exact point ("rename:K": just before the Kth rename).
  if (const char* kill = std::getenv("RNMAP_FAULT_KILL")) {
    fs = WrapWithKillPoint(std::move(fs), kill);
    if (!fs) {
      std::fprintf(stderr, "rnmap: RNMAP_FAULT_KILL '%s' is not OP:K\n", kill);
      return cli::kExitUsage;
    }
  }
  ctx.fs = fs.get();
  ctx.stderrIsTty = isatty(STDERR_FILENO) == 1;
  ctx.quiet = quiet;
  const bool stdoutIsTty = isatty(STDOUT_FILENO) == 1;
  const cli::NameForm form = names == "raw"     ? cli::NameForm::kRaw
                             : names == "shown" ? cli::NameForm::kShown
                             : stdoutIsTty      ? cli::NameForm::kShown
                                                : cli::NameForm::kRaw;
  const cli::Display display(ctx.codepage, form, cli::TerminalCodeset());
  ctx.display = &display;
  // Preview lines can number a million: let stdio gather them.
  static char outbuf[1 << 16];
  if (!stdoutIsTty) std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  int rc = cli::kExitOk;
  if (replaceRunner && app.got_subcommand("replace")) {
    rc = replaceRunner(ctx);
  } else if (restoreRunner && app.got_subcommand("restore")) {
    rc = restoreRunner(ctx);
  }
  // Lines that never reached their file (a full disk behind a redirect)
  // are a failure, whatever else the run said.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("rnmap: writing the output");
    if (rc == cli::kExitOk) rc = cli::kExitPartial;
  }
  return rc;
}
