// Where the signature of a document is looked for, the name its trusted comment must give,
// and the configuration's key as the check takes it.
#include "mainhttcptest/signed_document.h"

#include <gtest/gtest.h>

#include "platform/crypto/sodium_library.h"

namespace zentrova {
namespace {

TEST(SignedDocumentTest, SignatureBesideTheDocument) {
  const struct {
    const char* url;
    const char* signature_url;
    const char* name;
  } kCases[] = {
      {"http://h/app/version.xml", "http://h/app/version.xml.minisig", "version.xml"},
      // before the query, and before a fragment
      {"http://h:8080/v.xml?lang=it&x=1", "http://h:8080/v.xml.minisig?lang=it&x=1", "v.xml"},
      {"http://h/v.xml#top", "http://h/v.xml.minisig#top", "v.xml"},
      {"http://h/v.xml?a=b#c?d", "http://h/v.xml.minisig?a=b#c?d", "v.xml"},
      // no file in the path: no name
      {"https://h/dir/", "https://h/dir/.minisig", ""},
      {"http://h", "http://h.minisig", ""},
      // written as is: no decoding of the name
      {"http://h/my%20version.xml", "http://h/my%20version.xml.minisig", "my%20version.xml"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SignatureUrl(c.url), c.signature_url) << c.url;
    EXPECT_EQ(DocumentName(c.url), c.name) << c.url;
  }
}

TEST(SignedDocumentTest, KeyFromTheConfiguration) {
  const std::string line = "RWS7sMPmCO+lRxuVAdzw6RNIjLIyTAJ+GZJGtog0uoXW6EJPKJ4atfBt";
  EXPECT_FALSE(KeyFromConfig("").has_value()) << "no key: no check";
  EXPECT_FALSE(KeyFromConfig(" \r\n\t").has_value()) << "blank is empty";
  const auto key = KeyFromConfig("\n  " + line + "\n");
  ASSERT_TRUE(key.has_value()) << "a key written on its own indented line";
  EXPECT_NE(key->sodium, nullptr);
  for (const std::string& bad :
       {line.substr(1), std::string("RWQnotakey=="), std::string("minisign.pub")}) {
    try {
      KeyFromConfig(bad);
      ADD_FAILURE() << "took " << bad;
    } catch (const crypto::ESignatureError& e) {
      EXPECT_STREQ(e.what(),
                   "Malformed AppPubKey: it must be the base64 line of the publisher's minisign "
                   "public key.");
    }
  }
}

}  // namespace
}  // namespace zentrova
