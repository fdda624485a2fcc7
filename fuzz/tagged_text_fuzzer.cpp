// GetValueFromTag against any tag name and text: the value is always a piece of the text,
// and it is the piece a slow position-by-position reading of the two tags gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "mainhttcptest/tagged_text.h"

namespace {

// Position of the first occurrence of `needle` in `text`, byte by byte; npos when none.
std::size_t SlowFind(const std::string& text, const std::string& needle) {
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && text[at + k] == needle[k]) ++k;
    if (k == needle.size()) return at;
  }
  return std::string::npos;
}

std::string SlowValue(const std::string& name, const std::string& text) {
  const std::string open = "<" + name + ">";
  const std::size_t at_open = SlowFind(text, open);
  const std::size_t at_close = SlowFind(text, "</" + name + ">");
  if (at_open == std::string::npos || at_close == std::string::npos) return {};
  const std::size_t start = at_open + open.size();
  if (at_close < start) return {};
  return text.substr(start, at_close - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zentrova::fuzz::FuzzInput in(data, size);
  // The tag name is short and comes first; everything behind it is the text.
  std::string name;
  for (std::size_t n = in.Byte() % 16; n > 0 && !in.empty(); --n)
    name += static_cast<char>(in.Byte());
  const std::string text = in.Rest();
  if (text.size() > 4096) return 0;  // the reference is quadratic

  const std::string value = zentrova::GetValueFromTag(name, text);
  ZENTROVA_FUZZ_CHECK(value.empty() || text.find(value) != std::string::npos, value, text);
  ZENTROVA_FUZZ_CHECK(value == SlowValue(name, text), value, SlowValue(name, text));
  if (!value.empty()) {
    // A value stands right behind the first opening tag.
    const std::string open = "<" + name + ">";
    ZENTROVA_FUZZ_CHECK(text.compare(text.find(open) + open.size(), value.size(), value) == 0,
                        value, text);
  }
  return 0;
}
