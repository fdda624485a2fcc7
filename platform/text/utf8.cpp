/*
 * The lead byte fixes the sequence's length, its first payload bits and the range allowed for the
 * second byte; each continuation byte then adds six bits.
 */
#include "platform/text/utf8.h"

namespace zentrova::text {

std::optional<Utf8Char> DecodeUtf8(std::string_view text) {
  const auto byte = [&text](std::size_t i) {
    // A position past the end reads as 0, which is no continuation byte, so a cut-off sequence
    // fails the range tests below.
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  if (text.empty()) return std::nullopt;
  const unsigned lead = byte(0);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  unsigned low = 0x80;  // the range of the second byte, narrower for some lead bytes
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return std::nullopt;
  }
  if (byte(1) < low || byte(1) > high) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return std::nullopt;
    // For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return Utf8Char{code, length};
}

}  // namespace zentrova::text
