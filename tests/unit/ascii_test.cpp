/*
 * Checks byte-wise text helpers: folding and ignoring case, searching, digits, white space and
 * trimming. Most tests walk a table whose rows hold an input, the expected result and a reason.
 * The loop puts the reason into a trace, so a failure names its row and the rows after it still
 * run. The tests share no state and need no order. Rows with bytes from 0x80 up pin down that such
 * bytes are never taken for letters, digits or blanks.
 */
#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace zentrova::text {
namespace {

constexpr auto npos = std::string_view::npos;

TEST(AsciiTest, LetterCase) {
  EXPECT_EQ(Lower("Content-TYPE: Text/HTML; Charset=UTF-8"),
            "content-type: text/html; charset=utf-8");
  // Bytes from 0x80 up are no letters, and neither are the neighbours of A to Z.
  EXPECT_EQ(Lower("\xC0\xC9\xDE@[`{"), "\xC0\xC9\xDE@[`{");
  // The explicit length keeps the NUL inside the text. Built from the bare literals, both sides
  // would end at the NUL and the B would go unchecked.
  EXPECT_EQ(Lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));

  const struct {
    std::string_view a, b;
    bool equal;
    const char* why;
  } kCases[] = {
      {"Set-Cookie", "SET-COOKIE", true, "letters in either case"},
      {"close", "close ", false, "a trailing blank counts"},
      {"http", std::string_view("http\0", 5), false, "an inner NUL counts"},
      {"", "", true, "empty"},
      {"\xE9", "\xC9", false, "no case beyond ASCII"},
      {"@", "`", false, "neighbours of the letters are no letters"},
      {"[", "{", false, "neither are these"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    // Swapped as well, because folding only one side can go unnoticed in one order: setting bit
    // 0x20 turns "[" (0x5B) into "{" (0x7B) but leaves "{" as it is.
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
  }
}

TEST(AsciiTest, FindsWordsInAnyCase) {
  const struct {
    std::string_view text, word;
    // The expected place counts from the start of the text, not from `from`: the search from 1
    // skips the tag at 0 and gives 16.
    std::size_t from, expected;
    const char* why;
  } kCases[] = {
      {"gzip, CHUNKED", "chunked", 0, 6, "at the end"},
      {"<META charset=x><meta", "<meta", 1, 16, "from a later place"},
      {"<meta", "<meta", 0, 0, "the whole text"},
      {"<met", "<meta", 0, npos, "word longer than the text"},
      {"abc", "c", 3, npos, "from the end"},
      {"abc", "c", 7, npos, "from past the end"},
      {"abc", "", 3, 3, "empty word at the end"},
      {"chunke", "chunked", 0, npos, "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FindNoCase(c.text, c.word, c.from), c.expected);
    // ContainsNoCase takes no starting place, so only rows that search from 0 compare: "abc"
    // contains "c", yet the search from 3 expects npos.
    if (c.from == 0) {
      EXPECT_EQ(ContainsNoCase(c.text, c.word), c.expected != npos);
    }
  }
}

TEST(AsciiTest, StartsWithInAnyCase) {
  const struct {
    std::string_view text, prefix;
    bool starts;
    const char* why;
  } kCases[] = {
      {"HTTPS://example.com", "https://", true, "letters in either case"},
      {"https://", "https://", true, "the whole text"},
      {"https:/", "https://", false, "text shorter than the prefix"},
      {" https://x", "https://", false, "a blank in front counts"},
      {"x", "", true, "an empty prefix"},
      {"\xC8TTP://", "\xE8ttp://", false, "no case beyond ASCII"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.starts);
  }
}

TEST(AsciiTest, DigitsAreTheAsciiOnes) {
  const struct {
    char c;
    // -1 stands for a character that is no hexadecimal digit.
    int hex;
    const char* why;
  } kCases[] = {
      {'0', 0, "decimal"},
      {'9', 9, "decimal"},
      {'a', 10, "small letter"},
      {'F', 15, "capital letter"},
      {'g', -1, "past f"},
      {'G', -1, "past F"},
      {'/', -1, "before 0"},
      {':', -1, "after 9"},
      {'@', -1, "before A"},
      {'`', -1, "before a"},
      {'\xB9', -1, "superscript one of Latin-1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(HexDigitValue(c.c), c.hex);
    EXPECT_EQ(IsAsciiDigit(c.c), c.c >= '0' && c.c <= '9');
  }
  EXPECT_TRUE(AllAsciiDigits("0123456789"));
  // The empty text has no wrong character, yet it must not count as all digits.
  for (std::string_view text : {"", "12a", " 1", "1 ", "\xB9", "-1"}) {
    EXPECT_FALSE(AllAsciiDigits(text)) << text;
  }
}

TEST(AsciiTest, WhiteSpaceIsTheCLocalesInAnyLocale) {
  // Printed as a number, since these characters would be invisible in a failure message.
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(IsAsciiSpace(c)) << int(c);
  // A no-break space and NEL are white space in some locales' std::isspace, never here.
  for (char c : {'\0', '\x1F', 'a', '\x85', '\xA0', '\xFF'})
    EXPECT_FALSE(IsAsciiSpace(c)) << int(c);
}

TEST(AsciiTest, TrimsTheRightBytes) {
  // What Trim, TrimBlanks and TrimBlanksAndLineBreaks leave of each text.
  const struct {
    // The columns differ by which bytes end the trimming: in "\r\n a\r\nb \n" TrimBlanks meets a
    // line break at both ends and so leaves even the blanks behind them.
    std::string_view text, trimmed, blanks_trimmed, lines_trimmed;
    const char* why;
  } kCases[] = {
      {" \t a b \t ", "a b", "a b", "a b", "blanks and tabs, inner ones kept"},
      {"\r\n a\r\nb \n", "a\r\nb", "\r\n a\r\nb \n", "a\r\nb",
       "line breaks: not TrimBlanks', inner ones kept"},
      {"\va\f\x01", "a", "\va\f\x01", "\va\f\x01", "other control bytes: only Trim takes them"},
      {std::string_view("\0x\0", 3), "x", std::string_view("\0x\0", 3),
       std::string_view("\0x\0", 3), "NUL is a control byte"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "no-break space of Latin-1 stays"},
      {" \t ", "", "", "", "nothing but blanks"},
      {"", "", "", "", "empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Trim(c.text), c.trimmed);
    EXPECT_EQ(TrimBlanks(c.text), c.blanks_trimmed);
    EXPECT_EQ(TrimBlanksAndLineBreaks(c.text), c.lines_trimmed);
  }
}

}  // namespace
}  // namespace zentrova::text
