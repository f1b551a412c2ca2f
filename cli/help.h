// The help of `rnmap` and of each command, and the words for a command line
// the parser refused: usage as the manual page words it, text wrapped at
// word boundaries to the terminal's width, and the nearest option suggested
// for one that does not exist.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rnmap::cli {

// The width help is wrapped to: the terminal's on stdout, else $COLUMNS,
// else 80; never below 40.
size_t HelpWidth();

// The help of `app` (the program) or, when `command` is not null, of that
// command: usage, description, options, exit status, every line at most
// `width` columns.
std::string HelpText(const CLI::App& app, const CLI::App* command, size_t width);

// The usage lines of the program, or of one command ("replace"...).
std::string UsageText(std::string_view command, size_t width);

// `text` wrapped at blanks so that no line is longer than `width`; lines
// after the first (and the first too, unless `first` is given) start with
// `indent` blanks. Words longer than a line are left whole.
std::string Wrap(std::string_view text, size_t indent, size_t width,
                 std::optional<size_t> first = std::nullopt);

// The first argument of the command line that names an option neither the
// program nor its commands have ("--dry"), checked before the parser,
// which would only call it unexpected. The message says which known option
// is nearest, when one is near. nullopt when every option is known.
std::optional<std::string> UnknownOptionMessage(int argc, const char* const* argv,
                                                const CLI::App& app);

// The parser's message for a refused command line in the program's words
// ("DIR is required" -> "no DIR given").
std::string ParseErrorText(const CLI::ParseError& e);

// Edit distance of two words, for suggestions.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace rnmap::cli
