// Set-Cookie values and the cookie jar: any header value is either stored or ignored, the
// jar never holds more cookies than it was given, every name=value it sends back came
// from a Set-Cookie value, an https request gets every cookie a plain one gets (and the
// Secure ones besides), and dates read from Expires lie in the range the format allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/http/cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentrova::http;
  zentrova::fuzz::FuzzInput in(data, size);
  const std::string host = in.Until('\n');
  const std::string path = in.Until('\n');
  std::vector<std::string> values;
  while (!in.empty() && values.size() < 64) values.push_back(in.Until('\n'));

  CookieJar jar([] { return CookieTime{1700000000}; });
  for (const std::string& value : values) {
    jar.SetCookie(value, host, path);
    if (const auto date = ParseCookieDate(value)) {
      // 1601-01-01 to the end of year 9999.
      ZENTROVA_FUZZ_CHECK(*date >= -11644473600LL && *date < 253402300800LL, value);
    }
  }
  ZENTROVA_FUZZ_CHECK(jar.size() <= values.size(), host);

  const std::string header = jar.CookieHeader(host, path);
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t end = header.find("; ", at);
    const std::string pair =
        header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The name and value each come from the start of one Set-Cookie value.
    bool found = false;
    const std::size_t equals = pair.find('=');
    ZENTROVA_FUZZ_CHECK(equals != std::string::npos && equals > 0, pair, header);
    for (const std::string& value : values) {
      const std::string before = value.substr(0, value.find(';'));
      found = found || (before.find(pair.substr(0, equals)) != std::string::npos &&
                        before.find(pair.substr(equals + 1)) != std::string::npos);
    }
    ZENTROVA_FUZZ_CHECK(found, pair, header);
    if (end == std::string::npos) break;
    at = end + 2;
  }

  auto pairs = [](const std::string& line) {
    std::vector<std::string> list;
    for (std::size_t from = 0; from < line.size();) {
      const std::size_t end = std::min(line.find("; ", from), line.size());
      list.push_back(line.substr(from, end - from));
      from = end + 2;
    }
    std::sort(list.begin(), list.end());
    return list;
  };
  const std::vector<std::string> plain = pairs(header);
  const std::vector<std::string> secure = pairs(jar.CookieHeader(host, path, true));
  ZENTROVA_FUZZ_CHECK(std::includes(secure.begin(), secure.end(), plain.begin(), plain.end()),
                      header);
  return 0;
}
