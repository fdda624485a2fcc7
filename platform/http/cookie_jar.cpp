/*
 * Stores cookies in a vector, with a hash index from each cookie's key to its position there.
 * SetCookie parses a line, builds the cookie, sweeps out expired ones and hands it to Store, which
 * replaces, removes, appends or drops. Every change to the vector must be matched in index_, in
 * bytes_ and, when there is one, in the shared budget; Account and Unaccount do the counting.
 * CookieHeader only reads, and filters expired cookies itself because a sweep happens only when a
 * cookie is set.
 */
#include "platform/http/cookie_jar.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/http/ip_address.h"
#include "platform/text/ascii.h"

namespace zentrova::http {

using text::Lower;

namespace {

// Before any time the clock gives: a cookie that expires then is gone at once.
constexpr CookieTime kEarliestTime = std::numeric_limits<CookieTime>::min() / 4;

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
  // Here request_path is strictly longer than cookie_path, so the index is valid. "/docs" covers
  // "/docs/a" but not "/docsa".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

std::string DefaultPath(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  const auto last_slash = request_path.rfind('/');
  if (last_slash == 0) return "/";
  // Cuts at the last slash and leaves it out: "/a/b" gives "/a", and "/a/" gives "/a" too.
  return std::string(request_path.substr(0, last_slash));
}

// Without a list of public suffixes, a Domain attribute that is a single label (a top-level
// domain such as "org") is the one kind of public suffix the jar can recognise, and it
// refuses it unless it is the request host itself.
bool IsBareTopLevelDomain(std::string_view domain) {
  return domain.find('.') == std::string_view::npos;
}

}  // namespace

CookieJar::CookieJar(Clock clock, CheckBudget* budget)
    : clock_(std::move(clock)), budget_(budget) {}

CookieJar::~CookieJar() {
  // Gives back the sum of Cost over the stored cookies, so the budget must outlive the jar.
  if (budget_) budget_->Release(bytes_ + cookies_.size() * kCookieBookkeepingBytes);
}

CookieTime CookieJar::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void CookieJar::SetCookie(std::string_view set_cookie, std::string_view host,
                          std::string_view request_path) {
  const std::optional<ParsedCookie> parsed = ParseCookie(set_cookie);
  if (!parsed) return;
  const CookieTime now = Now();
  std::optional<Cookie> cookie = MakeCookie(*parsed, Lower(host), request_path, now);
  if (!cookie) return;
  // Expired cookies go first, so that a full store makes room for the new one.
  if (earliest_expiry_ <= now) SweepExpired(now);
  Store(std::move(*cookie), now);
}

std::optional<CookieJar::Cookie> CookieJar::MakeCookie(const ParsedCookie& parsed,
                                                       const std::string& request_host,
                                                       std::string_view request_path,
                                                       CookieTime now) {
  Cookie cookie;
  cookie.name = parsed.name;
  cookie.value = parsed.value;
  // Max-Age wins over Expires when both are given; with neither, the cookie gets the latest
  // expiry.
  if (parsed.max_age) {
    cookie.expiry =
        *parsed.max_age <= 0 ? kEarliestTime : std::min(now + *parsed.max_age, kLatestCookieTime);
  } else {
    cookie.expiry = parsed.expires.value_or(kLatestCookieTime);
  }
  cookie.creation = now;
  // A number is used up even when the cookie is refused below; only the order of the numbers
  // matters, so gaps do no harm.
  cookie.creation_order = next_order_++;
  cookie.secure = parsed.secure;
  cookie.path = parsed.path ? *parsed.path : DefaultPath(request_path);
  std::string domain = parsed.domain.value_or(std::string());
  if (!domain.empty() && IsBareTopLevelDomain(domain)) {
    if (domain != request_host) return std::nullopt;
    // Without its domain the cookie becomes host-only: "localhost" may set Domain=localhost, but
    // the cookie then goes to that host alone.
    domain.clear();
  }
  if (!domain.empty()) {
    if (!DomainMatch(request_host, domain)) return std::nullopt;
    cookie.host_only = false;
    cookie.domain = std::move(domain);
  } else {
    cookie.host_only = true;
    cookie.domain = request_host;
  }
  return cookie;
}

void CookieJar::Store(Cookie cookie, CookieTime now) {
  std::string key = Key(cookie);
  const auto old = index_.find(key);
  if (old != index_.end()) {
    const Cookie& replaced = cookies_[old->second];
    // The replacement takes over the old place in the order, so setting a cookie again does not
    // move it within the Cookie line.
    cookie.creation = replaced.creation;
    cookie.creation_order = replaced.creation_order;
  }
  if (cookie.expiry <= now) {
    // A cookie that arrives already expired only removes the one it replaces.
    if (old != index_.end()) RemoveAt(old->second);
    return;
  }
  if (old == index_.end() && cookies_.size() >= kMaxCookies) return;
  // Accounting comes before any change to the store, so a refusal leaves the old cookie and its
  // index entry as they were.
  if (!Account(cookie, old != index_.end() ? &cookies_[old->second] : nullptr)) return;
  // This is a lower bound, not an exact minimum: replacing or removing the earliest cookie does
  // not raise it, which costs at most one needless sweep.
  earliest_expiry_ = std::min(earliest_expiry_, cookie.expiry);
  if (old != index_.end()) {
    cookies_[old->second] = std::move(cookie);
  } else {
    // The size before push_back is the position the new cookie will take.
    index_.emplace(std::move(key), cookies_.size());
    cookies_.push_back(std::move(cookie));
  }
}

void CookieJar::SweepExpired(CookieTime now) {
  std::erase_if(cookies_, [this, now](const Cookie& c) {
    if (c.expiry > now) return false;
    Unaccount(c);
    return true;
  });
  // Erasing shifts the cookies behind the gaps, so every stored position may be wrong and the
  // index is built afresh, together with the exact earliest expiry.
  index_.clear();
  earliest_expiry_ = std::numeric_limits<CookieTime>::max();
  for (std::size_t i = 0; i < cookies_.size(); ++i) {
    index_.emplace(Key(cookies_[i]), i);
    earliest_expiry_ = std::min(earliest_expiry_, cookies_[i].expiry);
  }
}

std::string CookieJar::Key(const Cookie& cookie) {
  // Lengths in front keep "a" + "bc" apart from "ab" + "c".
  return std::to_string(cookie.name.size()) + ':' + cookie.name +
         std::to_string(cookie.domain.size()) + ':' + cookie.domain + cookie.path;
}

std::size_t CookieJar::Bytes(const Cookie& cookie) {
  return cookie.name.size() + cookie.value.size() + cookie.domain.size() + cookie.path.size();
}

std::size_t CookieJar::Cost(const Cookie& cookie) {
  return Bytes(cookie) + kCookieBookkeepingBytes;
}

bool CookieJar::Account(const Cookie& added, const Cookie* removed) {
  const std::size_t stored = bytes_ - (removed ? Bytes(*removed) : 0);
  // bytes_ never exceeds kMaxCookieBytes, because this test guards its only increase, so the
  // subtraction cannot wrap.
  if (Bytes(added) > kMaxCookieBytes - stored) return false;
  const std::size_t cost = Cost(added);
  const std::size_t freed = removed ? Cost(*removed) : 0;
  // Only the difference is charged: a cookie costing 500 in place of one costing 420 needs 80 more
  // bytes of budget. This is the last step that can fail, so bytes_ is still untouched on refusal.
  if (budget_ && cost > freed && !budget_->TryCharge(cost - freed)) return false;
  if (budget_ && freed > cost) budget_->Release(freed - cost);
  bytes_ = stored + Bytes(added);
  return true;
}

void CookieJar::Unaccount(const Cookie& removed) {
  bytes_ -= Bytes(removed);
  if (budget_) budget_->Release(Cost(removed));
}

void CookieJar::RemoveAt(std::size_t at) {
  // The count and the index entry go first, while the record still holds the strings that both are
  // worked out from.
  Unaccount(cookies_[at]);
  index_.erase(Key(cookies_[at]));
  if (at + 1 != cookies_.size()) {
    // The last cookie fills the gap and its index entry follows it. When the removed cookie is
    // itself the last, this is skipped, as it would move the record onto itself and index it
    // again.
    cookies_[at] = std::move(cookies_.back());
    index_[Key(cookies_[at])] = at;
  }
  cookies_.pop_back();
}

std::string CookieJar::CookieHeader(std::string_view host, std::string_view request_path,
                                    bool secure_request) const {
  const CookieTime now = Now();
  const std::string request_host = Lower(host);
  // Pointers spare copying the cookies; they stay valid because nothing changes cookies_ during
  // the call.
  std::vector<const Cookie*> matching;
  for (const Cookie& cookie : cookies_) {
    const bool domain_ok =
        cookie.host_only ? request_host == cookie.domain : DomainMatch(request_host, cookie.domain);
    // A Secure cookie goes out over https only.
    if (domain_ok && PathMatch(request_path, cookie.path) && (!cookie.secure || secure_request) &&
        cookie.expiry > now) {
      matching.push_back(&cookie);
    }
  }
  // Sorting is needed for the creation order too, since RemoveAt moves cookies about in the
  // vector.
  std::ranges::stable_sort(matching, [](const Cookie* a, const Cookie* b) {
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
