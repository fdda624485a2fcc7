// The text conversion on any Content-Type and body: the document text never holds a byte
// above 127 unless the character set is us-ascii (then it is the body itself), and bytes
// 0 to 127 of the body survive in place for single-byte character sets, for none, and in
// order for UTF-8.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/http/text_conversion.h"

namespace {

// The character set's name as the converter looks it up: control bytes and blanks around
// it do not count, nor does letter case.
std::string Normalised(std::string name) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool KnownToIconv(const std::string& charset) {
  iconv_t handle = iconv_open("UTF-32LE", charset.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(handle);
  return true;
}

// Character sets that glibc decodes one byte to one character (windows-1255 and -1258
// compose combining marks with the letter before them, so they are left out).
bool SingleByte(const std::string& name) {
  return name.rfind("iso-8859-", 0) == 0 || name.rfind("iso8859-", 0) == 0 ||
         name == "windows-1250" || name == "windows-1251" || name == "windows-1252" ||
         name == "latin1" || name == "l1" || name == "koi8-r";
}

std::string Without(const std::string& text, bool drop_high) {
  std::string out;
  for (char c : text) {
    if (c == '?' || (drop_high && static_cast<unsigned char>(c) > 127)) continue;
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zentrova::fuzz::FuzzInput in(data, size);
  const std::string content_type = in.Until('\n');
  const std::string body = in.Rest();

  const std::string charset = Normalised(zentrova::http::DeclaredCharset(content_type, body));
  const std::string text = zentrova::http::DocumentText(body, content_type);

  if (charset == "us-ascii" || charset == "ascii") {
    ZENTROVA_FUZZ_CHECK(text == body, text, body);
    return 0;
  }
  ZENTROVA_FUZZ_CHECK(std::none_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) > 127; }),
                      text, charset);
  const bool byte_per_character = charset.empty() || SingleByte(charset) || !KnownToIconv(charset);
  if (byte_per_character) {
    ZENTROVA_FUZZ_CHECK(text.size() == body.size(), text, body);
    for (std::size_t i = 0; i < body.size(); ++i) {
      const auto b = static_cast<unsigned char>(body[i]);
      ZENTROVA_FUZZ_CHECK(text[i] == (b < 128 ? body[i] : '?'), text, body);
    }
  } else if (charset == "utf-8" || charset == "utf8") {
    ZENTROVA_FUZZ_CHECK(Without(text, false) == Without(body, true), text, body);
  }
  return 0;
}
