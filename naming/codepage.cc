// Code pages: lead-byte tables, character lengths, page names and the
// display conversion.
#include "naming/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <utility>

#include "naming/names.h"

namespace rnmap {
namespace {

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Trail bytes are checked against each page's own ranges. A byte that no
// character of the page can end with is never swallowed by a stray lead byte
// in front of it, so a '\', a '.' or a control byte after a broken character
// is still seen by the rules and by the record splitter.
bool IsTrailByte(CodePage::Kind kind, uint8_t b) {
  switch (kind) {
    case CodePage::Kind::kShiftJis:
      return InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFC);
    case CodePage::Kind::kGbk:
      return InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFE);
    case CodePage::Kind::kUhc:
      return InRange(b, 0x41, 0x5A) || InRange(b, 0x61, 0x7A) || InRange(b, 0x81, 0xFE);
    case CodePage::Kind::kBig5:
      return InRange(b, 0x40, 0x7E) || InRange(b, 0xA1, 0xFE);
    case CodePage::Kind::kEucJp:
      return InRange(b, 0xA1, 0xFE);
    case CodePage::Kind::kSingleByte:
    case CodePage::Kind::kUtf8:
      break;
  }
  return false;
}

bool IsContinuation(uint8_t b) { return InRange(b, 0x80, 0xBF); }

// A well-formed UTF-8 sequence: no overlong forms, no surrogates, nothing
// above U+10FFFF. Anything else is taken byte by byte.
size_t Utf8Len(std::string_view s, size_t i) {
  const size_t left = s.size() - i;
  const uint8_t b0 = static_cast<uint8_t>(s[i]);
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (InRange(b0, 0xC2, 0xDF)) {
    need = 2;
  } else if (InRange(b0, 0xE0, 0xEF)) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (InRange(b0, 0xF0, 0xF4)) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (left < need) return 1;
  if (!InRange(static_cast<uint8_t>(s[i + 1]), lo, hi)) return 1;
  for (size_t k = 2; k < need; ++k) {
    if (!IsContinuation(static_cast<uint8_t>(s[i + k]))) return 1;
  }
  return need;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (FoldEqual(name, n)) return true;
  }
  return false;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether iconv reads `iconvName` one byte a character, and reads printable
// ASCII as ASCII. Only such a page can be walked as the program walks
// single-byte names: a byte that begins a longer character (UTF-16, a
// double-byte page iconv knows and we do not) would be split, and a page
// that moves '/', '.' or '\' (EBCDIC, a shifting page like UTF-7) would
// put separators where the file system has none.
bool IsAsciiSingleByte(const std::string& iconvName) {
  iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = true;
  for (int b = 0; b < 256 && ok; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(b);
    char* in = &byte;
    size_t inLeft = 1;
    char buf[16];
    char* out = buf;
    size_t outLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    if (r == static_cast<size_t>(-1)) {
      // A byte the page leaves unassigned is only not a character; one that
      // waits for more bytes begins a longer one.
      ok = errno == EILSEQ;
      continue;
    }
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    const size_t n = static_cast<size_t>(out - buf);
    if (b >= 0x20 && b < 0x7F) {
      ok = n == 1 && buf[0] == byte;
    } else {
      ok = n > 0;
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

CodePage CodePage::SingleByte(std::string name, std::string iconvName) {
  CodePage page(Kind::kSingleByte);
  page.singleByteName_ = std::move(name);
  page.singleByteIconv_ = std::move(iconvName);
  return page;
}

CodePage::CodePage(Kind kind) : kind_(kind) {
  if (kind == Kind::kSingleByte) {
    singleByteName_ = "latin1";
    singleByteIconv_ = "ISO-8859-1";
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t u = static_cast<uint8_t>(b);
    bool lead = false;
    switch (kind) {
      case Kind::kSingleByte:
        break;
      case Kind::kShiftJis:
        lead = InRange(u, 0x81, 0x9F) || InRange(u, 0xE0, 0xFC);
        break;
      case Kind::kGbk:
      case Kind::kUhc:
      case Kind::kBig5:
        lead = InRange(u, 0x81, 0xFE);
        break;
      case Kind::kEucJp:
        lead = u == 0x8E || u == 0x8F || InRange(u, 0xA1, 0xFE);
        break;
      case Kind::kUtf8:
        lead = InRange(u, 0xC2, 0xF4);
        break;
    }
    lead_[b] = lead;
  }
}

std::optional<CodePage> CodePage::FromName(std::string_view name) {
  if (IsOneOf(name, {"932", "cp932", "shift_jis", "shift-jis", "sjis", "ms932", "windows-31j"}))
    return CodePage(Kind::kShiftJis);
  if (IsOneOf(name, {"euc-jp", "eucjp", "euc_jp"})) return CodePage(Kind::kEucJp);
  if (IsOneOf(name, {"utf-8", "utf8"})) return CodePage(Kind::kUtf8);
  if (IsOneOf(name, {"936", "cp936", "gbk"})) return CodePage(Kind::kGbk);
  if (IsOneOf(name, {"949", "cp949", "uhc"})) return CodePage(Kind::kUhc);
  if (IsOneOf(name, {"950", "cp950", "big5"})) return CodePage(Kind::kBig5);
  // "C" and "POSIX" are locales, not pages, and are not accepted here: a user
  // who names one probably means the locale's page, which is the default.
  if (name.empty() || IsOneOf(name, {"c", "posix"})) return std::nullopt;
  if (IsOneOf(name, {"latin1", "latin-1", "iso-8859-1", "iso8859-1"}))
    return CodePage(Kind::kSingleByte);
  // Any other single-byte page iconv knows, under its own name: a number
  // is a page of the same number ("437" is CP437), as Windows numbers them.
  std::string_view digits = name;
  if (name.size() > 2 && FoldEqual(name.substr(0, 2), "cp") && AllDigits(name.substr(2))) {
    digits = name.substr(2);
  } else if (name.size() > 8 && FoldEqual(name.substr(0, 8), "windows-") &&
             AllDigits(name.substr(8))) {
    digits = name.substr(8);
  }
  if (AllDigits(digits)) {
    std::string iconvName = "CP" + std::string(digits);
    if (IsAsciiSingleByte(iconvName)) return SingleByte(std::string(digits), iconvName);
    return std::nullopt;
  }
  for (char c : name) {
    // iconv reads "//" as the start of its options.
    if (c == '/' || static_cast<unsigned char>(c) <= ' ') return std::nullopt;
  }
  std::string iconvName = Upper(name);
  if (IsAsciiSingleByte(iconvName)) return SingleByte(Lower(name), iconvName);
  return std::nullopt;
}

CodePage CodePage::FromCodeset(std::string_view codeset) {
  if (IsOneOf(codeset, {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS932"}))
    return CodePage(Kind::kShiftJis);
  if (IsOneOf(codeset, {"EUC-JP", "EUCJP"})) return CodePage(Kind::kEucJp);
  // The plain C locale reports ASCII, but file names on a modern system are
  // UTF-8 whatever the locale of the shell that starts the tool.
  if (IsOneOf(codeset, {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"}))
    return CodePage(Kind::kUtf8);
  // The other double-byte locales glibc ships: walking their names byte by
  // byte would split characters and could take a trail 0x5C for a separator.
  if (IsOneOf(codeset, {"GBK", "GB2312", "GB18030", "CP936"})) return CodePage(Kind::kGbk);
  if (IsOneOf(codeset, {"EUC-KR", "CP949", "UHC"})) return CodePage(Kind::kUhc);
  if (IsOneOf(codeset, {"BIG5", "BIG5-HKSCS", "CP950"})) return CodePage(Kind::kBig5);
  // Another single-byte set, read as it is named; one iconv cannot read
  // that way is read as Latin-1, which at least keeps every byte.
  if (std::optional<CodePage> page = FromName(codeset)) {
    if (page->kind() == Kind::kSingleByte) return *page;
  }
  return CodePage(Kind::kSingleByte);
}

CodePage CodePage::FromLocale() { return FromCodeset(LocaleCodeset()); }

std::string CodePage::LocaleCodeset() {
  // setlocale returns a pointer into storage the next call may overwrite, so
  // the previous name is copied before the locale is switched.
  const char* prev = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = prev ? prev : "C";
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const std::string name = codeset ? codeset : "";
  std::setlocale(LC_CTYPE, saved.c_str());
  return name;
}

std::string CodePage::Name() const {
  switch (kind_) {
    case Kind::kSingleByte:
      return singleByteName_;
    case Kind::kShiftJis:
      return "932";
    case Kind::kGbk:
      return "936";
    case Kind::kUhc:
      return "949";
    case Kind::kBig5:
      return "950";
    case Kind::kEucJp:
      return "euc-jp";
    case Kind::kUtf8:
      return "utf-8";
  }
  return "utf-8";
}

const char* CodePage::IconvName() const {
  switch (kind_) {
    case Kind::kSingleByte:
      return singleByteIconv_.c_str();
    case Kind::kShiftJis:
      return "CP932";
    case Kind::kGbk:
      return "GBK";
    case Kind::kUhc:
      return "CP949";
    case Kind::kBig5:
      return "BIG5";
    case Kind::kEucJp:
      return "EUC-JP";
    case Kind::kUtf8:
      return "UTF-8";
  }
  return "UTF-8";
}

size_t CodePage::CharLen(std::string_view s, size_t i) const {
  if (i >= s.size()) return 0;
  const uint8_t b = static_cast<uint8_t>(s[i]);
  if (!lead_[b]) return 1;
  if (kind_ == Kind::kUtf8) return Utf8Len(s, i);
  const size_t left = s.size() - i;
  if (kind_ == Kind::kEucJp) {
    if (b == 0x8E) {
      // Half-width katakana: one trail byte 0xA1-0xDF.
      return (left >= 2 && InRange(static_cast<uint8_t>(s[i + 1]), 0xA1, 0xDF)) ? 2 : 1;
    }
    if (b == 0x8F) {
      return (left >= 3 && IsTrailByte(kind_, static_cast<uint8_t>(s[i + 1])) &&
              IsTrailByte(kind_, static_cast<uint8_t>(s[i + 2])))
                 ? 3
                 : 1;
    }
  }
  return (left >= 2 && IsTrailByte(kind_, static_cast<uint8_t>(s[i + 1]))) ? 2 : 1;
}

namespace {

void AppendEscape(std::string& out, uint8_t b) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  out += buf;
}

// Characters that draw nothing and would pass unseen in a name: a byte-order
// mark, the zero-width and joiner marks, the direction marks and overrides
// (which also reorder what follows them on the screen), a soft hyphen.
bool IsInvisible(char32_t c) {
  return c == 0xFEFF || c == 0x00AD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Shows each invisible character of decoded text by its UTF-8 bytes, so that
// two names that differ only by one never look the same.
void EscapeInvisible(std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = 1;
    char32_t c = 0;
    if (len == 2) c = ((b0 & 0x1F) << 6) | (text[i + 1] & 0x3F);
    if (len == 3) c = ((b0 & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    if (len > 1 && IsInvisible(c)) {
      if (out.empty()) out.assign(text, 0, i);
      for (size_t k = 0; k < len; ++k) AppendEscape(out, static_cast<uint8_t>(text[i + k]));
    } else if (!out.empty()) {
      out.append(text, i, len);
    }
    i += len;
  }
  if (!out.empty()) text.swap(out);
}

}  // namespace

namespace {

// A byte a terminal (or a text widget) would obey rather than show: the C0
// controls and DEL. No page supported here uses them inside a multibyte
// character, so they are cut out before decoding.
bool IsControlByte(uint8_t b) { return b < 0x20 || b == 0x7F; }

// Decodes a run of bytes without control bytes, escaping what does not
// decode, and the C1 controls (U+0080-U+009F) the decoding gives, which
// 8-bit terminals obey too: as the byte(s) they came from.
void DecodeRun(std::string& out, std::string_view bytes, iconv_t cd, const CodePage& page) {
  const size_t start = out.size();
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without a converter only plain ASCII can be shown as it is.
    for (char c : bytes) {
      const uint8_t b = static_cast<uint8_t>(c);
      if (b < 0x80) {
        out += c;
      } else {
        AppendEscape(out, b);
      }
    }
    return;
  }
  // iconv takes a non-const input pointer but does not write through it.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buf[256];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buf, static_cast<size_t>(outPtr - buf));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (an incomplete character at the end): show the byte
    // and go on after it, so one bad byte never hides the rest of a name.
    AppendEscape(out, static_cast<uint8_t>(*in));
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state the converter still holds.
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buf, static_cast<size_t>(outPtr - buf));

  // C1 controls are U+0080-U+009F, in UTF-8 the pairs C2 80 to C2 9F.
  if (out.find('\xC2', start) == std::string::npos) return;
  std::string tail = out.substr(start);
  out.resize(start);
  for (size_t i = 0; i < tail.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(tail[i]);
    const uint8_t next = i + 1 < tail.size() ? static_cast<uint8_t>(tail[i + 1]) : 0;
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      if (page.kind() == CodePage::Kind::kUtf8) AppendEscape(out, 0xC2);
      AppendEscape(out, next);
      ++i;
    } else {
      out += tail[i];
    }
  }
}

}  // namespace

std::string DecodeForDisplay(std::string_view bytes, const CodePage& page) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", page.IconvName());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = i;
    while (j < bytes.size() && !IsControlByte(static_cast<uint8_t>(bytes[j]))) ++j;
    if (j > i) DecodeRun(out, bytes.substr(i, j - i), cd, page);
    if (j < bytes.size()) AppendEscape(out, static_cast<uint8_t>(bytes[j++]));
    i = j;
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  EscapeInvisible(out);
  return out;
}

std::string DecodeMixedForDisplay(std::string_view bytes, const CodePage& page,
                                  const CodePage& written) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t slash = bytes.find('/', start);
    const std::string_view name =
        bytes.substr(start, slash == std::string_view::npos ? slash : slash - start);
    const bool isWritten = !name.empty() && IsValidIn(name, written);
    out += DecodeForDisplay(name, isWritten ? written : page);
    if (slash == std::string_view::npos) return out;
    out.push_back('/');
    start = slash + 1;
  }
}

bool RecodeName(std::string_view name, const CodePage& from, const CodePage& to, std::string* out) {
  constexpr size_t kMaxName = 255;
  if (name.empty()) return false;
  bool ascii = true;
  for (char c : name) ascii &= static_cast<uint8_t>(c) < 0x80;
  // Every page here spells ASCII as ASCII. Anything else goes through the
  // converter, even to its own page, which checks that it is valid there.
  if (ascii) {
    out->assign(name);
    return true;
  }
  iconv_t cd = iconv_open(to.IconvName(), from.IconvName());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  char* in = const_cast<char*>(name.data());
  size_t inLeft = name.size();
  char buf[1024];  // four times the longest name: room for any page
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  // A converter that would drop or replace a character does not say so by
  // failing; glibc's count of irreversible conversions does.
  bool ok = rc == 0 && inLeft == 0;
  if (ok) ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == 0;
  iconv_close(cd);
  if (!ok) return false;
  result.assign(buf, static_cast<size_t>(outPtr - buf));
  if (result.empty() || result.size() > kMaxName ||
      result.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return false;
  }
  *out = std::move(result);
  return true;
}

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

PageValidator::PageValidator(const CodePage& page) : cd_(iconv_open("UTF-8", page.IconvName())) {}

PageValidator::~PageValidator() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

PageValidator::PageValidator(PageValidator&& other) noexcept : cd_(other.cd_) {
  other.cd_ = kNoConverter;
}

PageValidator& PageValidator::operator=(PageValidator&& other) noexcept {
  if (this != &other) {
    if (cd_ != kNoConverter) iconv_close(cd_);
    cd_ = other.cd_;
    other.cd_ = kNoConverter;
  }
  return *this;
}

bool PageValidator::Valid(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes) ascii &= static_cast<uint8_t>(c) < 0x80;
  if (ascii) return true;
  if (cd_ == kNoConverter) return false;
  // From the initial state, whatever the name before left.
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buf[1024];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
      return false;
    }
  }
  return true;
}

bool IsValidIn(std::string_view bytes, const CodePage& page) {
  bool ascii = true;
  for (char c : bytes) ascii &= static_cast<uint8_t>(c) < 0x80;
  if (ascii) return true;
  return PageValidator(page).Valid(bytes);
}

}  // namespace rnmap
