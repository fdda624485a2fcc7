// A certificate authority made at test time by tests/support/test_ca.py (the openssl command
// line), in a private folder that goes away with the object: its certificate (for SSL_CERT_FILE)
// and server certificates it signs, valid now or at any other time, for any names. Nothing secret
// is kept anywhere else. Throws std::runtime_error, with openssl's own words, when a step fails.
#ifndef ZENTROVA_TESTS_SUPPORT_TEST_CA_H_
#define ZENTROVA_TESTS_SUPPORT_TEST_CA_H_

#include <string>

#include "tests/support/temp_dir.h"

namespace zentrova::testing {

struct ServerCertificate {
  std::string cert_file;  // PEM
  std::string key_file;   // PEM, unencrypted
};

class TestCa {
 public:
  // An authority whose subject's common name is `name`.
  explicit TestCa(const std::string& name = "Zentrova Test CA");

  // The CA's certificate in PEM: what a client trusting this CA loads.
  const std::string& ca_file() const { return ca_file_; }

  // A certificate signed by the CA for the subject alternative names `san`
  // ("IP:127.0.0.1,DNS:localhost"), valid from `not_before` to `not_after` (openssl's
  // YYYYMMDDHHMMSSZ); empty means from now for 30 days.
  ServerCertificate Issue(const std::string& san, const std::string& not_before = "",
                          const std::string& not_after = "");

  // A certificate signed by the CA whose subject's common name is `common_name`, with the
  // subject alternative names `san`, or none at all when `san` is empty.
  ServerCertificate IssueForName(const std::string& common_name, const std::string& san = "");

  // A certificate for `san` that signs itself: no CA anyone trusts stands behind it.
  ServerCertificate SelfSigned(const std::string& san);

  // The CA's certificate made once more, with the same name and key, valid from `not_before`
  // to `not_after` (as for Issue): what a renewed or an outdated copy of an authority is. The
  // PEM file's path.
  std::string CaCopy(const std::string& not_before, const std::string& not_after);

 private:
  std::string dir() const;  // where the authority's files are

  TempDir dir_;
  std::string ca_file_;
};

// Names the certificates in `dir` by the hash of their subject, as `openssl rehash` does (and
// update-ca-certificates for /etc/ssl/certs), so that OpenSSL's directory lookup finds them.
void RehashDirectory(const std::string& dir);

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_TEST_CA_H_
