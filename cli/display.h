// How the `rnmap` commands show names, counts and progress: one policy for
// every command.
//
// Names on standard output take one of two forms. Raw: the bytes as they
// are, "%-20s -> %s" padded by bytes, so scripts and files get byte-exact
// names (the default when stdout is not a terminal, as `ls` does). Shown:
// decoded from the run's code page into the terminal's encoding, control
// bytes and bytes the page cannot decode escaped ("\x1B"), the first column
// padded to 20 display columns (a wide character takes two) (the default on
// a terminal). On a terminal, a shown name that a shell would need quoted
// (a blank, a quote, an escaped byte) is quoted as `ls` quotes it, so that
// " -> " or a trailing blank inside a name cannot mislead. Null (-0): each
// pair as its two raw paths, each ended by a NUL byte, for scripts.
// Messages on stderr always show names in the shown form, so a crafted
// name can neither command the terminal nor break a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "naming/codepage.h"

namespace rnmap::cli {

enum class NameForm { kRaw, kShown, kNull };

class Display {
 public:
  // `terminalCodeset` is the encoding of the terminal (the locale's
  // codeset); "" means UTF-8.
  Display(const CodePage& page, NameForm form, std::string terminalCodeset = "");
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  NameForm form() const { return form_; }
  // Whether shown names on stdout are quoted where a shell would need it
  // (on a terminal).
  void QuoteNames(bool quote) { quote_ = quote; }
  const CodePage& codePage() const { return page_; }

  // `bytes` (a name, a path, or a message naming them) as a person sees it.
  // `written`: the page a restore converting names wrote them in, when it
  // does: a path then holds names of both pages, each shown from its own.
  std::string Shown(std::string_view bytes, const CodePage* written = nullptr) const;
  // Appends the line "FROM -> TO\n" in the output form: FROM padded to 20
  // bytes (raw) or 20 columns (shown); in the null form "FROM\0TO\0".
  void AppendPair(std::string* out, std::string_view from, std::string_view to,
                  const CodePage* written = nullptr) const;

 private:
  std::string Decoded(std::string_view bytes, const CodePage* written) const;
  std::string Quoted(std::string_view bytes, const CodePage* written) const;
  std::string ToTerminal(std::string utf8) const;

  CodePage page_;
  NameForm form_;
  bool quote_ = false;
  std::string codeset_;         // empty: the terminal takes UTF-8
  void* toTerminal_ = nullptr;  // iconv_t from UTF-8 to codeset_, or nullptr
};

// The columns a terminal gives UTF-8 text: two for a wide (East Asian)
// character, none for a combining mark, one otherwise.
size_t DisplayWidth(std::string_view utf8);

// `text` (UTF-8 as shown, `escaped` marking the bytes that stand for an
// escape such as "\x1B") quoted as a shell needs it, as `ls` quotes names
// on a terminal: unchanged when nothing in it is special, else in single
// quotes (double quotes for a name holding only a single quote), escapes
// as $'\x1B'.
std::string ShellQuoted(std::string_view text, const std::vector<bool>& escaped);

// A word as the shell reads it back, for a command printed as advice: as it
// is when nothing in it is special, else in single quotes, or in $'...' with
// the bytes a terminal would not show escaped.
std::string ShellWord(std::string_view bytes);

// The locale's codeset for Display ("" when it is UTF-8 or plain ASCII,
// which the program treats as UTF-8 as its code pages do).
std::string TerminalCodeset();

// "1 warning", "3 warnings"; `plural` defaults to `singular` + "s".
std::string Counted(uint64_t n, const char* singular, const char* plural = nullptr);

// A size as a person reads it: "512 bytes", "1.5 KiB", "383.2 MiB".
std::string HumanBytes(uint64_t n);

// The one shape of a progress line on stderr, redrawn in place, on a
// terminal only: "rnmap: replacing: 1234 of 5678 (21%)", or without a
// known total "rnmap: searching: 1234 entries".
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redrawn at most every 200 ms. `total` 0: not known.
  void Show(const char* what, uint64_t done, uint64_t total, const char* unit);
  // Takes the line away (before other output on stderr, and at the end).
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The line of progress text without the redrawing, for tests. A count of
// "bytes" is shown in HumanBytes.
std::string ProgressText(const char* what, uint64_t done, uint64_t total, const char* unit);

}  // namespace rnmap::cli
