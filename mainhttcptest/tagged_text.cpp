#include "mainhttcptest/tagged_text.h"

namespace zentrova {

// Both arguments are taken by value as the interface promises; the body needs no copy.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::string GetValueFromTag(std::string TagName, std::string AText) {
  const std::string tag_open = "<" + TagName + ">";
  const std::string tag_close = "</" + TagName + ">";
  const std::size_t pos_open = AText.find(tag_open);
  if (pos_open == std::string::npos) return {};  // also when only the closing tag exists
  const std::size_t pos_close = AText.find(tag_close);
  const std::size_t value_start = pos_open + tag_open.size();
  if (pos_close == std::string::npos || pos_close < value_start) return {};
  return AText.substr(value_start, pos_close - value_start);
}

}  // namespace zentrova
