/*
 * Runs IsIpAddress over a table of host texts, each with the expected verdict and a reason that is
 * printed when its row fails.
 */
#include "platform/http/ip_address.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zentrova::http {
namespace {

TEST(IpAddressTest, AddressesAsInetPtonReadsThem) {
  // inet_aton would accept both 1.2.3 and 0x7f.0.0.1, so those two rows tell a strict reading from
  // a loose one.
  const struct {
    std::string_view host;
    bool address;
    const char* why;
  } kCases[] = {
      {"127.0.0.1", true, "IPv4"},
      {"::1", true, "IPv6"},
      {"::ffff:192.0.2.1", true, "IPv4 inside IPv6"},
      {"localhost", false, "a name"},
      {"1.2.3", false, "three parts are a name here, never an address"},
      {"0x7f.0.0.1", false, "no hexadecimal parts"},
      {"[::1]", false, "brackets belong to the URL, not the address"},
      {"127.0.0.1.example.org", false, "a name that begins like an address"},
      {"", false, "empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsIpAddress(c.host), c.address);
  }
}

}  // namespace
}  // namespace zentrova::http
