/*
 * Takes a value out of text by plain search for the first opening and first closing tag.
 */
#include "mainhttcptest/tagged_text.h"

namespace zentrova {

std::string GetValueFromTag(std::string_view TagName, std::string_view AText) {
  const std::string tag_open = "<" + std::string(TagName) + ">";
  const std::string tag_close = "</" + std::string(TagName) + ">";
  const std::size_t pos_open = AText.find(tag_open);
  if (pos_open == std::string_view::npos) return {};  // also when only the closing tag exists
  const std::size_t pos_close = AText.find(tag_close);
  const std::size_t value_start = pos_open + tag_open.size();
  // A closing tag ahead of the value gives an empty result; without this test the unsigned
  // subtraction below would wrap.
  if (pos_close == std::string_view::npos || pos_close < value_start) return {};
  return std::string(AText.substr(value_start, pos_close - value_start));
}

}  // namespace zentrova
