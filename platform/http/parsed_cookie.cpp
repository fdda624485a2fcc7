/*
 * Turns one Set-Cookie value into a ParsedCookie: first the name and value, then each attribute in
 * turn, a later one overriding an earlier. Dates are cut into tokens, each going to the first of
 * time, day, month and year that is still missing and accepts it; the result is range-checked and
 * counted in seconds since 1970. A malformed date or age loses only its own attribute, while a
 * pair without "=" or with an empty name gives no cookie.
 */
#include "platform/http/parsed_cookie.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace zentrova::http {

using text::IsAsciiDigit;
using text::Lower;
using text::TrimBlanks;

namespace {

// The colon (0x3A) and the digits lie outside these ranges, so "08:49:37" stays one token; the
// hyphen lies inside, so "06-Nov-94" splits into three.
bool IsDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads at most `max_digits` digits at `pos` into `value`; false when there are fewer than
// `min_digits`.
bool ReadDigits(std::string_view token, std::size_t& pos, std::size_t min_digits,
                std::size_t max_digits, int& value) {
  std::size_t count = 0;
  value = 0;
  // Stopping at max_digits keeps the value small and leaves any further digit at pos for the
  // caller to notice.
  while (pos < token.size() && IsAsciiDigit(token[pos]) && count < max_digits) {
    value = value * 10 + (token[pos] - '0');
    ++pos;
    ++count;
  }
  return count >= min_digits;
}

// "1*N DIGIT ( non-digit *OCTET )": the digits must not run on.
bool ReadNumberToken(std::string_view token, std::size_t min_digits, std::size_t max_digits,
                     int& value) {
  std::size_t pos = 0;
  if (!ReadDigits(token, pos, min_digits, max_digits, value)) return false;
  // Asked for one or two digits, "1994" stops after 19 and fails on the next 9, so a four-digit
  // year is not taken for the day.
  return pos == token.size() || !IsAsciiDigit(token[pos]);
}

// Takes one or two digits for each part and checks no ranges: "25:00:00" passes here and is
// refused in ParseCookieDate.
bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
  std::size_t pos = 0;
  if (!ReadDigits(token, pos, 1, 2, hour)) return false;
  if (pos >= token.size() || token[pos] != ':') return false;
  ++pos;
  if (!ReadDigits(token, pos, 1, 2, minute)) return false;
  if (pos >= token.size() || token[pos] != ':') return false;
  ++pos;
  if (!ReadDigits(token, pos, 1, 2, second)) return false;
  return pos == token.size() || !IsAsciiDigit(token[pos]);
}

bool ReadMonth(std::string_view token, int& month) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return false;
  const std::string prefix = Lower(token.substr(0, 3));
  for (int i = 0; i < 12; ++i) {
    if (prefix == kMonths[i]) {
      month = i + 1;
      return true;
    }
  }
  return false;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
CookieTime DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969: era
  // 4, year 369 of it, day 306, and 584388 + 135080 - 719468 gives 0.
  year -= month <= 2;
  const CookieTime era = (year >= 0 ? year : year - 399) / 400;
  const CookieTime year_of_era = year - era * 400;
  const CookieTime day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const CookieTime day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Max-Age's value: an optional "-" and digits, nothing else. Counts past kLatestCookieTime
// stay there; anything else gives nothing.
std::optional<CookieTime> ParseMaxAge(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || !std::ranges::all_of(digits, IsAsciiDigit)) return std::nullopt;
  CookieTime seconds = 0;
  // Multiplying first would overflow.
  for (char c : digits) {
    // Up to this bound, ten times the count plus a digit of 9 still fits within kLatestCookieTime.
    seconds = seconds > (kLatestCookieTime - 9) / 10 ? kLatestCookieTime : seconds * 10 + (c - '0');
  }
  return negative ? -seconds : seconds;
}

void ApplyAttribute(std::string_view attribute, ParsedCookie& cookie) {
  const auto equals = attribute.find('=');
  // Without "=" the whole attribute is the name, which is how a bare "Secure" matches.
  const std::string name = Lower(TrimBlanks(attribute.substr(0, equals)));
  const std::string_view value = equals == std::string_view::npos
                                     ? std::string_view()
                                     : TrimBlanks(attribute.substr(equals + 1));
  if (name == "expires") {
    if (auto date = ParseCookieDate(value)) cookie.expires = date;
  } else if (name == "max-age") {
    if (auto seconds = ParseMaxAge(value)) cookie.max_age = seconds;
  } else if (name == "domain") {
    if (value.empty()) return;
    cookie.domain = Lower(value.front() == '.' ? value.substr(1) : value);
  } else if (name == "path") {
    if (value.empty() || value.front() != '/') {
      // Unlike an empty Domain, which leaves an earlier one standing, an unusable Path also clears
      // the one before it.
      cookie.path.reset();
    } else {
      cookie.path = std::string(value);
    }
  } else if (name == "secure") {
    cookie.secure = true;
  }
}

}  // namespace

std::optional<CookieTime> ParseCookieDate(std::string_view text) {
  bool found_time = false, found_day = false, found_month = false, found_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsDelimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsDelimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::string_view token = text.substr(start, pos - start);
    if (token.empty()) continue;
    // A failed try can leave a partial number in its output; the found flags keep that from being
    // used.
    if (!found_time && ReadTime(token, hour, minute, second)) {
      found_time = true;
    } else if (!found_day && ReadNumberToken(token, 1, 2, day)) {
      found_day = true;
    } else if (!found_month && ReadMonth(token, month)) {
      found_month = true;
    } else if (!found_year && ReadNumberToken(token, 2, 4, year)) {
      found_year = true;
    }
  }
  // 94 becomes 1994 and 37 becomes 2037; a three-digit year such as 100 stays as it is and fails
  // the 1601 test below.
  if (found_year && year >= 70 && year <= 99) year += 1900;
  if (found_year && year >= 0 && year <= 69) year += 2000;
  if (!found_time || !found_day || !found_month || !found_year) return std::nullopt;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  // The month is 1 to 12 here because ReadMonth set it, as the table lookup needs. This refuses 31
  // April and 29 February 2023.
  if (day > DaysInMonth(year, month)) return std::nullopt;
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<ParsedCookie> ParseCookie(std::string_view set_cookie) {
  // Name and value come before the first ";", the attributes after it.
  const auto semicolon = set_cookie.find(';');
  const std::string_view pair = set_cookie.substr(0, semicolon);
  // The first "=" splits the pair, so "a=b=c" has the value "b=c"; an empty value is allowed.
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  ParsedCookie cookie;
  cookie.name = std::string(TrimBlanks(pair.substr(0, equals)));
  cookie.value = std::string(TrimBlanks(pair.substr(equals + 1)));
  if (cookie.name.empty()) return std::nullopt;
  const std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : set_cookie.substr(semicolon + 1);
  for (const std::string_view attribute : text::SplitView(attributes, ';')) {
    ApplyAttribute(attribute, cookie);
  }
  return cookie;
}

}  // namespace zentrova::http
