// Letter case and white space of protocol text, in ASCII only: header names and values,
// media types, character-set names, cookie attributes, URL schemes. Bytes from 0x80 up are
// never letters or blanks here, whatever the process's locale says.
#ifndef ZENTROVA_PLATFORM_HTTP_ASCII_H_
#define ZENTROVA_PLATFORM_HTTP_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::http {

// 'A' to 'Z' become 'a' to 'z'; every other byte stays.
char AsciiLower(char c);
std::string Lower(std::string_view text);

// Space, tab, line feed, vertical tab, form feed and carriage return: white space as the
// "C" locale counts it, in any locale (std::isspace follows the process's locale, which Qt
// sets from the environment).
bool IsAsciiSpace(char c);

// Equal when letter case is ignored.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Where `word` first occurs in `text` at or after `from`, letter case ignored; npos when
// nowhere (an empty word is found at `from` when `from` is within the text).
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from = 0);
bool ContainsNoCase(std::string_view text, std::string_view word);

// Without the control bytes and blanks (0x00 to 0x20) at both ends.
std::string_view Trim(std::string_view text);
// Without the spaces and horizontal tabs at both ends, and nothing else: the only white
// space around cookie names, values and attributes.
std::string_view TrimBlanks(std::string_view text);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_ASCII_H_
