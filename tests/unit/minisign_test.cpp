// minisign's formats and the document check, against signatures the real minisign tool
// makes when the test runs, and the crypto library loaded as the program loads it.
#include "platform/crypto/minisign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/crypto/sodium_library.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/temp_dir.h"

namespace zentrova::crypto {
namespace {

using testing::MinisignKeys;
using testing::TempDir;

// A real key line, of a key made once with minisign -G; its key id is 47A5EF08E6C3B0BB.
const std::string kKeyLine = "RWS7sMPmCO+lRxuVAdzw6RNIjLIyTAJ+GZJGtog0uoXW6EJPKJ4atfBt";
const KeyId kKeyId = {0xBB, 0xB0, 0xC3, 0xE6, 0x08, 0xEF, 0xA5, 0x47};
// A real signature file of that key, prehashed, for the file "version.xml" holding "hello".
const std::string kSignatureFile =
    "untrusted comment: signature from minisign secret key\n"
    "RUS7sMPmCO+lR8HRSWL39U81dGGcFVkqIkUFj8oRrxlVHWI7/u1d6ACm9lh0vC9TPxJ9QTADtZzlNiZEIo6aQm5flisr"
    "xYn6dQA=\n"
    "trusted comment: timestamp:1797359602\tfile:version.xml\thashed\n"
    "d04Eqh1M98KQqK2H7Pzvxsv9rEjJv7LWjyPAU+Ntpkywo8PCOwrAN7wzNuqHCANT9TP5Kh2U9zTgJCZdgm3GCg==\n";

TEST(MinisignTest, PublicKeyLines) {
  const struct {
    const char* why;
    std::string text;
    bool valid;
  } kCases[] = {
      {"the base64 line of a public key file", kKeyLine, true},
      {"blanks and line breaks around it", "\n   " + kKeyLine + " \r\n", true},
      {"the whole file, comment line included", "untrusted comment: x\n" + kKeyLine, false},
      {"one character short", kKeyLine.substr(1), false},
      {"four characters more", kKeyLine + "AAAA", false},
      {"a character outside base64", kKeyLine.substr(0, 10) + "*" + kKeyLine.substr(11), false},
      {"a blank inside", kKeyLine.substr(0, 10) + " " + kKeyLine.substr(11), false},
      {"a signature's algorithm, not a key's (\"ED\")", "RUS7" + kKeyLine.substr(4), false},
      {"empty", "", false},
  };
  for (const auto& c : kCases) {
    const std::optional<PublicKey> key = ParsePublicKey(c.text);
    EXPECT_EQ(key.has_value(), c.valid) << c.why;
    if (key) {
      EXPECT_EQ(key->key_id, kKeyId) << c.why;
    }
  }
}

TEST(MinisignTest, SignatureFiles) {
  const std::string lines[4] = {
      kSignatureFile.substr(0, kSignatureFile.find('\n') + 1),
      "RUS7sMPmCO+lR8HRSWL39U81dGGcFVkqIkUFj8oRrxlVHWI7/u1d6ACm9lh0vC9TPxJ9QTADtZzlNiZEIo6aQm5flisr"
      "xYn6dQA=\n",
      "trusted comment: timestamp:1797359602\tfile:version.xml\thashed\n",
      "d04Eqh1M98KQqK2H7Pzvxsv9rEjJv7LWjyPAU+Ntpkywo8PCOwrAN7wzNuqHCANT9TP5Kh2U9zTgJCZdgm3GCg==\n"};
  ASSERT_EQ(lines[0] + lines[1] + lines[2] + lines[3], kSignatureFile);
  const struct {
    const char* why;
    std::string file;
    bool valid;
  } kCases[] = {
      {"as the tool writes it", kSignatureFile, true},
      {"CR LF line ends",
       "untrusted comment: c\r\n" + lines[1].substr(0, lines[1].size() - 1) + "\r\n" + lines[2] +
           lines[3],
       true},
      {"no line feed after the last line", kSignatureFile.substr(0, kSignatureFile.size() - 1),
       true},
      {"lines after the four are ignored", kSignatureFile + "more\n", true},
      {"legacy algorithm \"Ed\"", lines[0] + "RW" + lines[1].substr(2) + lines[2] + lines[3], true},
      {"unknown algorithm \"Ex\"", lines[0] + "RX" + lines[1].substr(2) + lines[2] + lines[3],
       false},
      {"no untrusted comment prefix", "comment\n" + lines[1] + lines[2] + lines[3], false},
      {"no trusted comment prefix", lines[0] + lines[1] + "timestamp:1\n" + lines[3], false},
      {"global signature missing", lines[0] + lines[1] + lines[2], false},
      {"signature line cut short", lines[0] + lines[1].substr(4) + lines[2] + lines[3], false},
      {"an HTML error page", "<html><body>Not Found</body></html>\n", false},
      {"empty", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseSignature(c.file).has_value(), c.valid) << c.why;
  }
  const std::optional<Signature> parsed = ParseSignature(kSignatureFile);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_EQ(parsed->key_id, kKeyId);
  EXPECT_EQ(parsed->trusted_comment, "timestamp:1797359602\tfile:version.xml\thashed");
}

TEST(MinisignTest, FileNameInTheTrustedComment) {
  const struct {
    const char* comment;
    std::optional<std::string> name;
  } kCases[] = {
      {"timestamp:1\tfile:version.xml\thashed", "version.xml"},  // as the tool writes it
      {"timestamp:1\tfile:version.xml", "version.xml"},          // legacy form: no "hashed"
      {"file:my version.xml", "my version.xml"},                 // blanks belong to the name
      {"file:", ""},                                             // an empty name is a name
      {"timestamp:1 file:v.xml", std::nullopt},                  // items part at tabs only
      {"release 2.0", std::nullopt},                             // a comment of one's own
      {"", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(CommentFileName(c.comment), c.name) << c.comment;
}

TEST(MinisignTest, SignedDocumentsAgainstRealSignatures) {
  const MinisignKeys keys;
  const MinisignKeys other_keys;
  const SodiumLibrary sodium;
  const PublicKey key = *ParsePublicKey(keys.public_key_line());
  const TempDir dir;
  const std::string document = "<AppVersAvailable>2.0.0.0</AppVersAvailable>\r\n\xE9\n";
  const std::string path = dir.Write("version.xml", document);
  const std::string current = keys.Sign(path);
  const std::string legacy = keys.Sign(path, /*legacy=*/true);
  const std::string foreign = other_keys.Sign(path);
  const std::string own_comment = keys.Sign(path, false, "release 2.0");
  const std::string other_name = keys.Sign(dir.Write("other.xml", document));
  std::string altered_comment = current;
  altered_comment.replace(altered_comment.find("file:"), 5, "fil3:");

  const std::string kChanged =
      "Signature does not match: the version document is not the one the publisher signed.";
  const struct {
    const char* why;
    std::string document;
    std::string signature;
    std::string error;
  } kCases[] = {
      {"current, prehashed form", document, current, ""},
      {"legacy form", document, legacy, ""},
      {"a trusted comment without a file name", document, own_comment, ""},
      {"one byte changed after signing", document.substr(0, 20) + "3" + document.substr(21),
       current, kChanged},
      {"one byte changed, legacy form", document + " ", legacy, kChanged},
      {"signed by another key", document, foreign,
       "Signature made with another key: \"version.xml.minisig\" was not signed with the key in "
       "AppPubKey."},
      {"trusted comment altered", document, altered_comment,
       "Signature does not match: its trusted comment is not the one the publisher signed."},
      {"signature of another file name", document, other_name,
       "Signature made for another file: it names \"other.xml\", not \"version.xml\"."},
      {"malformed signature file", document, "<html>404</html>",
       "Malformed signature: \"version.xml.minisig\" is not a minisign signature file."},
  };
  for (const auto& c : kCases) {
    std::string error;
    try {
      VerifyDocument(sodium, key, c.document, c.signature, "version.xml", "version.xml.minisig");
    } catch (const ESignatureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.why;
  }
}

TEST(MinisignTest, MissingCryptoLibraryIsAClearError) {
  try {
    SodiumLibrary sodium("libsodium.so.0-not-there");
    FAIL() << "loaded a library that does not exist";
  } catch (const ESignatureError& e) {
    EXPECT_STREQ(e.what(),
                 "Signature check not possible: the crypto library libsodium.so.0-not-there cannot "
                 "be loaded; install the package libsodium23.");
  }
}

}  // namespace
}  // namespace zentrova::crypto
