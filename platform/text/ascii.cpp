/*
 * Comparisons fold both sides through AsciiLower one byte at a time, and the prefix and substring
 * searches rest on EqualsNoCase, so they agree on letter case. The trims share TrimWhere and
 * differ only in the bytes they count as blank. They return views into the caller's text, which
 * must outlive the result; Lower makes a copy.
 */
#include "platform/text/ascii.h"

#include <algorithm>

namespace zentrova::text {
namespace {

// `text` without the bytes at both ends for which `blank` holds.
template <class IsBlank>
std::string_view TrimWhere(std::string_view text, IsBlank blank) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Tab to carriage return are the contiguous codes 9 to 13.
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool AllAsciiDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, IsAsciiDigit);
}

int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  // The first test keeps text.size() - i from wrapping round when `from` lies past the end; the
  // second stops where `word` no longer fits: a 3-byte word in "abcd" is tried at 0 and 1.
  for (std::size_t i = from; i <= text.size() && word.size() <= text.size() - i; ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  return FindNoCase(text, word) != std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  // Where char is signed, 0xC3 without the cast would be negative, compare below ' ' and be
  // trimmed.
  return TrimWhere(text, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimWhere(text, [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view TrimBlanksAndLineBreaks(std::string_view text) {
  return TrimWhere(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace zentrova::text
