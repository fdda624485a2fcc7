// The controls that exist before their widgets: what a label shows of a caption of any length.
#include "platform/gui/controls.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova::gui {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";

// `count` copies of `character`.
std::string Repeat(const std::string& character, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += character;
  return text;
}

TEST(ShownCaptionTest, CutsPastTheLimitBetweenTwoCharacters) {
  constexpr std::size_t kMax = kMaxShownCaptionCharacters;
  const struct {
    std::string caption;
    std::string shown;
    const char* why;
  } kCases[] = {
      {"", "", "empty"},
      {Repeat("a", kMax), Repeat("a", kMax), "at the limit: whole"},
      {Repeat("a", kMax + 1), Repeat("a", kMax - 1) + kEllipsis, "one past it: cut"},
      {Repeat("\xC3\xA9", kMax), Repeat("\xC3\xA9", kMax), "two-byte characters at the limit"},
      {Repeat("\xC3\xA9", kMax + 1), Repeat("\xC3\xA9", kMax - 1) + kEllipsis,
       "two-byte characters one past it: never half of one"},
      {Repeat("\xF0\x9F\x98\x80", kMax + 1), Repeat("\xF0\x9F\x98\x80", kMax - 1) + kEllipsis,
       "four-byte characters"},
      {Repeat("\x80", kMax + 1), Repeat("\x80", kMax - 1) + kEllipsis,
       "stray continuation bytes count one each, as the widget shows them"},
      {Repeat("a", kMax - 2) + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       Repeat("a", kMax - 2) + "\xE2\x82\xAC" + kEllipsis, "the cut falls after a whole euro sign"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ShownCaption(c.caption), c.shown);
  }
}

// A caption of any length is kept whole: only what is shown is cut.
TEST(ShownCaptionTest, TheCaptionStaysWhole) {
  const std::string caption = "Visita http://h/" + std::string(1024 * 1024, 'p');
  TLabel label("design");
  label.SetCaption(caption);
  EXPECT_EQ(label.Caption(), caption);
  EXPECT_EQ(ShownCaption(caption), caption.substr(0, kMaxShownCaptionCharacters - 1) + kEllipsis);
}

}  // namespace
}  // namespace zentrova::gui
