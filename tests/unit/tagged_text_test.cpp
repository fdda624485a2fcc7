#include "mainhttcptest/tagged_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova {
namespace {

TEST(GetValueFromTagTest, FindsFirstTagsByPlainSearch) {
  const struct {
    std::string text;
    std::string value;
  } kCases[] = {
      {"<AppName>x</AppName>", "x"},
      {"<AppName></AppName>", ""},
      {"<AppName>x", ""},                                 // no closing tag
      {"</AppName><AppName>x</AppName>", ""},             // first closing tag is before the value
      {"<AppName>x</AppName><AppName>y</AppName>", "x"},  // first occurrences
      {"<AppName>x<AppName>y</AppName>", "x<AppName>y"},  // the value runs to the first close
      {"<appname>x</appname>", ""},                       // letter case counts
      {"<AppName >x</AppName >", ""},                     // blanks make other tags
      {"<AppName> x </AppName>", " x "},                  // blanks kept
      {"<AppName>a&amp;b</AppName>", "a&amp;b"},          // nothing decoded
      {"", ""},                                           // empty text
      {"x</AppName>", ""},                                // closing tag without opening tag
      {"<!-- <AppName>c</AppName> -->", "c"},             // comments are not special
      {"<?xml version=\"1.0\"?><r><AppName>a\r\nb</AppName></r>", "a\r\nb"},  // line breaks kept
      {std::string("<AppName>a\0b</AppName>", 22), std::string("a\0b", 3)},   // NUL is a byte
      {"<AppName>x</AppName<AppName>y</AppName>", "x</AppName<AppName>y"},    // broken close
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetValueFromTag("AppName", c.text), c.value) << "text: " << c.text;
  }
}

TEST(GetValueFromTagTest, WorksBeyondSixteenBitPositions) {
  const std::string padding(70000, 'p');
  EXPECT_EQ(GetValueFromTag("V", padding + "<V>1.2.3.4</V>"), "1.2.3.4");
  EXPECT_EQ(GetValueFromTag("V", "<V>" + padding + "</V>"), padding);
  // A closing tag found only far behind an unmatched start still is no value.
  EXPECT_EQ(GetValueFromTag("V", padding + "</V>"), "");
}

TEST(GetValueFromTagTest, EmptyTagName) {
  EXPECT_EQ(GetValueFromTag("", "<>a</>"), "a");
  EXPECT_EQ(GetValueFromTag("", "abc"), "");
}

}  // namespace
}  // namespace zentrova
