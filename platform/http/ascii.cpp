/*
 * Folds, compares, searches and trims protocol text one byte at a time. Lower, EqualsNoCase and
 * the searches all fold case through AsciiLower, so they agree on which letters are the same. Both
 * trims return views into the caller's bytes and are valid only as long as those are.
 */
#include "platform/http/ascii.h"

#include <algorithm>

namespace zentrova::http {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  // The test of i comes first so that text.size() - i cannot wrap when `from` lies past the end.
  // For 5 bytes of text and a word of 3, the last i tried is 2.
  for (std::size_t i = from; i <= text.size() && word.size() <= text.size() - i; ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  return FindNoCase(text, word) != std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace zentrova::http
