#include "platform/http/cookie_jar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/http/byte_source.h"
#include "platform/http/response_reader.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "tests/support/source_dir.h"
#include "tests/support/split_source.h"

namespace zentrova::http {
namespace {

// 2017-08-09 00:00:00 UTC, the day the http-state data was taken; expiry dates in that
// suite are meant to be read against it.
constexpr CookieTime kSuiteDay = 1502236800;
constexpr CookieTime kDay = 86400;

struct JarCase {
  const char* why;
  std::vector<std::string> set_cookies;  // received for http://example.org/dir/page
  const char* request_host;
  const char* request_path;
  const char* expected;
};

TEST(CookieJarTest, StoresAndMatches) {
  const JarCase kCases[] = {
      {"simple", {"a=1"}, "example.org", "/dir/x", "a=1"},
      {"value keeps inner blanks, ends trimmed", {" a = 1 2 ;"}, "example.org", "/dir", "a=1 2"},
      {"no = is ignored", {"a"}, "example.org", "/dir", ""},
      {"empty name is ignored", {"=1"}, "example.org", "/dir", ""},
      {"default path is the directory", {"a=1"}, "example.org", "/other", ""},
      {"path attribute", {"a=1; Path=/"}, "example.org", "/other", "a=1"},
      {"path without slash falls back to default", {"a=1; Path=x"}, "example.org", "/x", ""},
      {"path matches at a slash only", {"a=1; Path=/di"}, "example.org", "/dir", ""},
      {"host-only is not sent to subdomains", {"a=1"}, "www.example.org", "/dir", ""},
      {"domain attribute reaches subdomains",
       {"a=1; Domain=.Example.org"},
       "www.example.org",
       "/dir",
       "a=1"},
      {"domain of another site is refused", {"a=1; Domain=example.com"}, "example.com", "/dir", ""},
      {"top-level domain is refused", {"a=1; Domain=org"}, "example.org", "/dir", ""},
      {"Secure never goes over http", {"a=1; Secure"}, "example.org", "/dir", ""},
      {"expired Expires",
       {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
       "example.org",
       "/dir",
       ""},
      {"Max-Age beats Expires",
       {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
       "example.org",
       "/dir",
       "a=1"},
      {"Max-Age 0 deletes", {"a=1", "a=2; Max-Age=0"}, "example.org", "/dir", ""},
      {"bad Max-Age is ignored", {"a=1; Max-Age=1x"}, "example.org", "/dir", "a=1"},
      {"replacement keeps the first place",
       {"a=1", "b=2", "a=3"},
       "example.org",
       "/dir",
       "a=3; b=2"},
      {"longer path first", {"a=1; Path=/", "b=2; Path=/dir"}, "example.org", "/dir/x", "b=2; a=1"},
      {"same name, other path is another cookie",
       {"a=1; Path=/", "a=2"},
       "example.org",
       "/dir/x",
       "a=2; a=1"},
      {"host case is ignored", {"a=1"}, "EXAMPLE.org", "/dir", "a=1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    CookieTime now = kSuiteDay;
    CookieJar jar([&now] { return now; });
    for (const auto& line : c.set_cookies) {
      jar.SetCookie(line, "example.org", "/dir/page");
      ++now;
    }
    EXPECT_EQ(jar.CookieHeader(c.request_host, c.request_path), c.expected);
  }
}

TEST(CookieJarTest, ExpiresWithTime) {
  CookieTime now = kSuiteDay;
  CookieJar jar([&now] { return now; });
  jar.SetCookie("a=1; Max-Age=10", "h", "/");
  jar.SetCookie("b=2; Expires=Thu, 10 Aug 2017 00:00:00 GMT", "h", "/");
  EXPECT_EQ(jar.CookieHeader("h", "/"), "a=1; b=2");
  now += 10;
  EXPECT_EQ(jar.CookieHeader("h", "/"), "b=2");
  now = kSuiteDay + kDay;
  EXPECT_EQ(jar.CookieHeader("h", "/"), "");
}

// The store keeps kMaxCookies and drops a new cookie past that; a stored cookie can still
// be replaced or removed, and room made by expiry is used again.
TEST(CookieJarTest, KeepsAtMostTheLimit) {
  CookieTime now = kSuiteDay;
  CookieJar jar([&now] { return now; });
  jar.SetCookie("short=1; Max-Age=10", "h", "/");
  for (std::size_t i = 1; i < kMaxCookies; ++i)
    jar.SetCookie("c" + std::to_string(i) + "=v", "h", "/");
  ASSERT_EQ(jar.size(), kMaxCookies);  // at the limit
  jar.SetCookie("new=1", "h", "/");    // one past: dropped
  EXPECT_EQ(jar.size(), kMaxCookies);
  EXPECT_EQ(jar.CookieHeader("h", "/").find("new=1"), std::string::npos);
  jar.SetCookie("c1=replaced", "h", "/");  // a replacement still counts
  EXPECT_NE(jar.CookieHeader("h", "/").find("c1=replaced"), std::string::npos);
  now += 10;  // "short" expires: its place is free again
  jar.SetCookie("new=2", "h", "/");
  EXPECT_EQ(jar.size(), kMaxCookies);
  EXPECT_NE(jar.CookieHeader("h", "/").find("new=2"), std::string::npos);
}

// The store keeps at most kMaxCookieBytes of names, values, domains and paths. A cookie that
// would take it past them is dropped, new or replacing (the stored one then stays), and the
// bytes of a removed or expired cookie are free again.
TEST(CookieJarTest, KeepsAtMostTheByteLimit) {
  CookieTime now = kSuiteDay;
  CookieJar jar([&now] { return now; });
  // Host "h" and path "/": each cookie "nI=V" counts its name, its value and two bytes.
  const std::size_t kValue = 16000;
  std::size_t stored = 0;
  for (int i = 0; stored + 5 + kValue + 2 <= kMaxCookieBytes; ++i) {
    const std::string name = "n" + std::to_string(1000 + i);  // five bytes
    jar.SetCookie(name + "=" + std::string(kValue, 'v') + "; Path=/", "h", "/");
    stored += name.size() + kValue + 2;
  }
  ASSERT_EQ(jar.bytes(), stored);
  const std::size_t room = kMaxCookieBytes - stored;
  const std::size_t count = jar.size();
  // "s=" + value: 1 + value + 2 bytes; the first fills the store to its limit exactly.
  jar.SetCookie("s=" + std::string(room - 3, 'x') + "; Path=/; Max-Age=10", "h", "/");
  EXPECT_EQ(jar.bytes(), kMaxCookieBytes) << "at the limit";
  EXPECT_EQ(jar.size(), count + 1);
  jar.SetCookie("t=1; Path=/", "h", "/");
  EXPECT_EQ(jar.bytes(), kMaxCookieBytes) << "one past: a new cookie is dropped";
  EXPECT_EQ(jar.CookieHeader("h", "/").find("t=1"), std::string::npos);
  jar.SetCookie("n1000=" + std::string(kValue + 1, 'w') + "; Path=/", "h", "/");
  EXPECT_EQ(jar.bytes(), kMaxCookieBytes) << "one past: a growing replacement is dropped";
  EXPECT_NE(jar.CookieHeader("h", "/").find("n1000=vvv"), std::string::npos) << "the old stays";
  jar.SetCookie("n1000=short; Path=/", "h", "/");
  EXPECT_EQ(jar.bytes(), kMaxCookieBytes - kValue + 5) << "a shrinking replacement is taken";
  now += 10;  // "s" expires: its bytes are free again
  jar.SetCookie("t=1; Path=/", "h", "/");
  EXPECT_EQ(jar.bytes(), kMaxCookieBytes - kValue + 5 - room + 4);
  EXPECT_NE(jar.CookieHeader("h", "/").find("t=1"), std::string::npos);
}

// With a budget, every stored cookie is charged its bytes and its bookkeeping until it leaves
// the store; a cookie the budget has no room for is dropped like one past the store's limits.
TEST(CookieJarTest, ChargesTheChecksBudget) {
  const std::size_t kOne = 1 + 1 + 1 + 1 + kCookieBookkeepingBytes;  // "a=1" on "h" at "/"
  CheckBudget budget(3 * kOne);
  {
    CookieJar jar({}, &budget);
    for (const char* set_cookie : {"a=1; Path=/", "b=2; Path=/", "c=3; Path=/"})
      jar.SetCookie(set_cookie, "h", "/");
    EXPECT_EQ(budget.held(), 3 * kOne) << "at the budget";
    jar.SetCookie("d=4; Path=/", "h", "/");
    EXPECT_EQ(jar.size(), 3u) << "one past: dropped";
    jar.SetCookie("a=12; Path=/", "h", "/");
    EXPECT_EQ(jar.CookieHeader("h", "/"), "a=1; b=2; c=3") << "a growing replacement too";
    jar.SetCookie("a=; Path=/", "h", "/");
    EXPECT_EQ(budget.held(), 3 * kOne - 1) << "a shrinking one gives its byte back";
    jar.SetCookie("b=2; Path=/; Max-Age=0", "h", "/");
    EXPECT_EQ(budget.held(), 2 * kOne - 1) << "a removed cookie gives back all it cost";
  }
  EXPECT_EQ(budget.held(), 0u) << "the store's end gives back the rest";
}

// ---- The http-state parser suite (RFC 6265 working group) ----

std::filesystem::path SuiteDirectory() {
  if (const char* dir = std::getenv("ZENTROVA_HTTP_STATE_DIR"); dir && *dir) return dir;
  return std::filesystem::path(testing::SourceDir()) / ".." / "shared" / "http-state";
}

// Where the suite was looked for and how to point there, in one line.
std::string SuiteMissing(const std::filesystem::path& dir) {
  return "the http-state suite is not at " + dir.string() +
         " (looked for in $ZENTROVA_HTTP_STATE_DIR, else ../shared/http-state beside the "
         "source tree)";
}

// The suite (a case's request and its expected answer) is always there in CI (CI=true), so
// there its absence fails the case; a clone on its own skips it.
#define REQUIRE_SUITE(dir)                                   \
  do {                                                       \
    if (!std::filesystem::exists((dir) / "0001-test") ||     \
        !std::filesystem::exists((dir) / "0001-expected")) { \
      const char* ci = std::getenv("CI");                    \
      if (ci != nullptr && std::string_view(ci) == "true") { \
        FAIL() << SuiteMissing(dir);                         \
      }                                                      \
      GTEST_SKIP() << SuiteMissing(dir);                     \
    }                                                        \
  } while (false)

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The Cookie value the upstream server expects: the one match of `Cookie:\s*(.*)`, or
// nothing (no Cookie line) for no match or several.
std::string ExpectedCookie(const std::string& expected_file) {
  std::vector<std::size_t> matches;
  for (auto at = expected_file.find("Cookie:"); at != std::string::npos;
       at = expected_file.find("Cookie:", at + 1)) {
    matches.push_back(at);
  }
  if (matches.size() != 1) return "";
  std::size_t at = matches[0] + 7;
  while (at < expected_file.size() && std::isspace(static_cast<unsigned char>(expected_file[at]))) {
    ++at;
  }
  return expected_file.substr(at, expected_file.find('\n', at) - at);
}

struct SuiteResult {
  std::string actual;
  std::string expected;
};

// Plays one case as the client meets it: the header lines arrive in a response to
// http://home.example.org:8888/cookie-parser?NAME and go through the response reader;
// the Cookie line is then asked for the Location URL (by default the result page).
SuiteResult RunSuiteCase(const std::filesystem::path& dir, const std::string& name,
                         CookieJar::Clock clock) {
  const std::string test = Slurp(dir / (name + "-test"));
  std::string response = "HTTP/1.1 302 Found\r\n";
  std::stringstream lines(test);
  std::string line;
  while (std::getline(lines, line)) response += line + "\r\n";
  response += "\r\n";
  testing::SplitSource source(response);
  ResponseReader reader(source);
  const ResponseHead head = reader.ReadHead();

  CookieJar jar(std::move(clock));
  for (const std::string& value : head.FindAll("Set-Cookie")) {
    jar.SetCookie(value, "home.example.org", "/cookie-parser");
  }
  std::string host = "home.example.org";
  std::string path = "/cookie-parser-result";
  if (const std::string* location = head.Find("Location")) {
    if (location->starts_with("/")) {
      path = location->substr(0, location->find('?'));
    } else {
      const Url url = ParseUrl(*location, TlsBuiltIn());
      host = url.host;
      path = url.path;
    }
  }
  return {jar.CookieHeader(host, path), ExpectedCookie(Slurp(dir / (name + "-expected")))};
}

// Cases left out, each with its reason.
const std::map<std::string, std::string> kNotRun = {
    {"disabled-chromium0020", "disabled upstream: expectation disputed (4 KB value)"},
    {"disabled-chromium0022", "disabled upstream: expectation disputed"},
    {"disabled-chromium0023", "disabled upstream: bare CR inside the header line"},
    {"disabled-path0029", "disabled upstream: expectation disputed"},
};

// Expiry dates that were in the future when the suite was written and are past now.
const std::vector<std::string> kStaleExpiry = {"0002", "comma0006", "comma0007"};

TEST(HttpStateTest, EveryApplicableCasePasses) {
  const auto dir = SuiteDirectory();
  REQUIRE_SUITE(dir);
  int run = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with("-test")) continue;
    const std::string name = file.substr(0, file.size() - 5);
    if (kNotRun.contains(name)) continue;
    const SuiteResult result = RunSuiteCase(dir, name, [] { return kSuiteDay; });
    EXPECT_EQ(result.actual, result.expected) << "case " << name;
    ++run;
  }
  EXPECT_EQ(run, 222 - static_cast<int>(kNotRun.size()));
}

// Read against today's clock, a cookie whose expiry date has passed must not be sent.
TEST(HttpStateTest, StaleExpiryCasesSendNothingToday) {
  const auto dir = SuiteDirectory();
  REQUIRE_SUITE(dir);
  for (const auto& name : kStaleExpiry) {
    const SuiteResult result = RunSuiteCase(dir, name, {});
    EXPECT_EQ(result.expected, "foo=bar") << name;
    EXPECT_EQ(result.actual, "") << name;
  }
}

}  // namespace
}  // namespace zentrova::http
