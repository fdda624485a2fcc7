/*
 * Pins how cookie text is read, in two tables: one feeds date strings to ParseCookieDate, the
 * other feeds whole header values to ParseCookie. Dates are compared directly as optional numbers.
 * Parsed cookies first go through Describe, which flattens them to one line, so a row can state
 * the complete result as text. The rows share no state and may be added or reordered freely.
 */
#include "platform/http/parsed_cookie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova::http {
namespace {

TEST(ParsedCookieTest, ParsesCookieDates) {
  const struct {
    const char* text;
    // Seconds since 1 January 1970 UTC; nullopt means the date is refused.
    std::optional<CookieTime> expected;
    const char* why;
  } kCases[] = {
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894, "usual form"},
      {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894, "two-digit year below 70"},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0, "epoch"},
      {"Fri, 01 Jan 99 00:00:00 GMT", 915148800, "two-digit year from 70"},
      {"1 jAn 2000 0:0:0", 946684800, "one-digit fields, any case"},
      {"2000 Jan 1 00:00:00", 946684800, "four digits cannot be a day"},
      {"Jan 1 00:00:00 2000", 946684800, "tokens in another order"},
      {"01 Jan 1600 00:00:00", std::nullopt, "year before 1601"},
      {"31 Feb 2020 00:00:00", std::nullopt, "no such day"},
      {"29 Feb 2020 00:00:00", 1582934400, "leap day"},
      {"01 Jan 2020 24:00:00", std::nullopt, "hour past 23"},
      {"01 Jan 2020 00:60:00", std::nullopt, "minute past 59"},
      {"01 Jan 2020", std::nullopt, "no time"},
      {"00 Jan 2020 00:00:00", std::nullopt, "day 0"},
      {"01 Foo 2020 00:00:00", std::nullopt, "no month"},
      {"", std::nullopt, "empty"},
      {"01 Jan 20200 00:00:00", std::nullopt, "five-digit year"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Both sides are optionals, so a refused date never equals the epoch row's 0. Two-digit years
    // pivot at 70: 21 becomes 2021 and gives 1623233894, while 99 becomes 1999 and gives
    // 915148800.
    EXPECT_EQ(ParseCookieDate(c.text), c.expected);
  }
}

// A parsed cookie written out in one line, for comparing with a table.
std::string Describe(const std::optional<ParsedCookie>& cookie) {
  // No cookie at all becomes a word without brackets, which no parsed cookie can produce, as those
  // start with "[".
  if (!cookie) return "none";
  // The brackets make blanks at either end visible, so a missed trim fails the comparison.
  std::string text = "[" + cookie->name + "]=[" + cookie->value + "]";
  // Optional attributes are written only when set, in this fixed order whatever their order in the
  // header.
  if (cookie->expires) text += " expires=" + std::to_string(*cookie->expires);
  if (cookie->max_age) text += " max-age=" + std::to_string(*cookie->max_age);
  // Bracketed because a domain can be set and yet empty: "Domain=." gives "domain=[]", while a
  // cookie without the attribute shows nothing here.
  if (cookie->domain) text += " domain=[" + *cookie->domain + "]";
  if (cookie->path) text += " path=" + *cookie->path;
  if (cookie->secure) text += " secure";
  return text;
}

TEST(ParsedCookieTest, TakesTheValueApart) {
  const struct {
    const char* set_cookie;
    // What Describe must return. The capped Max-Age in the table, 2305843009213693951, is 2^61 -
    // 1.
    std::string expected;
    const char* why;
  } kCases[] = {
      {"a=1", "[a]=[1]", "bare pair"},
      {" \ta b = 1 2 \t; ", "[a b]=[1 2]", "blanks and tabs trimmed, inner ones kept"},
      {"a=\r1\r", "[a]=[\r1\r]", "only blanks and tabs are trimmed"},
      {"a=", "[a]=[]", "empty value"},
      {"a=b=c", "[a]=[b=c]", "the first = splits"},
      {"a", "none", "no ="},
      {"a;b=1", "none", "no = before the first ;"},
      {" =1", "none", "empty name"},
      {"", "none", "empty"},
      {"a=1; Expires=Thu, 01 Jan 1970 00:00:10 GMT", "[a]=[1] expires=10", "Expires"},
      {"a=1; expires=Thu, 01 Jan 1970 00:00:10 GMT; EXPIRES=nonsense", "[a]=[1] expires=10",
       "an invalid Expires leaves the earlier one"},
      {"a=1; Max-Age=60", "[a]=[1] max-age=60", "Max-Age"},
      {"a=1; Max-Age=-5", "[a]=[1] max-age=-5", "negative Max-Age"},
      {"a=1; Max-Age=0", "[a]=[1] max-age=0", "zero Max-Age"},
      {"a=1; Max-Age=60; Max-Age=1x; Max-Age=-; Max-Age=+1; Max-Age=", "[a]=[1] max-age=60",
       "malformed Max-Age values leave the earlier one"},
      {"a=1; Max-Age=99999999999999999999999999", "[a]=[1] max-age=2305843009213693951",
       "a huge Max-Age stops at the latest time"},
      {"a=1; Max-Age = 7 ", "[a]=[1] max-age=7", "blanks around the attribute"},
      {"a=1; Domain=.Example.ORG", "[a]=[1] domain=[example.org]", "one leading dot, lower case"},
      {"a=1; Domain=..x", "[a]=[1] domain=[.x]", "only one dot goes"},
      {"a=1; Domain=x.org; Domain=", "[a]=[1] domain=[x.org]", "an empty Domain is passed over"},
      {"a=1; Domain=.", "[a]=[1] domain=[]", "a lone dot leaves an empty domain"},
      {"a=1; Path=/p", "[a]=[1] path=/p", "Path"},
      {"a=1; Path=/p; Path=x", "[a]=[1]", "a later Path without / means the default path"},
      {"a=1; Secure", "[a]=[1] secure", "Secure"},
      {"a=1; sEcUrE=whatever; HttpOnly; Foo=bar;;", "[a]=[1] secure",
       "names in any case, unknown attributes passed over"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The whole line is compared, so an attribute that should have been dropped fails a row just
    // as a missing one does.
    EXPECT_EQ(Describe(ParseCookie(c.set_cookie)), c.expected);
  }
}

}  // namespace
}  // namespace zentrova::http
