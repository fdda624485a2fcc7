// Letter case, digits and white space of text made for machines, in ASCII only: header
// names and values, media types, character-set names, cookie attributes, URL schemes, a
// configured key, the dates of a signature. Bytes from 0x80 up are never letters, digits or
// blanks here, whatever the process's locale says.
#ifndef ZENTROVA_PLATFORM_TEXT_ASCII_H_
#define ZENTROVA_PLATFORM_TEXT_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::text {

// 'A' to 'Z' become 'a' to 'z'; every other byte stays.
char AsciiLower(char c);
std::string Lower(std::string_view text);

// Space, tab, line feed, vertical tab, form feed and carriage return: white space as the
// "C" locale counts it, in any locale (std::isspace follows the process's locale, which Qt
// sets from the environment).
bool IsAsciiSpace(char c);

// '0' to '9'.
bool IsAsciiDigit(char c);
// One or more of '0' to '9', and nothing else.
bool AllAsciiDigits(std::string_view text);
// The value of a hexadecimal digit ('0' to '9', 'a' to 'f', 'A' to 'F'); -1 for any other byte.
int HexDigitValue(char c);

// Equal when letter case is ignored.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, letter case ignored.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Where `word` first occurs in `text` at or after `from`, letter case ignored; npos when
// nowhere (an empty word is found at `from` when `from` is within the text).
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from = 0);
bool ContainsNoCase(std::string_view text, std::string_view word);

// Without the control bytes and blanks (0x00 to 0x20) at both ends.
std::string_view Trim(std::string_view text);
// Without the spaces and horizontal tabs at both ends, and nothing else: the only white
// space around cookie names, values and attributes.
std::string_view TrimBlanks(std::string_view text);
// Without the spaces, horizontal tabs, carriage returns and line feeds at both ends, and
// nothing else: what a line typed into a file or a form may carry around its value.
std::string_view TrimBlanksAndLineBreaks(std::string_view text);

}  // namespace zentrova::text

#endif  // ZENTROVA_PLATFORM_TEXT_ASCII_H_
