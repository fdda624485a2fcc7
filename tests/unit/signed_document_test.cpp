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
    std::optional<std::string> signature_url;
    const char* path;
    const char* name;
  } kCases[] = {
      {"http://h/app/version.xml", "http://h/app/version.xml.minisig", "/app/version.xml",
       "version.xml"},
      // before the query, and before a fragment
      {"http://h:8080/v.xml?lang=it&x=1", "http://h:8080/v.xml.minisig?lang=it&x=1", "/v.xml",
       "v.xml"},
      {"http://h/v.xml#top", "http://h/v.xml.minisig#top", "/v.xml", "v.xml"},
      {"http://h/v.xml?a=b#c?d", "http://h/v.xml.minisig?a=b#c?d", "/v.xml", "v.xml"},
      // the name as the publisher's file has it: percent-decoded, the URL left as written
      {"http://h/my%20version.xml", "http://h/my%20version.xml.minisig", "/my version.xml",
       "my version.xml"},
      {"http://h/a%2Fb/100%25.xml", "http://h/a%2Fb/100%25.xml.minisig", "/a/b/100%.xml",
       "100%.xml"},
      {"http://h/50%/v%2.xml", "http://h/50%/v%2.xml.minisig", "/50%/v%2.xml", "v%2.xml"},
      {"http://h\\app\\v.xml", "http://h\\app\\v.xml.minisig", "/app/v.xml", "v.xml"},
      // no file in the path: no signature beside it, never one on the host
      {"https://h/dir/", std::nullopt, "/dir/", ""},
      {"http://h", std::nullopt, "/", ""},
      {"http://h:81", std::nullopt, "/", ""},
      {"http://h:81?v.xml", std::nullopt, "/", ""},
      {"http://h#v.xml", std::nullopt, "/", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SignatureUrl(c.url), c.signature_url) << c.url;
    const crypto::DocumentPlace place = DocumentPlaceOf(c.url);
    EXPECT_EQ(place.path, c.path) << c.url;
    EXPECT_EQ(place.name, c.name) << c.url;
  }
}

TEST(SignedDocumentTest, NoFileNoSignatureToLookFor) {
  const struct {
    const char* url;
    const char* error;
  } kCases[] = {
      {"http://h/app/version.xml", ""},
      {"http://h:81",
       "No signature to look for: the path of the URL in AppUrlChk, \"/\", names no file, and a "
       "signature is fetched from beside its file, as NAME.minisig."},
      {"http://h/app/",
       "No signature to look for: the path of the URL in AppUrlChk, \"/app/\", names no file, "
       "and a signature is fetched from beside its file, as NAME.minisig."},
      // left to the client, which names the URL's own fault
      {"", ""},
      {"ftp://h/", ""},
  };
  for (const auto& c : kCases) {
    std::string error;
    try {
      RequireSignatureUrl(c.url);
    } catch (const crypto::ESignatureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.url;
  }
}

TEST(SignedDocumentTest, KeyFromTheConfiguration) {
  const std::string line = "RWS7sMPmCO+lRxuVAdzw6RNIjLIyTAJ+GZJGtog0uoXW6EJPKJ4atfBt";
  EXPECT_FALSE(KeyFromConfig("").has_value()) << "no key: no check";
  EXPECT_FALSE(KeyFromConfig(" \r\n\t").has_value()) << "blank is empty";
  const auto key = KeyFromConfig("\n  " + line + "\n");
  if (!key) FAIL() << "a key written on its own indented line";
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
