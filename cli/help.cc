/*
 * Builds the usage, help and error wording of the command line and returns it as text, printing
 * nothing itself. The synopses come from a fixed table, while the option lists are read from the
 * CLI11 application, so a new option shows up in the lists by itself but in the synopsis only once
 * the table is edited. HelpText joins the two, and Wrap lays out the running text to a width the
 * caller passes, such as the one HelpWidth finds. For bad command lines, UnknownOptionMessage
 * walks the raw arguments and uses EditDistance for its suggestion, and ParseErrorText rewords
 * messages of the parser.
 */
#include "cli/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>

namespace rnmap::cli {
namespace {

constexpr size_t kNameColumn = 24;  // where option descriptions start
constexpr const char* kProgramOptions = "[--codepage CP] [--names raw|shown] [-q]";

// The synopsis of each command, as the manual page has it.
struct Usage {
  const char* command;
  // Entries left out of an initializer are null, and UsageText skips them; a command with more
  // than three forms needs a larger array.
  const char* lines[3];
};
// The command must equal the subcommand's registered name, since HelpText looks it up by
// get_name(); a command with no entry gets an empty synopsis.
constexpr Usage kUsages[] = {
    {"replace",
     {"replace [-r] [-n] [--mode RULE] [--reset-counter] [--per-dir-info] "
      "[--keep-full-name] [--no-preserve-root] DIR",
      "replace [-r] [-n] [--mode RULE] [--per-dir-info] [--keep-full-name] "
      "[--volume NAME] --to DEST|DISC.iso SOURCE"}},
    {"restore",
     {"restore [-r] [-n] [--delete-info] [--recode CP] DIR",
      "restore [-n] [--recode CP] [--keep-info] --to DEST SOURCE"}},
    {"status", {"status DIR"}},
};

std::string OptionNames(const CLI::Option& o) {
  std::string names;
  for (const std::string& s : o.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : o.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  // A flag expects no items, so only options that take a value get a value name after their names.
  if (o.get_items_expected_min() > 0) {
    // The value's name alone: its choices are in the description.
    const std::string type = o.get_type_name();
    names += " " + type.substr(0, type.find(':'));
  }
  return names;
}

// "  NAMES   description", the description wrapped beside the names, or
// under them when the names reach its column.
std::string OptionLine(const std::string& names, const std::string& what, size_t width) {
  std::string line = "  " + names;
  // At least two blanks must separate names and description: names of up to 20 characters share
  // the line (2 + 20 + 2 = 24), longer ones push the description below.
  if (line.size() + 2 <= kNameColumn) {
    line.append(kNameColumn - line.size(), ' ');
    return line + Wrap(what, kNameColumn, width, line.size());
  }
  return line + "\n" + Wrap(what, kNameColumn, width);
}

std::string OptionsOf(const CLI::App& app, size_t width) {
  std::string out;
  for (const CLI::Option* o : app.get_options()) {
    // Positionals such as DIR have no dashed name to list; the synopsis shows them.
    if (!o->nonpositional()) continue;
    out += OptionLine(OptionNames(*o), o->get_description(), width);
  }
  return out;
}

bool IsCommand(const CLI::App& app, std::string_view name) {
  // The filter accepts every subcommand; the overload without one would return only those already
  // parsed.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == name) return true;
  }
  return false;
}

}  // namespace

// Levenshtein distance kept in a single row: before round i, row[j] is the cost of turning the
// first i - 1 characters of `a` into the first j of `b`. "replce" to "replace" costs 1, one
// insertion.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

size_t HelpWidth() {
  winsize ws{};
  if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    return std::max<size_t>(ws.ws_col, 40);
  }
  // Reached when stdout is no terminal or its size is unknown. Text without a leading number
  // parses as 0 and falls through to 80.
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return std::max<size_t>(static_cast<size_t>(n), 40);
  }
  return 80;
}

// `first` is the column the caller's unfinished line has already reached; without it the indent is
// written here. Widths count bytes, and the result ends in a newline even for empty text.
std::string Wrap(std::string_view text, size_t indent, size_t width, std::optional<size_t> first) {
  std::string out;
  size_t column = first.value_or(indent);
  if (!first) out.append(indent, ' ');
  bool lineEmpty = true;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      // A paragraph of its own: the next line starts at the indent.
      out += "\n";
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
      ++i;
      continue;
    }
    // Blanks are dropped here and a single one is put back between words, so runs of them collapse
    // and no line ends in one.
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::string_view word = text.substr(i, end - i);
    // At width 80 and column 75 a word of 4 still fits (75 + 1 + 4 = 80), one of 5 wraps. A word
    // longer than the line is never split: on an empty line it is written whole.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += "\n";
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += word.size();
    lineEmpty = false;
    i = end;
  }
  out += "\n";
  return out;
}

std::string UsageText(std::string_view command, size_t width) {
  std::string out;
  const std::string program = "rnmap ";
  auto add = [&](const std::string& rest) {
    const std::string head = out.empty() ? "usage: " : "       ";
    // Continuation lines stand under the first word after the program.
    out += head + Wrap(program + rest, head.size() + program.size() + 2, width, head.size());
  };
  for (const Usage& u : kUsages) {
    if (!command.empty() && command != u.command) continue;
    for (const char* line : u.lines) {
      if (line != nullptr) add(std::string(kProgramOptions) + " " + line);
    }
  }
  if (command.empty()) add("--show-codepage | --version | --help");
  return out;
}

std::string HelpText(const CLI::App& app, const CLI::App* command, size_t width) {
  std::string out;
  if (command == nullptr) {
    out += UsageText("", width);
    out += "\n" + Wrap(app.get_description(), 0, width) + "\n";
    out += "Commands:\n";
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      // The first sentence: the rest is the command's own help.
      std::string what = sub->get_description();
      // Cuts after the full stop; a description without ". " is kept whole.
      if (size_t dot = what.find(". "); dot != std::string::npos) what.resize(dot + 1);
      out += OptionLine(sub->get_name(), what, width);
    }
    out += "\nOptions (before or after the command):\n" + OptionsOf(app, width);
    out += "\n" + Wrap("Run 'rnmap COMMAND --help' for a command's options.", 0, width);
  } else {
    out += UsageText(command->get_name(), width);
    out += "\n" + Wrap(command->get_description(), 0, width) + "\n";
    out += "Options:\n" + OptionsOf(*command, width);
    out += "\nOptions of the program (before or after the command):\n" + OptionsOf(app, width);
  }
  if (!app.get_footer().empty()) out += "\n" + Wrap(app.get_footer(), 0, width);
  return out;
}

std::optional<std::string> UnknownOptionMessage(int argc, const char* const* argv,
                                                const CLI::App& app) {
  // Every option of the program and of its commands: the program's may
  // follow a command, and a command's are only looked up by name here.
  std::vector<const CLI::Option*> options = app.get_options();
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    for (const CLI::Option* o : sub->get_options()) options.push_back(o);
  }
  // Searches the pooled options, so an option belonging to a different command counts as known
  // here.
  auto find = [&](std::string_view arg) -> const CLI::Option* {
    for (const CLI::Option* o : options) {
      for (const std::string& l : o->get_lnames()) {
        if (arg == "--" + l) return o;
      }
      for (const std::string& s : o->get_snames()) {
        if (arg == "-" + s) return o;
      }
    }
    return nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    // For "--mode=x" this is "--mode"; the value is then part of the argument, and the next one is
    // not skipped.
    const std::string_view name = arg.substr(0, arg.find('='));
    if (const CLI::Option* o = find(name)) {
      // Its value is the next argument, whatever it looks like.
      if (o->get_items_expected_min() > 0 && name.size() == arg.size()) ++i;
      continue;
    }
    if (name[1] != '-') {
      // A cluster of short flags (-rn), the last of which may take a value.
      bool known = true;
      for (size_t k = 1; k < name.size() && known; ++k) {
        const CLI::Option* o = find(std::string("-") + name[k]);
        known = o != nullptr;
        // Letters after an option that takes a value are that value, so checking stops; if it is
        // the last letter, the value is the next argument and is skipped.
        if (known && o->get_items_expected_min() > 0) {
          if (k + 1 == name.size()) ++i;
          break;
        }
      }
      if (known) continue;
    }
    if (IsCommand(app, name)) continue;
    std::string message = "unknown option '" + std::string(name) + "'";
    std::string nearest;
    size_t best = 3;  // farther than this is no suggestion
    for (const CLI::Option* o : options) {
      for (const std::string& l : o->get_lnames()) {
        const std::string known = "--" + l;
        const size_t d = EditDistance(name, known);
        // A beginning of one option only ("--dry") means that option.
        const bool prefix = name.size() >= 4 && std::string_view(known).starts_with(name);
        // Only distances 1 and 2 qualify: "--mdoe" is 2 from "--mode". A prefix needs two letters
        // after the dashes and sets `best` to 0, which no later distance can beat.
        if (prefix || d < best) {
          best = prefix ? 0 : d;
          nearest = known;
        }
      }
    }
    if (!nearest.empty()) message += "; did you mean '" + nearest + "'?";
    return message;
  }
  return std::nullopt;
}

// Each pattern must match the whole message; a message that fits none is returned unchanged. "DIR
// is required" becomes "no DIR given".
std::string ParseErrorText(const CLI::ParseError& e) {
  // A named copy, because the match results point into this string.
  const std::string what = e.what();
  std::smatch m;
  // "--to: 1 required DEST missing"
  static const std::regex kMissingValue(R"(^(\S+): \d+ required (\S+) missing$)");
  if (std::regex_match(what, m, kMissingValue)) return m[1].str() + " needs a value (" + m[2].str() + ")";
  static const std::regex kRequired(R"(^(\S+) is required$)");
  if (std::regex_match(what, m, kRequired)) return "no " + m[1].str() + " given";
  static const std::regex kExtra(R"(^The following arguments? (was|were) not expected: (.*)$)");
  if (std::regex_match(what, m, kExtra)) return "one argument too many: " + m[2].str();
  return what;
}

}  // namespace rnmap::cli
