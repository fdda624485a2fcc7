// Reading UTF-8 one character at a time, strictly.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zentrova::text {
namespace {

TEST(Utf8Test, OneCharacterOrNothing) {
  const struct {
    // Built from a plain literal, so the text ends at the first NUL; a row testing U+0000 would
    // need an explicit size.
    std::string text;
    char32_t code;  // 0 with length 0: nothing
    // Bytes taken by the first character, not the size of text: "\xc2\x85rest" holds six bytes but
    // expects 2. Zero doubles as the mark for a rejected input.
    std::size_t length;
    const char* why;
  } kCases[] = {
      {"a", U'a', 1, "ASCII"},
      {"\xc2\x85rest", 0x85, 2, "two bytes, the rest left alone"},
      {"\xe2\x80\xae", 0x202E, 3, "three bytes"},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, "four bytes"},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, "the last code point"},
      {"\xf4\x90\x80\x80", 0, 0, "past U+10FFFF"},
      {"\xc0\xaf", 0, 0, "overlong two bytes"},
      {"\xe0\x80\xaf", 0, 0, "overlong three bytes"},
      {"\xed\xa0\x80", 0, 0, "a surrogate"},
      {"\x85", 0, 0, "a stray continuation byte"},
      {"\xe2\x80", 0, 0, "cut off"},
      {"\xe2\x28\xa1", 0, 0, "an ASCII byte where a continuation belongs"},
      {"", 0, 0, "empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::optional<Utf8Char> got = DecodeUtf8(c.text);
    // A mismatch here ends the whole test, so later rows don't run, whereas the EXPECT checks
    // below let the loop go on.
    ASSERT_EQ(got.has_value(), c.length != 0);
    if (got) {
      EXPECT_EQ(got->code, c.code);
      EXPECT_EQ(got->length, c.length);
    }
  }
}

}  // namespace
}  // namespace zentrova::text
