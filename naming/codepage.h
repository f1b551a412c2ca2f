// Code pages: which bytes begin a multibyte character. The rules judge names
// character by character, so the second byte of a double-byte character is
// never taken for a separator, a dot or a letter. The page is chosen per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rnmap {

class CodePage {
 public:
  enum class Kind {
    kSingleByte,  // no lead bytes
    kShiftJis,    // 932: lead bytes 0x81-0x9F, 0xE0-0xFC
    kGbk,         // 936: lead bytes 0x81-0xFE
    kUhc,         // 949: lead bytes 0x81-0xFE
    kBig5,        // 950: lead bytes 0x81-0xFE
    kEucJp,       // 0x8E, 0xA1-0xFE begin two bytes; 0x8F three
    kUtf8,        // a valid 2-4 byte sequence is one character
  };

  CodePage() : CodePage(Kind::kUtf8) {}
  explicit CodePage(Kind kind);

  // "932", "cp932", "shift_jis", "sjis", "euc-jp", "utf-8", "936", "gbk",
  // "949", "950", "big5", case-insensitive; or a single-byte page that
  // iconv knows and that keeps ASCII as it is ("437", "cp850", "1252",
  // "latin1", "koi8-r", "iso-8859-15"...), which keeps its own name.
  // Unknown names give nullopt.
  static std::optional<CodePage> FromName(std::string_view name);
  // The page of the locale's codeset (nl_langinfo(CODESET) after
  // setlocale(LC_CTYPE, "")): Shift_JIS/CP932/SJIS -> 932, EUC-JP -> EUC-JP,
  // UTF-8 and the plain C/POSIX locale -> UTF-8, other single-byte sets ->
  // single byte.
  static CodePage FromLocale();
  // The codeset the user's locale names (nl_langinfo(CODESET) under
  // setlocale(LC_CTYPE, "")), read without leaving the program's locale
  // changed: "UTF-8", "EUC-JP", "ANSI_X3.4-1968"...
  static std::string LocaleCodeset();
  // The same decision from a codeset name, for tests.
  static CodePage FromCodeset(std::string_view codeset);

  Kind kind() const { return kind_; }
  // A short name for display and --codepage ("932", "euc-jp", "utf-8",
  // "437", "latin1", "koi8-r"...); FromName takes it back.
  std::string Name() const;
  // The name iconv knows the page by, for display conversion.
  const char* IconvName() const;

  // True when `b` begins a multibyte character of this page.
  bool IsLeadByte(uint8_t b) const { return lead_[b]; }

  // Length in bytes of the character that starts at s[i]: 1 for a single
  // byte, 2-4 for a multibyte character. Never reaches past the end of `s`:
  // a lead byte without its trail bytes counts as one byte. In UTF-8 an
  // invalid sequence counts byte by byte.
  size_t CharLen(std::string_view s, size_t i) const;

 private:
  // A single-byte page: its short name and the name iconv knows it by.
  static CodePage SingleByte(std::string name, std::string iconvName);

  Kind kind_;
  std::string singleByteName_;   // kSingleByte only
  std::string singleByteIconv_;  // kSingleByte only
  bool lead_[256];
};

// Converts `bytes` in `page` to UTF-8 for display only (never for a file
// operation). Bytes that do not decode are shown as \xNN escapes, and so are
// control characters (C0, DEL, C1), which a terminal would obey: a name
// can neither retitle a terminal nor break a line in two.
std::string DecodeForDisplay(std::string_view bytes, const CodePage& page);

// The same for a path that holds names of two pages, as one that a restore
// converting its names to `written` leaves: each name between '/' is
// decoded from `written` when it reads whole in it, from `page` otherwise.
std::string DecodeMixedForDisplay(std::string_view bytes, const CodePage& page,
                                  const CodePage& written);

// One name (a path component) converted from `from` to `to`, for a restore
// the user asked to write today's encoding with. False, with *out left as
// it was, when the name does not decode whole in `from`, a character has no
// form in `to`, or the result could not be a name here: a '/' or NUL in it,
// or longer than the 255 bytes a component may have. A name the two pages
// spell alike comes back unchanged.
bool RecodeName(std::string_view name, const CodePage& from, const CodePage& to, std::string* out);

// Whether `bytes` decode whole in `page`, every byte part of a character.
bool IsValidIn(std::string_view bytes, const CodePage& page);

// IsValidIn for many names in one page: the converter stays open between
// them, since a name is short and opening a converter costs more than
// converting it.
class PageValidator {
 public:
  explicit PageValidator(const CodePage& page);
  ~PageValidator();
  PageValidator(PageValidator&& other) noexcept;
  PageValidator& operator=(PageValidator&& other) noexcept;

  // As IsValidIn; false for every name when the page has no converter.
  bool Valid(std::string_view bytes);

 private:
  void* cd_;  // the iconv_t, kept out of this header
};

}  // namespace rnmap
