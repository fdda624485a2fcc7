/*
 * Checks that text is split lazily into views, one more than there are separators, with empty
 * pieces and blanks kept. The same pieces are reached through a range-based for over the view and
 * by stepping the iterator by hand.
 */
#include "platform/text/split.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::text {
namespace {

static_assert(std::ranges::input_range<SplitView>);

TEST(SplitTest, OneMorePieceThanSeparators) {
  const struct {
    // A view carries its own length, so a case can hold a NUL byte, where a plain literal would be
    // cut.
    std::string_view text;
    std::vector<std::string_view> pieces;
    const char* why;
  } kCases[] = {
      {"a;b;c", {"a", "b", "c"}, "plain"},
      {"abc", {"abc"}, "no separator: the whole text"},
      {"", {""}, "empty text: one empty piece"},
      {";", {"", ""}, "a lone separator: two empty pieces"},
      {"a;;b", {"a", "", "b"}, "an empty piece between two separators"},
      {";a", {"", "a"}, "a separator in front"},
      {"a;", {"a", ""}, "a separator at the end"},
      {" a ; b=c ", {" a ", " b=c "}, "blanks are kept"},
      {std::string_view("a\0;b", 4), {std::string_view("a\0", 2), "b"}, "a NUL byte is a byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string_view> pieces;
    for (const std::string_view piece : SplitView(c.text, ';')) pieces.push_back(piece);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(SplitTest, PiecesAreViewsIntoTheText) {
  const std::string text = "x:yy:";
  std::vector<const char*> starts;
  for (const std::string_view piece : SplitView(text, ':')) starts.push_back(piece.data());
  // The pieces start at offsets 0, 2 and 5: the empty last one still points at the text's end, not
  // at null.
  EXPECT_EQ(starts, (std::vector<const char*>{&text[0], &text[2], text.data() + text.size()}));
}

TEST(SplitTest, IteratorWalksAndEnds) {
  SplitIterator it("a,b", ',');
  EXPECT_EQ(*it++, "a");
  // Standing on the last piece is not the end yet; only the step past it is, or a loop would lose
  // "b".
  EXPECT_FALSE(it == std::default_sentinel);
  EXPECT_EQ(*it, "b");
  ++it;
  EXPECT_TRUE(it == std::default_sentinel);
}

}  // namespace
}  // namespace zentrova::text
