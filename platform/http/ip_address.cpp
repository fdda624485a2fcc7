/*
 * Tells addresses from names by trying inet_pton for IPv4, then for IPv6; only its verdict is
 * used.
 */
#include "platform/http/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace zentrova::http {

bool IsIpAddress(std::string_view host) {
  const std::string text(host);  // inet_pton wants the end marked
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace zentrova::http
