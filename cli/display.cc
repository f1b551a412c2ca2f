// The display policy of the `rnmap` commands.
#include "cli/display.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace rnmap::cli {
namespace {

// Plain printable ASCII needs no decoding, whatever the page: most names are
// like that, and a restore can print a million of them.
bool IsPrintableAscii(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

// Decodes one UTF-8 character at s[i]; returns its length (1 for a byte that
// does not begin a valid sequence, with `cp` that byte).
size_t NextCodePoint(std::string_view s, size_t i, char32_t* cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    *cp = b;
    return 1;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      *cp = b;
      return 1;
    }
    c = (c << 6) | (t & 0x3F);
  }
  *cp = c;
  return len;
}

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsZeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) || c == 0x200B ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

}  // namespace

size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    i += NextCodePoint(utf8, i, &c);
    width += IsWide(c) ? 2 : IsZeroWidth(c) ? 0 : 1;
  }
  return width;
}

std::string TerminalCodeset() {
  // The program itself runs in the C locale (its names are bytes): the
  // terminal's encoding is the one the user's locale names.
  const std::string codeset = CodePage::LocaleCodeset();
  std::string upper;
  for (const char* p = codeset.c_str(); *p != '\0'; ++p) {
    upper += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  }
  if (upper == "UTF-8" || upper == "UTF8" || upper == "ANSI_X3.4-1968" || upper == "ASCII" ||
      upper == "US-ASCII") {
    return "";
  }
  return codeset;
}

Display::Display(const CodePage& page, NameForm form, std::string terminalCodeset)
    : page_(page), form_(form), codeset_(std::move(terminalCodeset)) {
  if (!codeset_.empty()) {
    iconv_t cd = iconv_open(codeset_.c_str(), "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) toTerminal_ = cd;
  }
}

Display::~Display() {
  if (toTerminal_ != nullptr) iconv_close(static_cast<iconv_t>(toTerminal_));
}

std::string Display::ToTerminal(std::string utf8) const {
  if (toTerminal_ == nullptr || IsPrintableAscii(utf8)) return utf8;
  auto cd = static_cast<iconv_t>(toTerminal_);
  std::string out;
  char buf[256];
  size_t i = 0;
  // Character by character: one the terminal cannot show becomes \u{...}.
  while (i < utf8.size()) {
    char32_t c;
    const size_t len = NextCodePoint(utf8, i, &c);
    char* in = utf8.data() + i;
    size_t inLeft = len;
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\u{%X}", static_cast<unsigned>(c));
      out += esc;
    } else {
      out.append(buf, static_cast<size_t>(outPtr - buf));
    }
    i += len;
  }
  return out;
}

std::string Display::Decoded(std::string_view bytes, const CodePage* written) const {
  return written != nullptr ? DecodeMixedForDisplay(bytes, page_, *written)
                            : DecodeForDisplay(bytes, page_);
}

std::string Display::Shown(std::string_view bytes, const CodePage* written) const {
  if (IsPrintableAscii(bytes)) return std::string(bytes);
  return ToTerminal(Decoded(bytes, written));
}

namespace {

// Characters a shell takes as they are, anywhere in a word.
bool ShellSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:=@_", c) != nullptr;
}

}  // namespace

std::string ShellQuoted(std::string_view text, const std::vector<bool>& escaped) {
  bool plain = !text.empty(), anyEscape = false, singleQuote = false, doubleSpecial = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped[i]) {
      anyEscape = true;
      plain = false;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    // Characters beyond ASCII are shown as they are, as ls shows them;
    // '~' and '#' mean something only at the start of a word.
    if (b >= 0x80 || ShellSafe(c) || ((c == '~' || c == '#') && i > 0)) continue;
    plain = false;
    if (c == '\'') singleQuote = true;
    if (std::strchr("$`\\\"!", c) != nullptr) doubleSpecial = true;
  }
  if (plain) return std::string(text);
  if (text.empty()) return "''";
  if (!anyEscape && singleQuote && !doubleSpecial) return "\"" + std::string(text) + "\"";
  std::string out;
  bool inQuote = false, inEscape = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (escaped[i]) {
      if (inQuote) out += '\'';
      inQuote = false;
      if (!inEscape) out += "$'";
      inEscape = true;
      out += text[i];
      continue;
    }
    if (inEscape) out += '\'';
    inEscape = false;
    if (text[i] == '\'') {
      if (inQuote) out += '\'';
      inQuote = false;
      out += "\\'";
      continue;
    }
    if (!inQuote) out += '\'';
    inQuote = true;
    out += text[i];
  }
  if (inQuote || inEscape) out += '\'';
  return out;
}

std::string Display::Quoted(std::string_view bytes, const CodePage* written) const {
  // Decoded piece by piece: runs of characters the page reads, between the
  // bytes that are shown escaped (control bytes, bytes it cannot read), so
  // that the quoting knows an escape from a backslash in a name.
  std::string text;
  std::vector<bool> escaped;
  size_t componentStart = 0;
  while (componentStart <= bytes.size()) {
    size_t componentEnd = bytes.find('/', componentStart);
    if (componentEnd == std::string_view::npos) componentEnd = bytes.size();
    const std::string_view component = bytes.substr(componentStart, componentEnd - componentStart);
    const CodePage& page =
        written != nullptr && IsValidIn(component, *written) ? *written : page_;
    size_t run = 0;
    auto flushRun = [&](size_t end) {
      if (end > run) {
        const std::string decoded = DecodeForDisplay(component.substr(run, end - run), page);
        text += decoded;
        escaped.insert(escaped.end(), decoded.size(), false);
      }
    };
    for (size_t i = 0; i < component.size();) {
      const size_t len = page.CharLen(component, i);
      const std::string_view c = component.substr(i, len);
      const auto b = static_cast<unsigned char>(c[0]);
      const bool control = len == 1 && (b < 0x20 || b == 0x7F);
      if (control || !IsValidIn(c, page)) {
        flushRun(i);
        for (char byte : c) {
          char esc[5];
          std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(byte));
          text += esc;
          escaped.insert(escaped.end(), 4, true);
        }
        run = i + len;
      }
      i += len;
    }
    flushRun(component.size());
    if (componentEnd == bytes.size()) break;
    text += '/';
    escaped.push_back(false);
    componentStart = componentEnd + 1;
  }
  return ShellQuoted(text, escaped);
}

void Display::AppendPair(std::string* out, std::string_view from, std::string_view to,
                         const CodePage* written) const {
  if (form_ == NameForm::kNull) {
    out->append(from);
    out->push_back('\0');
    out->append(to);
    out->push_back('\0');
    return;
  }
  if (quote_ && form_ == NameForm::kShown) {
    std::string shown = Quoted(from, written);
    const size_t width = DisplayWidth(shown);
    out->append(ToTerminal(std::move(shown)));
    if (width < 20) out->append(20 - width, ' ');
    out->append(" -> ");
    out->append(ToTerminal(Quoted(to, written)));
    out->push_back('\n');
    return;
  }
  if (form_ == NameForm::kRaw || IsPrintableAscii(from)) {
    out->append(from);
    if (from.size() < 20) out->append(20 - from.size(), ' ');
  } else {
    // The width is counted on the UTF-8 text, before any conversion for the
    // terminal, which keeps the columns.
    std::string shown = Decoded(from, written);
    const size_t width = DisplayWidth(shown);
    out->append(ToTerminal(std::move(shown)));
    if (width < 20) out->append(20 - width, ' ');
  }
  out->append(" -> ");
  if (form_ == NameForm::kRaw || IsPrintableAscii(to)) {
    out->append(to);
  } else {
    out->append(ToTerminal(Decoded(to, written)));
  }
  out->push_back('\n');
}

std::string Counted(uint64_t n, const char* singular, const char* plural) {
  std::string s = std::to_string(n) + ' ';
  if (n == 1) return s + singular;
  return plural != nullptr ? s + plural : s + singular + 's';
}

std::string HumanBytes(uint64_t n) {
  if (n < 1024) return Counted(n, "byte");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = static_cast<double>(n) / 1024;
  size_t u = 0;
  // 1023.95 KiB would print as "1024.0 KiB": the next unit reads better.
  while (v >= 1023.95 && u + 1 < std::size(kUnits)) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, kUnits[u]);
  return buf;
}

std::string ProgressText(const char* what, uint64_t done, uint64_t total, const char* unit) {
  char buf[160];
  if (std::strcmp(unit, "bytes") == 0) {
    if (total == 0) return "rnmap: " + std::string(what) + ": " + HumanBytes(done);
    const unsigned pct = static_cast<unsigned>(done >= total ? 100 : done * 100 / total);
    std::snprintf(buf, sizeof buf, "rnmap: %s: %s of %s (%u%%)", what, HumanBytes(done).c_str(),
                  HumanBytes(total).c_str(), pct);
    return buf;
  }
  if (total > 0) {
    const unsigned pct = static_cast<unsigned>(done >= total ? 100 : done * 100 / total);
    std::snprintf(buf, sizeof buf, "rnmap: %s: %llu of %llu %s (%u%%)", what,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  unit, pct);
  } else {
    std::snprintf(buf, sizeof buf, "rnmap: %s: %llu %s", what,
                  static_cast<unsigned long long>(done), unit);
  }
  return buf;
}

void ProgressLine::Show(const char* what, uint64_t done, uint64_t total, const char* unit) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  shown_ = true;
  const std::string text = "\r" + ProgressText(what, done, total, unit) + "\033[K";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
}

// A word as the shell reads it back: in single quotes, or where it holds
// bytes a terminal would not show (control bytes, a name of another page)
// in $'...' with those bytes escaped, so that the line can be run as it
// is printed.
std::string ShellWord(std::string_view bytes) {
  bool plain = !bytes.empty();
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (!((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
          std::strchr("/._-+,:=@%", c) != nullptr)) {
      plain = false;
    }
  }
  if (plain) return std::string(bytes);
  bool shown = IsValidIn(bytes, CodePage(CodePage::Kind::kUtf8));
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) shown = false;
  }
  if (shown) {
    std::string out = "'";
    for (char c : bytes) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out.push_back(c);
      }
    }
    return out + "'";
  }
  std::string out = "$'";
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

}  // namespace rnmap::cli
