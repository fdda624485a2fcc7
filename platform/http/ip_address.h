// Whether a URL's host is written as an IP address rather than a name: a cookie's domain never
// matches an address by its suffix, and a certificate names an address among its IP addresses,
// not its DNS names.
#ifndef ZENTROVA_PLATFORM_HTTP_IP_ADDRESS_H_
#define ZENTROVA_PLATFORM_HTTP_IP_ADDRESS_H_

#include <string_view>

namespace zentrova::http {

// True for an IPv4 address in dotted-decimal form ("192.0.2.1", all four parts) and for an
// IPv6 address without brackets ("::1"), as inet_pton reads them; false for anything else.
bool IsIpAddress(std::string_view host);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_IP_ADDRESS_H_
