// Where the signature of a document is looked for, the name its trusted comment must give,
// the configuration's keys as the check takes them, and the signed document fetched from a
// server and read as what was signed.
#include "mainhttcptest/signed_document.h"

#include <gtest/gtest.h>

#include "mainhttcptest/tagged_text.h"
#include "platform/crypto/sodium_library.h"
#include "platform/http/idhttp.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "tests/support/case_name.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace zentrova {
namespace {

using testing::MinisignKeys;
using testing::Reply;
using testing::ScriptedServer;
using testing::TempDir;

TEST(SignedDocumentTest, SignatureBesideTheDocument) {
  const struct {
    const char* url;
    std::optional<std::string> signature_url;
    const char* path;
    const char* name;
    const char* query = "";
  } kCases[] = {
      {"http://h/app/version.xml", "http://h/app/version.xml.minisig", "/app/version.xml",
       "version.xml"},
      // before the query, and before a fragment
      {"http://h:8080/v.xml?lang=it&x=1", "http://h:8080/v.xml.minisig?lang=it&x=1", "/v.xml",
       "v.xml", "lang=it&x=1"},
      {"http://h/v.xml#top", "http://h/v.xml.minisig#top", "/v.xml", "v.xml"},
      {"http://h/v.xml?a=b#c?d", "http://h/v.xml.minisig?a=b#c?d", "/v.xml", "v.xml", "a=b"},
      // the query as written; an empty one is none
      {"http://h/v.xml?ch=a%20b", "http://h/v.xml.minisig?ch=a%20b", "/v.xml", "v.xml", "ch=a%20b"},
      {"http://h/v.xml?", "http://h/v.xml.minisig?", "/v.xml", "v.xml"},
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
      {"http://h:81?v.xml", std::nullopt, "/", "", "v.xml"},
      {"http://h#v.xml", std::nullopt, "/", ""},
  };
  for (const auto& c : kCases) {
    const http::Url url = http::ParseUrl(c.url, http::TlsBuiltIn());
    EXPECT_EQ(SignatureUrl(url), c.signature_url) << c.url;
    const crypto::DocumentPlace place = DocumentPlaceOf(url);
    EXPECT_EQ(place.path, c.path) << c.url;
    EXPECT_EQ(place.name, c.name) << c.url;
    EXPECT_EQ(place.query, c.query) << c.url;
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
  ASSERT_EQ(key->keys.size(), 1u);
  EXPECT_EQ(key->keys[0].key_id, crypto::ParsePublicKey(line)->key_id);

  // The current key and the next, while the publisher changes keys.
  const std::string next = MinisignKeys().public_key_line();
  for (const std::string& both :
       {line + " " + next, line + "," + next, "\n  " + line + ",\n  " + next + "\n"}) {
    const auto keys = KeyFromConfig(both);
    if (!keys) FAIL() << "took nothing of " << both;
    ASSERT_EQ(keys->keys.size(), 2u) << both;
    EXPECT_EQ(keys->keys[0].key_id, crypto::ParsePublicKey(line)->key_id) << both;
    EXPECT_EQ(keys->keys[1].key_id, crypto::ParsePublicKey(next)->key_id) << both;
  }

  const std::string kMalformed =
      "Malformed AppPubKey: it must be the base64 line of the publisher's minisign public key.";
  const struct {
    std::string value;
    std::string error;
  } kBad[] = {
      {line.substr(1), kMalformed},
      {"RWQnotakey==", kMalformed},
      {"minisign.pub", kMalformed},
      {line + " RWQnotakey==", kMalformed},  // the next key cut short
      {line + ";" + next, kMalformed},       // neither a blank nor a comma between them
      {line + " " + next + " " + line.substr(0, 4) + next.substr(4),
       "Malformed AppPubKey: it holds more than two keys, and it takes the publisher's current "
       "key and, while the publisher changes keys, the next one."},
      {line + "," + line,
       "Malformed AppPubKey: its two keys have the same key id, and a signature names its key by "
       "that id."},
  };
  for (const auto& c : kBad) {
    try {
      KeyFromConfig(c.value);
      ADD_FAILURE() << "took " << c.value;
    } catch (const crypto::ESignatureError& e) {
      EXPECT_EQ(e.what(), c.error) << c.value;
    }
  }
}

// A signed document fetched from a server: the document's GET and the signature's, on one
// connection, and the text read as the signed bytes declare it.
struct FetchCase {
  const char* why;
  std::string document;               // the bytes signed and served
  std::string content_type;           // the document answer's Content-Type: not signed
  bool next_key = false;              // signed with the publisher's next key, not the current one
  std::string signature_answer = "";  // in place of the signature: a whole answer
  std::string version = "";           // the version read, when it holds
  std::string error = "";
};

const std::string kDocument =
    "<?xml version=\"1.0\"?>\r\n<AppVersAvailable>3.0.0.0</AppVersAvailable>\r\n";

// ASCII text as UTF-16LE.
std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

const FetchCase kFetchCases[] = {
    {"UTF-8 labelled as no charset", kDocument, "text/xml", false, "", "3.0.0.0"},
    // a label outside the signature changes nothing of what was signed
    {"UTF-8 labelled UTF-16LE", kDocument, "text/xml; charset=UTF-16LE", false, "", "3.0.0.0"},
    {"UTF-8 labelled UTF-32", kDocument, "text/xml; charset=UTF-32", false, "", "3.0.0.0"},
    {"UTF-8 labelled IBM037", kDocument, "text/xml; charset=IBM037", false, "", "3.0.0.0"},
    {"UTF-16LE by its byte-order mark, labelled text/xml", "\xFF\xFE" + Utf16Le(kDocument),
     "text/xml", false, "", "3.0.0.0"},
    {"signed with the next key", kDocument, "text/xml", true, "", "3.0.0.0"},
    {"signed, but no version in it", "<?xml version=\"1.0\"?>\r\n<App/>\r\n", "text/xml", false, "",
     "",
     "Signed document without a version: no AppVersAvailable can be read in the document the "
     "publisher signed."},
    {"signed UTF-16 without a mark: read as UTF-8, no version", Utf16Le(kDocument),
     "text/xml; charset=UTF-16LE", false, "", "",
     "Signed document without a version: no AppVersAvailable can be read in the document the "
     "publisher signed."},
    {"a 404 page past the signature's limit", kDocument, "text/xml", false,
     "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n" +
         std::string(5000, 'p'),
     "",
     "Signature not found: the request for \"version.xml.minisig\" got HTTP/1.1 404 Not Found."},
    {"a 200 past the signature's limit", kDocument, "text/xml", false,
     "HTTP/1.1 200 OK\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 's'), "",
     "Malformed signature: \"version.xml.minisig\" is larger than 4 KiB, and a minisign "
     "signature file is about 300 bytes."},
};

void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.why; }

class FetchSignedDocumentTest : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchSignedDocumentTest, ReadsWhatWasSigned) {
  const FetchCase& c = GetParam();
  const MinisignKeys current;
  const MinisignKeys next;
  const TempDir publisher;
  const std::string path = publisher.Write("version.xml", c.document);
  const std::string signature = (c.next_key ? next : current).Sign(path);
  const std::string signature_answer =
      !c.signature_answer.empty()
          ? c.signature_answer
          : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(signature.size()) + "\r\n\r\n" +
                signature;
  ScriptedServer server(testing::Connections(
      {{Reply("HTTP/1.1 200 OK\r\nContent-Type: " + c.content_type +
              "\r\nContent-Length: " + std::to_string(c.document.size()) + "\r\n\r\n" + c.document),
        Reply(signature_answer)}}));
  const auto keys = KeyFromConfig(current.public_key_line() + " " + next.public_key_line());
  ASSERT_TRUE(keys.has_value());
  http::TIdHTTP client;
  try {
    const SignedDocument document =
        FetchSignedDocument(client, server.Url("/v/version.xml"), *keys);
    EXPECT_EQ(GetValueFromTag("AppVersAvailable", document.text), c.version);
    // minisign's default trusted comment starts with its timestamp.
    const std::size_t at = signature.find("trusted comment: timestamp:") + 27;
    EXPECT_EQ(document.timestamp, std::stoll(signature.substr(at, signature.find('\t', at) - at)));
    EXPECT_EQ(c.error, "");
  } catch (const crypto::ESignatureError& e) {
    EXPECT_EQ(e.what(), c.error);
  }
  EXPECT_EQ(server.connection_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchSignedDocumentTest, ::testing::ValuesIn(kFetchCases),
                         testing::CaseName<FetchCase>);

}  // namespace
}  // namespace zentrova
