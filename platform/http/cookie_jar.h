// The client's cookie store (RFC 6265): cookies are taken from Set-Cookie header values
// received for a request URL and given back as a Cookie line for the URLs they match.
#ifndef ZENTROVA_PLATFORM_HTTP_COOKIE_JAR_H_
#define ZENTROVA_PLATFORM_HTTP_COOKIE_JAR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/http/check_budget.h"
#include "platform/http/parsed_cookie.h"

namespace zentrova::http {

// Cookies the store keeps at most. Each costs some 350 bytes with its bookkeeping, and every
// answer of a check may set as many as it has header lines (response_reader.h): without a
// bound, three answers could make the store alone outgrow the program's 256 MiB. At this
// size the store stays under about 90 MiB, while a server may still set far more than
// the 3,000 cookies a client must keep (RFC 6265, 6.1) and more than the 200,000 of one
// answer that the program must still take back. A new cookie that finds the store full is
// dropped, as the RFC allows; one that replaces a stored cookie is always taken.
inline constexpr std::size_t kMaxCookies = 250000;
// Bytes the store keeps at most, counting each cookie's name, value, domain and path: the
// count alone lets a server fill the store with large values (a thousand cookies of 16 KB,
// each under the line limit, are 16 MB, and go out again on every request's Cookie line).
// 8 MiB is two thousand cookies of the 4,096 bytes a browser keeps of one, far more than an
// update server sets. A cookie that would take the store past it is dropped, new or
// replacing: the stored one then stays as it was. Browsers drop cookies over their limits
// the same way, silently (RFC 6265, 6.1), and the check goes on without them.
inline constexpr std::size_t kMaxCookieBytes = 8 * 1024 * 1024;
// What a stored cookie costs beside its bytes: its record, its place in the index and its
// key, and the allocator's overhead on each. Charged to the check's budget with its bytes.
inline constexpr std::size_t kCookieBookkeepingBytes = 320;

class CookieJar {
 public:
  using Clock = std::function<CookieTime()>;

  // `clock` gives the current time; the system clock by default. With a `budget`, each
  // stored cookie is charged to it (its bytes and kCookieBookkeepingBytes) until it leaves the
  // store, and a cookie that does not fit is dropped like one past the store's own limits.
  explicit CookieJar(Clock clock = {}, CheckBudget* budget = nullptr);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Stores the cookie of one Set-Cookie header value received for a request to `host`
  // with the path `request_path` (the request target without its query). Values that do
  // not make a cookie, or that the host may not set, are ignored, and so is a new cookie
  // when kMaxCookies are stored, and any cookie that would take the store past
  // kMaxCookieBytes or the budget.
  void SetCookie(std::string_view set_cookie, std::string_view host, std::string_view request_path);

  // The Cookie line's value for a request: name=value pairs joined by "; ", longer paths
  // first, then earlier creation. Cookies marked Secure only when `secure_request` (https).
  // Empty when no cookie matches.
  std::string CookieHeader(std::string_view host, std::string_view request_path,
                           bool secure_request = false) const;

  std::size_t size() const { return cookies_.size(); }
  // The bytes stored: every cookie's name, value, domain and path.
  std::size_t bytes() const { return bytes_; }

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    CookieTime expiry;
    CookieTime creation;
    std::uint64_t creation_order;  // breaks ties between cookies made in the same second
    bool host_only;
    bool secure;
  };

  CookieTime Now() const;
  // The cookie `parsed` makes for a request to `request_host` (lower case) and
  // `request_path`; nothing when that host may not set it (another site's domain, or a
  // top-level domain that is not the host itself).
  std::optional<Cookie> MakeCookie(const ParsedCookie& parsed, const std::string& request_host,
                                   std::string_view request_path, CookieTime now);
  // Stores `cookie` in place of the one with its name, domain and path, keeping that one's
  // creation time; an expired `cookie` only removes it.
  void Store(Cookie cookie, CookieTime now);
  // Removes every cookie expired at `now`.
  void SweepExpired(CookieTime now);
  // The cookie's identity: its name, domain and path.
  static std::string Key(const Cookie& cookie);
  // The bytes of `cookie` that count against kMaxCookieBytes.
  static std::size_t Bytes(const Cookie& cookie);
  // What `cookie` costs the check's budget: its bytes and its bookkeeping.
  static std::size_t Cost(const Cookie& cookie);
  // Counts `added` in the store in place of `removed` (null for none); false, with nothing
  // counted, when the store or the budget has no room for the difference.
  bool Account(const Cookie& added, const Cookie* removed);
  // Counts `removed` out of the store.
  void Unaccount(const Cookie& removed);
  // Removes cookies_[at] in constant time; the order of cookies_ does not matter.
  void RemoveAt(std::size_t at);

  Clock clock_;
  CheckBudget* budget_;
  std::vector<Cookie> cookies_;
  std::size_t bytes_ = 0;
  // Where each cookie stands in cookies_, by Key: a server may send any number of
  // Set-Cookie lines, and each must cost the same however many came before it.
  std::unordered_map<std::string, std::size_t> index_;
  // No stored cookie expires before this; expired ones are swept out once it has passed.
  CookieTime earliest_expiry_ = std::numeric_limits<CookieTime>::max();
  std::uint64_t next_order_ = 0;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_COOKIE_JAR_H_
