// Tests of the code pages: lead bytes, character lengths at the edges of a
// buffer, page names, the locale's page and the display conversion.
#include "naming/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace rnmap {
namespace {

using Kind = CodePage::Kind;

// Drives the bounds check of CharLen and the round trip of page names. A kind missing from this
// array is skipped by both without any failure, so a new Kind has to be added here as well.
constexpr Kind kAllKinds[] = {Kind::kSingleByte, Kind::kShiftJis, Kind::kGbk, Kind::kUhc,
                              Kind::kBig5,       Kind::kEucJp,    Kind::kUtf8};

// The table puts a byte on each side of the places where a range starts or stops. Shift_JIS has
// two lead ranges with the half-width kana between them: 0x81 and 0x9F lead, 0xA1 and 0xDF do not,
// 0xE0 and 0xFC lead again, and 0xFD is past the end.
TEST(CodePageTest, LeadBytesAtTheEdgesOfEachRange) {
  struct Case {
    const char* name;
    Kind kind;
    // Held unsigned: as a plain char that is signed, 0x81 would become negative and compare
    // wrongly with the range limits.
    uint8_t byte;
    bool lead;
  };
  const Case kCases[] = {
      {"sjis below", Kind::kShiftJis, 0x80, false},
      {"sjis first", Kind::kShiftJis, 0x81, true},
      {"sjis 9F", Kind::kShiftJis, 0x9F, true},
      {"sjis half-width kana", Kind::kShiftJis, 0xA1, false},
      {"sjis DF", Kind::kShiftJis, 0xDF, false},
      {"sjis E0", Kind::kShiftJis, 0xE0, true},
      {"sjis FC", Kind::kShiftJis, 0xFC, true},
      {"sjis FD", Kind::kShiftJis, 0xFD, false},
      {"sjis ascii", Kind::kShiftJis, 'a', false},
      {"gbk 81", Kind::kGbk, 0x81, true},
      {"gbk FE", Kind::kGbk, 0xFE, true},
      {"gbk FF", Kind::kGbk, 0xFF, false},
      {"uhc A0", Kind::kUhc, 0xA0, true},
      {"big5 80", Kind::kBig5, 0x80, false},
      {"euc 8E", Kind::kEucJp, 0x8E, true},
      {"euc 8F", Kind::kEucJp, 0x8F, true},
      {"euc 90", Kind::kEucJp, 0x90, false},
      {"euc A0", Kind::kEucJp, 0xA0, false},
      {"euc A1", Kind::kEucJp, 0xA1, true},
      {"euc FE", Kind::kEucJp, 0xFE, true},
      {"utf8 C1", Kind::kUtf8, 0xC1, false},
      {"utf8 C2", Kind::kUtf8, 0xC2, true},
      {"utf8 F4", Kind::kUtf8, 0xF4, true},
      {"utf8 F5", Kind::kUtf8, 0xF5, false},
      {"utf8 continuation", Kind::kUtf8, 0x80, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePage(c.kind).IsLeadByte(c.byte), c.lead);
  }
  // The counter is an int because a uint8_t wraps from 255 back to 0 and the loop would never end.
  // The cast narrows it only for the call.
  for (int b = 0; b < 256; ++b) {
    EXPECT_FALSE(CodePage(Kind::kSingleByte).IsLeadByte(static_cast<uint8_t>(b))) << b;
  }
  // The name split takes a plain ASCII name without walking it: no byte
  // below 0x80 may lead a character in any code page.
  for (Kind kind : {Kind::kShiftJis, Kind::kGbk, Kind::kUhc, Kind::kBig5, Kind::kEucJp, Kind::kUtf8,
                    Kind::kSingleByte}) {
    for (int b = 0; b < 0x80; ++b) {
      EXPECT_FALSE(CodePage(kind).IsLeadByte(static_cast<uint8_t>(b))) << b;
    }
  }
}

// A lead byte counts as a longer character only when valid trail bytes follow it inside the
// buffer; otherwise the answer is 1. In "\x81." the dot is no Shift_JIS trail, so the lead stands
// alone and the dot is still seen by a walk that looks for the extension.
TEST(CodePageTest, CharLen) {
  struct Case {
    const char* name;
    Kind kind;
    std::string bytes;
    // CharLen takes the caller's word that a character starts here. At index 1 of "\x95\x5C" it
    // sees just 0x5C, which leads nothing, and answers 1 even though that byte is the trail of the
    // character before it.
    size_t index;
    size_t expected;
  };
  // The same trail byte is judged differently from page to page: 0x5C completes a pair in
  // Shift_JIS and Big5 but not in EUC-JP, whose trails lie above ASCII. The UTF-8 rows also refuse
  // sequences of the right shape that encode no legal character, such as overlong forms and
  // surrogates. Where a literal is cut before an "A", the cut is needed: a hex escape takes in
  // every hex digit that follows it.
  const Case kCases[] = {
      {"ascii", Kind::kShiftJis, "AB", 0, 1},
      {"sjis pair", Kind::kShiftJis, "\x95\x5C", 0, 2},
      {"sjis trail 'a'", Kind::kShiftJis, "\x83\x61", 0, 2},
      {"sjis trail is not a lead", Kind::kShiftJis, "\x95\x5C", 1, 1},
      {"sjis lead at the end", Kind::kShiftJis, "A\x81", 1, 1},
      {"sjis lead before a dot", Kind::kShiftJis, "\x81.", 0, 1},
      {"sjis lead before a slash", Kind::kShiftJis, "\x81/", 0, 1},
      {"sjis half-width kana", Kind::kShiftJis, "\xB1\xB2", 0, 1},
      {"gbk pair", Kind::kGbk, "\xD6\xD0", 0, 2},
      {"uhc pair", Kind::kUhc, "\xC7\xD1", 0, 2},
      {"uhc trail '['", Kind::kUhc, "\xC7[", 0, 1},
      {"big5 pair with trail 0x5C", Kind::kBig5, "\xA4\x5C", 0, 2},
      {"big5 trail 0x80", Kind::kBig5, "\xA4\x80", 0, 1},
      {"euc pair", Kind::kEucJp, "\xC6\xFC", 0, 2},
      {"euc ascii after lead", Kind::kEucJp, "\xC6\x5C", 0, 1},
      {"euc half-width kana", Kind::kEucJp, "\x8E\xB1", 0, 2},
      {"euc three bytes", Kind::kEucJp, "\x8F\xB0\xA1", 0, 3},
      {"euc three bytes cut", Kind::kEucJp, "\x8F\xB0", 0, 1},
      {"utf8 two", Kind::kUtf8, "\xC3\xA9", 0, 2},
      {"utf8 three", Kind::kUtf8, "\xE6\x97\xA5", 0, 3},
      {"utf8 four", Kind::kUtf8, "\xF0\xA0\x80\x8B", 0, 4},
      {"utf8 cut", Kind::kUtf8, "\xE6\x97", 0, 1},
      {"utf8 bad continuation", Kind::kUtf8,
       "\xE6\x97"
       "A",
       0, 1},
      {"utf8 overlong two", Kind::kUtf8, "\xC0\xAF", 0, 1},
      {"utf8 overlong three", Kind::kUtf8, "\xE0\x80\xAF", 0, 1},
      {"utf8 surrogate", Kind::kUtf8, "\xED\xA0\x80", 0, 1},
      {"utf8 above U+10FFFF", Kind::kUtf8, "\xF4\x90\x80\x80", 0, 1},
      {"utf8 lone continuation", Kind::kUtf8, "\xA9", 0, 1},
      {"single byte", Kind::kSingleByte, "\x83\x61", 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePage(c.kind).CharLen(c.bytes, c.index), c.expected);
  }
}

// The view ends in the middle of a character whose trail bytes lie in memory
// right after it: they must not be counted.
TEST(CodePageTest, CharLenNeverReadsPastTheView) {
  // Holds a Shift_JIS pair, an EUC-JP character of three bytes and a UTF-8 character of four, nine
  // bytes in all, so each of those encodings has a character that some end position cuts in two.
  const std::string whole = "\x95\x5C\x8F\xB0\xA1\xF0\xA0\x80\x8B";
  for (Kind kind : kAllKinds) {
    const CodePage cp(kind);
    for (size_t end = 0; end <= whole.size(); ++end) {
      // A view, not a substr copy: the bytes cut off stay in memory directly behind the end, so a
      // read past it would find a fitting trail byte and give a length that is too large.
      const std::string_view view(whole.data(), end);
      // Starts at every byte, also in the middle of characters, since the bounds have to hold for
      // any index inside the view.
      for (size_t i = 0; i < end; ++i) {
        const size_t n = cp.CharLen(view, i);
        // Loops over names advance by this length, so a 0 would keep them on the same byte for
        // ever.
        EXPECT_GE(n, 1u);
        EXPECT_LE(i + n, end) << cp.Name() << " end " << end << " at " << i;
      }
    }
  }
  // The explicit count of 1 hides the trail 0x5C that completes the pair. Without the count the
  // view would cover both bytes and the length would be 2.
  EXPECT_EQ(CodePage(Kind::kShiftJis).CharLen(std::string_view("\x95\x5C", 1), 0), 1u);
  EXPECT_EQ(CodePage(Kind::kUtf8).CharLen(std::string_view("\xF0\xA0\x80\x8B", 3), 0), 1u);
}

TEST(CodePageTest, FromName) {
  struct Case {
    const char* name;
    Kind kind;
  };
  // Spellings differ in case, in '-' and '_' and in prefixes such as "cp", "ms" and "windows-",
  // yet lead to the same kind.
  const Case kKnown[] = {
      {"932", Kind::kShiftJis},
      {"CP932", Kind::kShiftJis},
      {"Shift_JIS", Kind::kShiftJis},
      {"shift-jis", Kind::kShiftJis},
      {"SJIS", Kind::kShiftJis},
      {"ms932", Kind::kShiftJis},
      {"Windows-31J", Kind::kShiftJis},
      {"EUC-JP", Kind::kEucJp},
      {"eucjp", Kind::kEucJp},
      {"UTF-8", Kind::kUtf8},
      {"utf8", Kind::kUtf8},
      {"936", Kind::kGbk},
      {"GBK", Kind::kGbk},
      {"cp936", Kind::kGbk},
      {"949", Kind::kUhc},
      {"cp949", Kind::kUhc},
      {"UHC", Kind::kUhc},
      {"950", Kind::kBig5},
      {"Big5", Kind::kBig5},
      {"cp950", Kind::kBig5},
      {"1252", Kind::kSingleByte},
      {"cp1252", Kind::kSingleByte},
      {"Latin1", Kind::kSingleByte},
      {"ISO-8859-1", Kind::kSingleByte},
      {"ascii", Kind::kSingleByte},
  };
  for (const Case& c : kKnown) {
    SCOPED_TRACE(c.name);
    const std::optional<CodePage> cp = CodePage::FromName(c.name);
    // ASSERT rather than EXPECT: it leaves the test here, because the next line dereferences the
    // optional, which is undefined when it is empty.
    ASSERT_TRUE(cp.has_value());
    EXPECT_EQ(cp->kind(), c.kind);
  }
  // Single-byte pages iconv knows keep their own names and their own
  // characters.
  struct SingleByte {
    const char* name;
    const char* shown;     // Name()
    const char* byte;      // one byte of the page...
    const char* readAs;    // ...and the character it shows
  } const kSingleByte[] = {
      {"437", "437", "\x82", "é"},
      {"cp850", "850", "\x9C", "£"},
      {"1252", "1252", "\x80", "€"},
      {"windows-1252", "1252", "\x80", "€"},
      {"Latin1", "latin1", "\xE9", "é"},
      {"ISO-8859-15", "iso-8859-15", "\xA4", "€"},
      {"KOI8-R", "koi8-r", "\xC1", "а"},
  };
  // All these pages share one kind, so the kind alone cannot tell them apart; the shown name, a
  // decoded byte and the iconv name do. Byte 0x80 is the euro sign in 1252 but a control in
  // Latin-1, and 0xC1 in KOI8-R is the Cyrillic letter, not the Latin "a" it resembles.
  for (const SingleByte& c : kSingleByte) {
    SCOPED_TRACE(c.name);
    const std::optional<CodePage> cp = CodePage::FromName(c.name);
    ASSERT_TRUE(cp.has_value());
    EXPECT_EQ(cp->kind(), Kind::kSingleByte);
    EXPECT_EQ(cp->Name(), c.shown);
    EXPECT_EQ(DecodeForDisplay(c.byte, *cp), c.readAs);
    const std::optional<CodePage> again = CodePage::FromName(cp->Name());
    ASSERT_TRUE(again.has_value());
    // Compares the text of two C strings; EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(again->IconvName(), cp->IconvName());
  }
  // Not pages, not known, or pages the program cannot walk byte by byte
  // (longer characters, ASCII moved, shifting states).
  for (const char* name : {"", "93", "9320", "cp 932", "shiftjis2", "utf-16", "C", "posix",
                           "cp037", "utf-7", "iso-2022-jp", "euc-kr", "latin1//translit"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CodePage::FromName(name).has_value());
  }
  // The short name a page shows is one the option accepts again.
  for (Kind kind : kAllKinds) {
    const CodePage cp(kind);
    SCOPED_TRACE(cp.Name());
    const std::optional<CodePage> again = CodePage::FromName(cp.Name());
    ASSERT_TRUE(again.has_value());
    // Comparing kinds is enough here, since each page was built from its kind alone.
    EXPECT_EQ(again->kind(), kind);
  }
}

// FromCodeset returns a page, not an optional, so every codeset gets some answer. It is also wider
// than FromName: "EUC-KR" is taken as UHC here, while FromName refuses "euc-kr". "ANSI_X3.4-1968"
// is what glibc reports for the plain C locale, and it reads as UTF-8.
TEST(CodePageTest, FromCodeset) {
  struct Case {
    const char* codeset;
    Kind kind;
  };
  const Case kCases[] = {
      {"Shift_JIS", Kind::kShiftJis},
      {"SHIFT_JIS", Kind::kShiftJis},
      {"CP932", Kind::kShiftJis},
      {"SJIS", Kind::kShiftJis},
      {"WINDOWS-31J", Kind::kShiftJis},
      {"EUC-JP", Kind::kEucJp},
      {"UTF-8", Kind::kUtf8},
      {"ANSI_X3.4-1968", Kind::kUtf8},
      {"GBK", Kind::kGbk},
      {"EUC-KR", Kind::kUhc},
      {"BIG5", Kind::kBig5},
      {"ISO-8859-1", Kind::kSingleByte},
      {"ISO-8859-15", Kind::kSingleByte},
      {"KOI8-R", Kind::kSingleByte},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.codeset);
    EXPECT_EQ(CodePage::FromCodeset(c.codeset).kind(), c.kind);
  }
  // A single-byte locale's names are read in its own set.
  EXPECT_EQ(CodePage::FromCodeset("KOI8-R").Name(), "koi8-r");
  // An unknown codeset falls back to Latin-1, a single-byte page, instead of failing.
  EXPECT_EQ(CodePage::FromCodeset("no such set").Name(), "latin1");
}

// The locale is read, not kept: the program's own LC_CTYPE is as it was.
TEST(CodePageTest, FromLocaleRestoresTheLocale) {
  // Puts LC_CTYPE in a known state first, so that the comparison with "C" at the end means
  // something. The call returns null when the locale cannot be set.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  const char* old = std::getenv("LC_ALL");
  // Copied before setenv runs, as changing the variable may invalidate the pointer getenv
  // returned.
  const std::string saved = old ? old : "";
  // LC_ALL takes precedence over LC_CTYPE and LANG, so the result does not depend on the
  // environment the tests run in.
  setenv("LC_ALL", "C.UTF-8", 1);
  const CodePage cp = CodePage::FromLocale();
  // An unset variable and an empty one are different states: the pointer, not the saved string,
  // decides whether LC_ALL is set again or removed. This comes before the checks, so later tests
  // see the old environment.
  if (old) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_EQ(cp.kind(), Kind::kUtf8);
  // A null locale argument only queries the current setting and changes nothing.
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST(CodePageTest, DecodeForDisplay) {
  struct Case {
    const char* name;
    Kind kind;
    std::string bytes;
    std::string expected;
  };
  // Bytes that form no character appear as \x and two upper-case hex digits, and decoding goes on
  // with the next byte: "A", 0xA0, "B" gives "A\xA0B", and the pair after it still decodes.
  const Case kCases[] = {
      {"empty", Kind::kShiftJis, "", ""},
      {"ascii", Kind::kShiftJis, "README.TXT", "README.TXT"},
      {"sjis", Kind::kShiftJis, "\x95\x5C\x83\x7C.TXT", "表ポ.TXT"},
      {"sjis half-width kana", Kind::kShiftJis, "\xB1", "ｱ"},
      {"sjis bad byte in the middle", Kind::kShiftJis,
       "A\xA0"
       "B\x95\x5C",
       "A\\xA0B表"},
      {"sjis lead at the end", Kind::kShiftJis, "\x95\x5C\x81", "表\\x81"},
      {"euc-jp", Kind::kEucJp, "\xC6\xFC\xCB\xDC", "日本"},
      {"euc-jp three bytes", Kind::kEucJp, "\x8F\xB0\xA1", "丂"},
      {"utf-8", Kind::kUtf8, "\xE6\x97\xA5\xE6\x9C\xAC", "日本"},
      {"utf-8 bad bytes", Kind::kUtf8, "\xFF\xE6\x97\xA5\xC0", "\\xFF日\\xC0"},
      {"gbk", Kind::kGbk, "\xD6\xD0\xCE\xC4", "中文"},
      {"uhc", Kind::kUhc, "\xC7\xD1\xB1\xB9", "한국"},
      {"big5", Kind::kBig5, "\xA4\xA4\xA4\xE5", "中文"},
      {"single byte", Kind::kSingleByte, "caf\xE9", "café"},
      // Controls a terminal would obey are shown, never sent.
      {"escape and bell", Kind::kUtf8, "evil \x1B]0;pwned\x07.txt", "evil \\x1B]0;pwned\\x07.txt"},
      {"line feed and delete", Kind::kShiftJis, "a\nb\x7F\x95\x5C", "a\\x0Ab\\x7F表"},
      {"tab", Kind::kEucJp, "a\tb", "a\\x09b"},
      // What draws nothing is shown by its bytes: a name with a byte-order
      // mark or a direction override must not look like one without.
      {"byte-order mark", Kind::kUtf8,
       "\xEF\xBB\xBF"
       "alpha.txt",
       "\\xEF\\xBB\\xBFalpha.txt"},
      {"zero width and override", Kind::kUtf8,
       "a\xE2\x80\x8B"
       "b\xE2\x80\xAE"
       "c",
       "a\\xE2\\x80\\x8Bb\\xE2\\x80\\xAEc"},
      {"c1 control in utf-8", Kind::kUtf8,
       "a\xC2\x9B"
       "1m",
       "a\\xC2\\x9B1m"},
      {"c1 control single byte", Kind::kSingleByte,
       "a\x9B"
       "1m\xE9",
       "a\\x9B1mé"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeForDisplay(c.bytes, CodePage(c.kind)), c.expected);
  }
}

// A path after a restore that converted names to UTF-8: the converted
// names read as UTF-8, the names it found as the run's page.
TEST(CodePageTest, DecodeMixedForDisplay) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // No single page reads the second and third paths whole, so the choice is made for smaller
  // pieces than the path. UTF-8 has to win where both fit: 0xE6 0x97 0xA5 also has the form of a
  // Shift_JIS pair followed by a half-width kana, yet 日 is expected.
  const Case kCases[] = {
      {"ascii", "/tmp/a/B.TXT", "/tmp/a/B.TXT"},
      {"converted under found", "/d/\x95\x5C/\xE6\x97\xA5.TXT", "/d/表/日.TXT"},
      {"found under converted", "\xE6\x97\xA5/\x95\x5C", "日/表"},
      {"neither", "x/\xFF\xFF", "x/\\xFF\\xFF"},
      {"controls still escaped", "\xE6\x97\xA5\x1B", "日\\x1B"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The order of the pages matters: first the run's page, then the page of the converted names.
    EXPECT_EQ(DecodeMixedForDisplay(c.bytes, CodePage(Kind::kShiftJis), CodePage(Kind::kUtf8)),
              c.expected);
  }
}

// A recoded restore writes these bytes as names: what cannot be carried over
// whole must be refused, never written half converted.
TEST(CodePageTest, RecodeName) {
  struct Case {
    const char* name;
    Kind from, to;
    std::string bytes;
    bool ok;
    std::string expected;
  };
  // Recoding a page to itself still validates, so 0xFF is refused from UTF-8 to UTF-8. The
  // backslash and tilde row pins 0x5C and 0x7E to their ASCII meaning, as some Shift_JIS tables
  // map them to a yen sign and an overline.
  const Case kCases[] = {
      {"ascii stays", Kind::kShiftJis, Kind::kUtf8, "LONGNAME1.TXT", true, "LONGNAME1.TXT"},
      {"sjis to utf-8", Kind::kShiftJis, Kind::kUtf8, "\x95\x5C\x83\x7C.TXT", true, "表ポ.TXT"},
      {"sjis half-width kana", Kind::kShiftJis, Kind::kUtf8, "\xB1", true, "ｱ"},
      {"sjis backslash and tilde stay", Kind::kShiftJis, Kind::kUtf8, "a\\b~\x93\xFA", true,
       "a\\b~日"},
      {"euc-jp to utf-8", Kind::kEucJp, Kind::kUtf8, "\xC6\xFC\xCB\xDC", true, "日本"},
      {"utf-8 to sjis", Kind::kUtf8, Kind::kShiftJis, "日本", true, "\x93\xFA\x96\x7B"},
      {"utf-8 to itself", Kind::kUtf8, Kind::kUtf8, "日本", true, "日本"},
      {"sjis lead at the end", Kind::kShiftJis, Kind::kUtf8, "\x95\x5C\x81", false, ""},
      {"sjis byte no character has", Kind::kShiftJis, Kind::kUtf8, "A\xA0", false, ""},
      {"invalid utf-8 to itself", Kind::kUtf8, Kind::kUtf8, "\xFF.txt", false, ""},
      {"no form in the other page", Kind::kUtf8, Kind::kShiftJis, "한", false, ""},
      {"empty", Kind::kShiftJis, Kind::kUtf8, "", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A marker value shows that a refused name leaves the output string alone, so no partial
    // result can be taken for a name.
    std::string out = "untouched";
    EXPECT_EQ(RecodeName(c.bytes, CodePage(c.from), CodePage(c.to), &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.expected : "untouched");
  }
  // A whole path passes, since '/' is a valid character of the page. The same kanji bytes fail
  // below as EUC-JP and as UTF-8, because 0x93 can start a character in neither.
  EXPECT_TRUE(IsValidIn("\x93\xFA\x96\x7B/\x95\x5C", CodePage(Kind::kShiftJis)));
  EXPECT_FALSE(IsValidIn("\x93\xFA\x96\x7B", CodePage(Kind::kEucJp)));
  EXPECT_FALSE(IsValidIn("\x93\xFA\x96\x7B", CodePage(Kind::kUtf8)));
  EXPECT_TRUE(IsValidIn("\xC6\xFC\xCB\xDC", CodePage(Kind::kEucJp)));
  EXPECT_FALSE(IsValidIn("\x95\x5C\x81", CodePage(Kind::kShiftJis)));
  // At the limit and one byte past it.
  std::string sjis;
  // Each 日 takes two bytes in Shift_JIS and three in UTF-8, so a source of 170 bytes grows to
  // exactly 255, the usual longest file name on Linux.
  for (int i = 0; i < 85; ++i) sjis += "\x93\xFA";  // 85 characters, 255 bytes in UTF-8
  std::string out;
  EXPECT_TRUE(RecodeName(sjis, CodePage(Kind::kShiftJis), CodePage(Kind::kUtf8), &out));
  EXPECT_EQ(out.size(), 255u);
  // One more character makes 172 bytes of Shift_JIS but 258 of UTF-8. The source is still well
  // below 255, so it is the length of the result that is limited.
  EXPECT_FALSE(
      RecodeName(sjis + "\x93\xFA", CodePage(Kind::kShiftJis), CodePage(Kind::kUtf8), &out));
}

}  // namespace
}  // namespace rnmap
