// UTF-8 read one character at a time, strictly: what the error box escapes and what the
// opener would pass over are decided on characters, never on bytes that only look like them.
#ifndef ZENTROVA_PLATFORM_TEXT_UTF8_H_
#define ZENTROVA_PLATFORM_TEXT_UTF8_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace zentrova::text {

struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;  // in bytes, 1 to 4
};

// The well-formed UTF-8 character that starts `text` (an ASCII byte is one); nothing when
// there is none: empty text, a stray continuation byte, an overlong form, a surrogate, a
// code past U+10FFFF, a cut-off sequence.
std::optional<Utf8Char> DecodeUtf8(std::string_view text);

}  // namespace zentrova::text

#endif  // ZENTROVA_PLATFORM_TEXT_UTF8_H_
