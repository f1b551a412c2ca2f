// rnmap: the command-line front end. It owns the one real file system and
// the code page of the run, and hands both to the chosen subcommand.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "naming/codepage.h"
#include "platform/file_system.h"
#include "platform/kill_point_file_system.h"
#include "res/version.h"

int main(int argc, char** argv) {
  using namespace rnmap;

  CLI::App app{
      "rnmap - replaces the names of files and directories by short plain names "
      "(\"___00001.TXT\") so that a tree fits 8.3 and ISO 9660 media, records every "
      "change in \"___RNMAP.INF\", and gives the tree its old names back."};
  app.set_version_flag("--version", std::string("rnmap ") + kVersionString);
  app.require_subcommand(0, 1);

  std::string codepageName;
  app.add_option("--codepage", codepageName,
                 "Code page of the names: 932 (Shift-JIS), euc-jp, utf-8, 936, 949, 950, "
                 "or a single-byte page; default: the locale's")
      ->type_name("CP");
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
    int rc = app.exit(e);
    return rc == 0 ? cli::kExitOk : cli::kExitUsage;
  }

  cli::Context ctx;
  if (codepageName.empty()) {
    ctx.codepage = CodePage::FromLocale();
  } else {
    std::optional<CodePage> cp = CodePage::FromName(codepageName);
    if (!cp) {
      std::fprintf(stderr,
                   "rnmap: unknown code page '%s' (known: 932, shift_jis, euc-jp, utf-8, 936, "
                   "949, 950, 1252, ...)\n",
                   codepageName.c_str());
      return cli::kExitUsage;
    }
    ctx.codepage = *cp;
  }
  if (showCodepage) {
    std::printf("%s\n", ctx.codepage.Name().c_str());
    return cli::kExitOk;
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
  // Preview lines can number a million: let stdio gather them.
  static char outbuf[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  int rc = cli::kExitOk;
  if (replaceRunner && app.got_subcommand("replace")) {
    rc = replaceRunner(ctx);
  } else if (restoreRunner && app.got_subcommand("restore")) {
    rc = restoreRunner(ctx);
  } else {
    std::fputs(app.help().c_str(), stdout);
    rc = cli::kExitOk;
  }
  if (std::fflush(stdout) != 0 && rc == cli::kExitOk) {
    std::perror("rnmap: writing the output");
    rc = cli::kExitPartial;
  }
  return rc;
}
