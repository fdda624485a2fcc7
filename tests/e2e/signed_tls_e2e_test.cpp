// Signed version documents over https: the same case table as over http, against nginx
// serving https with a certificate from a test CA the program trusts.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/signed_cases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/web_servers.h"

namespace zentrova::testing {
namespace {

TEST(SignedTlsEndToEnd, CaseTableOverNginxHttps) {
  TestCa ca;
  const ServerCertificate certificate = ca.Issue("IP:127.0.0.1");
  TempDir www;
  NginxServer nginx(www.path(), "zentrova=1; Path=/", certificate.cert_file, certificate.key_file,
                    SignedCasesServerLines());
  RunSignedCases(www.path(), nginx, {"SSL_CERT_FILE=" + ca.ca_file()});
}

}  // namespace
}  // namespace zentrova::testing
