#include "platform/http/cookie_jar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/http/ascii.h"

namespace zentrova::http {
namespace {

// Far enough to mean "never", near enough that adding seconds cannot overflow.
constexpr CookieTime kLatestTime = std::numeric_limits<CookieTime>::max() / 4;
constexpr CookieTime kEarliestTime = std::numeric_limits<CookieTime>::min() / 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to `max_digits` digits at `pos`; false when there are none.
bool ReadDigits(std::string_view token, std::size_t& pos, std::size_t min_digits,
                std::size_t max_digits, int& value) {
  std::size_t count = 0;
  value = 0;
  while (pos < token.size() && IsDigit(token[pos]) && count < max_digits) {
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
  return pos == token.size() || !IsDigit(token[pos]);
}

bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
  std::size_t pos = 0;
  if (!ReadDigits(token, pos, 1, 2, hour)) return false;
  if (pos >= token.size() || token[pos] != ':') return false;
  ++pos;
  if (!ReadDigits(token, pos, 1, 2, minute)) return false;
  if (pos >= token.size() || token[pos] != ':') return false;
  ++pos;
  if (!ReadDigits(token, pos, 1, 2, second)) return false;
  return pos == token.size() || !IsDigit(token[pos]);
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

bool IsIpAddress(std::string_view host) {
  const std::string text(host);
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// RFC 6265 section 5.1.3.
bool DomainMatch(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

// RFC 6265 section 5.1.4.
bool PathMatch(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

std::string DefaultPath(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  const auto last_slash = request_path.rfind('/');
  if (last_slash == 0) return "/";
  return std::string(request_path.substr(0, last_slash));
}

// Without a list of public suffixes, a Domain attribute that is a single label (a top-level
// domain such as "org") is the one kind of public suffix the jar can recognise, and it
// refuses it unless it is the request host itself.
bool IsBareTopLevelDomain(std::string_view domain) {
  return domain.find('.') == std::string_view::npos;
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
  if (found_year && year >= 70 && year <= 99) year += 1900;
  if (found_year && year >= 0 && year <= 69) year += 2000;
  if (!found_time || !found_day || !found_month || !found_year) return std::nullopt;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  if (day > DaysInMonth(year, month)) return std::nullopt;
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

CookieJar::CookieJar(Clock clock) : clock_(std::move(clock)) {}

CookieTime CookieJar::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void CookieJar::SetCookie(std::string_view set_cookie, std::string_view host,
                          std::string_view request_path) {
  const CookieTime now = Now();
  // Name and value come before the first ";", the attributes after it.
  const auto semicolon = set_cookie.find(';');
  const std::string_view pair = set_cookie.substr(0, semicolon);
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(pair.substr(0, equals));
  const std::string_view value = TrimBlanks(pair.substr(equals + 1));
  if (name.empty()) return;

  std::optional<CookieTime> max_age_expiry;
  std::optional<CookieTime> expires;
  std::optional<std::string> domain_attribute;
  std::optional<std::string> path_attribute;
  bool secure = false;
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : set_cookie.substr(semicolon);
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ";"
    const auto next = attributes.find(';');
    const std::string_view av = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next);
    const auto av_equals = av.find('=');
    const std::string attribute_name = Lower(TrimBlanks(av.substr(0, av_equals)));
    const std::string_view attribute_value = av_equals == std::string_view::npos
                                                 ? std::string_view()
                                                 : TrimBlanks(av.substr(av_equals + 1));
    if (attribute_name == "expires") {
      if (auto date = ParseCookieDate(attribute_value)) expires = date;
    } else if (attribute_name == "max-age") {
      if (attribute_value.empty() ||
          !(IsDigit(attribute_value.front()) || attribute_value.front() == '-')) {
        continue;
      }
      if (!std::all_of(attribute_value.begin() + 1, attribute_value.end(), IsDigit)) continue;
      const bool negative = attribute_value.front() == '-';
      if (negative && attribute_value.size() == 1) continue;
      CookieTime seconds = 0;
      // Past kLatestTime the count stays there; multiplying first would overflow.
      for (char c : attribute_value.substr(negative ? 1 : 0)) {
        seconds = seconds > (kLatestTime - 9) / 10 ? kLatestTime : seconds * 10 + (c - '0');
      }
      max_age_expiry =
          negative || seconds == 0 ? kEarliestTime : std::min(now + seconds, kLatestTime);
    } else if (attribute_name == "domain") {
      if (attribute_value.empty()) continue;
      std::string_view domain = attribute_value;
      if (domain.front() == '.') domain.remove_prefix(1);
      domain_attribute = Lower(domain);
    } else if (attribute_name == "path") {
      path_attribute = attribute_value.empty() || attribute_value.front() != '/'
                           ? DefaultPath(request_path)
                           : std::string(attribute_value);
    } else if (attribute_name == "secure") {
      secure = true;
    }
  }

  const std::string request_host = Lower(host);
  Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.expiry = max_age_expiry ? *max_age_expiry : expires ? *expires : kLatestTime;
  cookie.creation = now;
  cookie.creation_order = next_order_++;
  cookie.secure = secure;
  cookie.path = path_attribute ? *path_attribute : DefaultPath(request_path);
  std::string domain = domain_attribute ? *domain_attribute : std::string();
  if (!domain.empty() && IsBareTopLevelDomain(domain)) {
    if (domain != request_host) return;
    domain.clear();
  }
  if (!domain.empty()) {
    if (!DomainMatch(request_host, domain)) return;
    cookie.host_only = false;
    cookie.domain = domain;
  } else {
    cookie.host_only = true;
    cookie.domain = request_host;
  }

  std::string key = Key(cookie);
  const auto old = index_.find(key);
  if (old != index_.end()) {
    const Cookie& replaced = cookies_[old->second];
    cookie.creation = replaced.creation;
    cookie.creation_order = replaced.creation_order;
  }
  if (cookie.expiry <= now) {
    // A cookie that arrives already expired only removes the one it replaces.
    if (old != index_.end()) RemoveAt(old->second);
  } else {
    earliest_expiry_ = std::min(earliest_expiry_, cookie.expiry);
    if (old != index_.end()) {
      cookies_[old->second] = std::move(cookie);
    } else {
      index_.emplace(std::move(key), cookies_.size());
      cookies_.push_back(std::move(cookie));
    }
  }
  if (earliest_expiry_ <= now) {
    std::erase_if(cookies_, [now](const Cookie& c) { return c.expiry <= now; });
    index_.clear();
    earliest_expiry_ = std::numeric_limits<CookieTime>::max();
    for (std::size_t i = 0; i < cookies_.size(); ++i) {
      index_.emplace(Key(cookies_[i]), i);
      earliest_expiry_ = std::min(earliest_expiry_, cookies_[i].expiry);
    }
  }
}

std::string CookieJar::Key(const Cookie& cookie) {
  // Lengths in front keep "a" + "bc" apart from "ab" + "c".
  return std::to_string(cookie.name.size()) + ':' + cookie.name +
         std::to_string(cookie.domain.size()) + ':' + cookie.domain + cookie.path;
}

void CookieJar::RemoveAt(std::size_t at) {
  index_.erase(Key(cookies_[at]));
  if (at + 1 != cookies_.size()) {
    cookies_[at] = std::move(cookies_.back());
    index_[Key(cookies_[at])] = at;
  }
  cookies_.pop_back();
}

std::string CookieJar::CookieHeader(std::string_view host, std::string_view request_path) const {
  const CookieTime now = Now();
  const std::string request_host = Lower(host);
  std::vector<const Cookie*> matching;
  for (const Cookie& cookie : cookies_) {
    const bool domain_ok =
        cookie.host_only ? request_host == cookie.domain : DomainMatch(request_host, cookie.domain);
    // Requests here are plain http, so a Secure cookie never goes out.
    if (domain_ok && PathMatch(request_path, cookie.path) && !cookie.secure &&
        cookie.expiry > now) {
      matching.push_back(&cookie);
    }
  }
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation_order < b->creation_order;
  });
  std::string header;
  for (const Cookie* cookie : matching) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace zentrova::http
