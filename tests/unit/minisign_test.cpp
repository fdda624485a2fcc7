// minisign's formats and the document check, against signatures the real minisign tool
// makes when the test runs, and the crypto library loaded as the program loads it.
#include "platform/crypto/minisign.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/crypto/sodium_library.h"
#include "tests/support/minisign_keys.h"
#include "tests/support/temp_dir.h"

namespace zentrova::crypto {
namespace {

using testing::MinisignKeys;
using testing::ReadFile;
using testing::TempDir;

// A real key line, of a key made once with minisign -G; its key id is 47A5EF08E6C3B0BB.
const std::string kKeyLine = "RWS7sMPmCO+lRxuVAdzw6RNIjLIyTAJ+GZJGtog0uoXW6EJPKJ4atfBt";
// The id in the order its bytes stand in the key, which is the reverse of how it is printed:
// 47A5EF08E6C3B0BB ends in BB, and 0xBB comes first here. A key and a signature are matched by
// these eight bytes, so the key test and the signature test below both compare with this one
// constant.
const KeyId kKeyId = {0xBB, 0xB0, 0xC3, 0xE6, 0x08, 0xEF, 0xA5, 0x47};
// A real signature file of that key, prehashed, for the file "version.xml" holding "hello".
const std::string kSignatureFile =
    "untrusted comment: signature from minisign secret key\n"
    "RUS7sMPmCO+lR8HRSWL39U81dGGcFVkqIkUFj8oRrxlVHWI7/u1d6ACm9lh0vC9TPxJ9QTADtZzlNiZEIo6aQm5flisr"
    "xYn6dQA=\n"
    "trusted comment: timestamp:1797359602\tfile:version.xml\thashed\n"
    "d04Eqh1M98KQqK2H7Pzvxsv9rEjJv7LWjyPAU+Ntpkywo8PCOwrAN7wzNuqHCANT9TP5Kh2U9zTgJCZdgm3GCg==\n";

// The refused cases are mostly one edit away from the good line, so a failure points at one rule.
// kKeyLine has 56 base64 characters, which is 42 bytes. With "AAAA" added it is still well-formed
// base64, but of 45 bytes, so the length has to be checked after decoding as well. The "*" and the
// inner blank replace a character instead of adding one, so the length stays at 56 and only the
// alphabet can refuse them.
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
    // A wrong verdict is recorded and the loop goes on, so one run shows each failing case. The
    // key id is read only when a key came back, because an empty optional must not be
    // dereferenced.
    EXPECT_EQ(key.has_value(), c.valid) << c.why;
    if (key) {
      EXPECT_EQ(key->key_id, kKeyId) << c.why;
    }
  }
}

TEST(MinisignTest, SignatureFiles) {
  // The file in its four lines, each with its line feed, so that a case can swap or drop one line
  // and join the rest. The first is cut out of kSignatureFile, with + 1 to keep the line feed; the
  // other three are written out again.
  const std::string lines[4] = {
      kSignatureFile.substr(0, kSignatureFile.find('\n') + 1),
      "RUS7sMPmCO+lR8HRSWL39U81dGGcFVkqIkUFj8oRrxlVHWI7/u1d6ACm9lh0vC9TPxJ9QTADtZzlNiZEIo6aQm5flisr"
      "xYn6dQA=\n",
      "trusted comment: timestamp:1797359602\tfile:version.xml\thashed\n",
      "d04Eqh1M98KQqK2H7Pzvxsv9rEjJv7LWjyPAU+Ntpkywo8PCOwrAN7wzNuqHCANT9TP5Kh2U9zTgJCZdgm3GCg==\n"};
  // Guards the copies above: if kSignatureFile is replaced and the lines are not, the cases would
  // test some other file. ASSERT ends the test here, before any case is built from them.
  ASSERT_EQ(lines[0] + lines[1] + lines[2] + lines[3], kSignatureFile);
  // Parsing judges form only. The legacy case puts "RW" for the first two characters and keeps
  // signature bytes made for the prehashed form, and it still parses. The CR LF case first drops
  // the line feed with size() - 1, so that the line ends in one CR LF, and it leaves later lines
  // with LF alone, so mixed line ends are accepted. Cutting four characters removes a whole base64
  // group, which leaves decodable text that is three bytes short.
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
  // FAIL returns from the test, so parsed holds a value in the lines below.
  if (!parsed) FAIL() << "minisign's own signature file does not parse";
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_EQ(parsed->key_id, kKeyId);
  // The comment comes back without its "trusted comment: " prefix and without the line end, but
  // with its tabs. CommentItem and CheckTrustedComment take the text in this form, and the tabs
  // decide how it is split.
  EXPECT_EQ(parsed->trusted_comment, "timestamp:1797359602\tfile:version.xml\thashed");
}

// The separator depends on the comment. Where there is a tab, only tabs separate, so
// "timestamp:1\tfile:my version.xml" gives "my version.xml". Where there is none, blanks separate,
// so "file:/a/v.xml expires:2027-01-01" gives "/a/v.xml". No such item gives nullopt, while an
// item with nothing after its prefix gives an empty string; callers can tell the two apart.
TEST(MinisignTest, ItemsOfTheTrustedComment) {
  const struct {
    const char* comment;
    const char* prefix;
    std::optional<std::string> value;
  } kCases[] = {
      {"timestamp:1\tfile:version.xml\thashed", "file:", "version.xml"},  // as the tool writes it
      {"timestamp:1\tfile:version.xml", "file:", "version.xml"},          // legacy: no "hashed"
      {"timestamp:1\tfile:my version.xml", "file:", "my version.xml"},    // tabs keep blanks
      {"file:/a/v.xml expires:2027-01-01", "file:", "/a/v.xml"},          // by hand, with spaces
      {"file:/a/v.xml expires:2027-01-01", "expires:", "2027-01-01"},
      {"file:/a/v.xml\texpires:1797359602", "expires:", "1797359602"},
      {"file:a file:b", "file:", "a"},  // the first one counts
      {"file:", "file:", ""},           // an empty name is a name
      {"release 2.0", "file:", std::nullopt},
      {"myfile:x", "file:", std::nullopt},  // an item starts with its prefix
      {"", "file:", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CommentItem(c.comment, c.prefix), c.value) << c.comment << " / " << c.prefix;
  }
}

TEST(MinisignTest, ExpiryTimes) {
  using namespace std::chrono;
  // Midnight UTC at the start of the given day. The date cases take the day after and go back one
  // second: "2027-01-31" becomes 2027-02-01 00:00:00 less one second, which is 2027-01-31
  // 23:59:59, the last second that still counts.
  const auto on = [](int y, unsigned m, unsigned d) {
    return sys_seconds(sys_days(year_month_day(year(y), month(m), day(d))));
  };
  // Two forms are accepted: a full date with two-digit month and day, and a plain run of up to 11
  // digits taken as Unix seconds. "2027-02-29" has the right shape and is refused because the
  // calendar has no such day. Anything else gives nullopt, which CheckTrustedComment reports as an
  // unreadable expiry and does not treat as no expiry.
  const struct {
    const char* value;
    std::optional<sys_seconds> until;
  } kCases[] = {
      {"2027-01-31", on(2027, 2, 1) - seconds(1)},  // holds through the day it names
      {"2028-02-29", on(2028, 3, 1) - seconds(1)},  // a leap day
      {"1797359602", sys_seconds(seconds(1797359602))},
      {"0", sys_seconds(seconds(0))},
      {"99999999999", sys_seconds(seconds(99999999999))},  // the most digits taken
      {"100000000000", std::nullopt},                      // one digit more
      {"2027-02-29", std::nullopt},                        // no such day
      {"2027-13-01", std::nullopt},
      {"2027-1-01", std::nullopt},
      {"2027/01/01", std::nullopt},
      {"-1", std::nullopt},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(ExpiryTime(c.value), c.until) << c.value;
}

// Expected when "expires:" occurs in the comment in any other way than as one item. Ignoring such
// text would turn a signature meant to run out into one without an end, so it is refused.
const std::string kUnclearExpiry =
    "Signature with an unclear expiry: its trusted comment holds \"expires:\" otherwise than as "
    "one item of its own, in lower case, and no expiry is guessed.";
// The same rule for the timestamp, which is handed back to the caller: with two of them, or one in
// another spelling, there is no single value to return.
const std::string kUnclearTimestamp =
    "Signature with an unclear timestamp: its trusted comment holds \"timestamp:\" otherwise "
    "than as one item of its own, in lower case.";

// The clock is passed in, so the edges of an expiry can be tested to the second. The file item is
// checked before the expiry: "file:other.xml expires:2000-01-01" breaks both rules and is reported
// for its name.
TEST(MinisignTest, WhatTheTrustedCommentVouchesFor) {
  using namespace std::chrono;
  // A file item with a slash in it is held against the path, one without against the bare name.
  // That is why "fotonota/version.xml" is refused with the whole path in the message, and why
  // another product's path fails although its last part is the same.
  const DocumentPlace place{"/fotonota/version.xml", "version.xml"};
  const sys_seconds noon_2027_01_31 = sys_days(year(2027) / 1 / 31) + hours(12);
  // The first second after an expiry of 2027-01-31, which holds through 23:59:59 of that day. The
  // noon value above lies inside the same day and must still pass.
  const sys_seconds next_midnight = sys_days(year(2027) / 2 / 1);
  const struct {
    const char* why;
    const char* comment;
    sys_seconds now;
    std::string error;
    // Defaults to none, so a case names a timestamp only if its comment has one that is accepted.
    // In the cases that throw, this value is not compared at all.
    std::optional<std::int64_t> timestamp = std::nullopt;
  } kCases[] = {
      {"the tool's default: the name", "timestamp:1\tfile:version.xml\thashed", noon_2027_01_31, "",
       1},
      {"the whole path", "file:/fotonota/version.xml", noon_2027_01_31, ""},
      {"no file item", "timestamp:1\thashed", noon_2027_01_31,
       "Signature names no file: its trusted comment has no \"file:\" item, so it could stand "
       "for any document signed with the key."},
      {"another name", "file:other.xml", noon_2027_01_31,
       "Signature made for another file: it names \"other.xml\", not \"version.xml\"."},
      {"another product's path, same name", "file:/pixelo/version.xml", noon_2027_01_31,
       "Signature made for another file: it names \"/pixelo/version.xml\", not "
       "\"/fotonota/version.xml\"."},
      {"a path without its leading slash", "file:fotonota/version.xml", noon_2027_01_31,
       "Signature made for another file: it names \"fotonota/version.xml\", not "
       "\"/fotonota/version.xml\"."},
      {"expires on this day: still holds", "file:version.xml expires:2027-01-31", noon_2027_01_31,
       ""},
      {"expired the day before", "file:version.xml expires:2027-01-30", noon_2027_01_31,
       "Signature expired: the publisher's signature held through 2027-01-30 (UTC), and an old "
       "version document may be served in place of the current one."},
      {"the day after, at midnight", "file:version.xml\texpires:2027-01-31", next_midnight,
       "Signature expired: the publisher's signature held through 2027-01-31 (UTC), and an old "
       "version document may be served in place of the current one."},
      {"a Unix time, at the second", "file:version.xml expires:1801137600",
       sys_seconds(seconds(1801137600)), ""},
      {"a Unix time, one second past", "file:version.xml expires:1801137600",
       sys_seconds(seconds(1801137601)),
       "Signature expired: the publisher's signature held until 2027-01-28 12:00:00 UTC, and an "
       "old version document may be served in place of the current one."},
      {"an expiry that is no time", "file:version.xml expires:soon", noon_2027_01_31,
       "Signature with an unreadable expiry: \"expires:soon\" is neither a date (YYYY-MM-DD) nor "
       "a Unix time."},
      {"the name is checked before the expiry", "file:other.xml expires:2000-01-01",
       noon_2027_01_31,
       "Signature made for another file: it names \"other.xml\", not \"version.xml\"."},
      {"a query the URL does not have", "file:/fotonota/version.xml?channel=beta", noon_2027_01_31,
       "Signature made for another file: it names \"/fotonota/version.xml?channel=beta\", not "
       "\"/fotonota/version.xml\"."},
      // an expiry is read as one lower-case item, or not at all
      {"\"Expires:\" with a capital", "file:version.xml Expires:2020-01-01", noon_2027_01_31,
       kUnclearExpiry},
      {"two expiries, the later first", "file:version.xml expires:2999-12-31 expires:2000-01-01",
       noon_2027_01_31, kUnclearExpiry},
      {"an expiry inside a tab-separated item",
       "timestamp:1\tfile:version.xml\tnote expires:2020-01-01", noon_2027_01_31, kUnclearExpiry},
      // the timestamp, for the caller: digits, as the tool writes them
      {"the tool's own timestamp", "timestamp:1797359602\tfile:version.xml\thashed",
       noon_2027_01_31, "", 1797359602},
      {"a timestamp of the most digits taken", "file:version.xml timestamp:99999999999",
       noon_2027_01_31, "", 99999999999},
      {"a timestamp of one digit more", "file:version.xml timestamp:100000000000", noon_2027_01_31,
       "Signature with an unreadable timestamp: \"timestamp:100000000000\" is not a Unix time."},
      {"a timestamp that is no number", "file:version.xml timestamp:-1", noon_2027_01_31,
       "Signature with an unreadable timestamp: \"timestamp:-1\" is not a Unix time."},
      {"an empty timestamp", "file:version.xml timestamp:", noon_2027_01_31,
       "Signature with an unreadable timestamp: \"timestamp:\" is not a Unix time."},
      {"two timestamps", "timestamp:2\tfile:version.xml\ttimestamp:1", noon_2027_01_31,
       kUnclearTimestamp},
      {"\"Timestamp:\" with a capital", "file:version.xml Timestamp:1", noon_2027_01_31,
       kUnclearTimestamp},
  };
  for (const auto& c : kCases) {
    // Starts empty for each case and is filled only by a caught error. An accepted comment
    // therefore has to match an expected "", and a check that should have thrown but did not fails
    // on the comparison after the try block.
    std::string error;
    try {
      // When the call throws, this comparison is skipped and the error text alone decides. The
      // texts are compared whole, so a change of wording in the check has to be made in the table
      // too.
      EXPECT_EQ(CheckTrustedComment(c.comment, place, c.now), c.timestamp) << c.why;
    } catch (const ESignatureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.why;
  }
}

// With a query in the URL, a whole path names it too; a bare name stays a name.
TEST(MinisignTest, FileItemOfADocumentWithAQuery) {
  // The third member is the query without its "?". The check joins it to the path, so the name to
  // match is "/v/version.xml?channel=stable". It matters because two channels can share one path,
  // and a signature for one must not pass for the other.
  const DocumentPlace stable{"/v/version.xml", "version.xml", "channel=stable"};
  // No comment in this table has an expiry, so any fixed time gives the same results.
  const auto now = std::chrono::sys_seconds(std::chrono::seconds(1801137600));
  const struct {
    const char* why;
    const char* comment;
    std::string error;
  } kCases[] = {
      {"the path and the query", "file:/v/version.xml?channel=stable", ""},
      {"a bare name", "timestamp:1\tfile:version.xml\thashed", ""},
      {"the path without the query: the other channel's signature", "file:/v/version.xml",
       "Signature made for another file: it names \"/v/version.xml\", not "
       "\"/v/version.xml?channel=stable\"."},
      {"another query", "file:/v/version.xml?channel=beta",
       "Signature made for another file: it names \"/v/version.xml?channel=beta\", not "
       "\"/v/version.xml?channel=stable\"."},
      {"a query after a bare name", "file:version.xml?channel=stable",
       "Signature made for another file: it names \"version.xml?channel=stable\", not "
       "\"version.xml\"."},
  };
  for (const auto& c : kCases) {
    std::string error;
    try {
      // The returned timestamp is not looked at here, only whether the file item is accepted and
      // with which text it is refused.
      CheckTrustedComment(c.comment, stable, now);
    } catch (const ESignatureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.why;
  }
}

TEST(MinisignTest, SignedDocumentsAgainstRealSignatures) {
  const MinisignKeys keys;
  // A second, separate key pair. Its signatures are well formed and cover the same document, so
  // the key id is what sets them apart.
  const MinisignKeys other_keys;
  const SodiumLibrary sodium;
  const std::optional<PublicKey> parsed_key = ParsePublicKey(keys.public_key_line());
  if (!parsed_key) FAIL() << "minisign's own public key does not parse";
  const PublicKey& key = *parsed_key;
  const TempDir dir;
  // Holds a CR LF, a lone LF and the byte E9, which is not valid UTF-8 in this place. The
  // signature covers bytes, so a step that converted line ends or the encoding would make the
  // genuine cases fail.
  const std::string document = "<AppVersAvailable>2.0.0.0</AppVersAvailable>\r\n\xE9\n";
  const std::string path = dir.Write("version.xml", document);
  // The tool puts the name of the signed file into its default trusted comment, so the file has to
  // be called version.xml to match the place given below.
  const std::string current = keys.Sign(path);
  const std::string legacy = keys.Sign(path, /*legacy=*/true);
  const std::string foreign = other_keys.Sign(path);
  // A comment of one's own replaces the default one, and with it the file item. The signature
  // itself is genuine, so the refusal comes from what the comment lacks.
  const std::string own_comment = keys.Sign(path, false, "release 2.0");
  const std::string whole_path = keys.Sign(path, false, "file:/app/version.xml expires:2099-12-31");
  const std::string expired = keys.Sign(path, false, "file:version.xml expires:2000-01-01");
  // The same bytes signed under another name. Key and document signature both hold, which leaves
  // the file item as the only reason to refuse.
  const std::string other_name = keys.Sign(dir.Write("other.xml", document));
  std::string altered_comment = current;
  // The same length and still a well-formed file, so only the signature over the trusted comment
  // can tell. The altered text no longer has a file item either, yet the expected error is the
  // mismatch: the comment is proved genuine before its items are read.
  altered_comment.replace(altered_comment.find("file:"), 5, "fil3:");
  // Lines after the four are ignored: a genuine signature grown to the limit, and past it.
  const std::string at_limit = current + std::string(kMaxSignatureFileBytes - current.size(), '#');

  // The current and the legacy form are expected to fail with the same text.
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
      {"the whole path, not yet expired", document, whole_path, ""},
      {"a signature file at the size limit", document, at_limit, ""},
      {"one byte past the size limit", document, at_limit + "#",
       "Malformed signature: \"version.xml.minisig\" is larger than 4 KiB, and a minisign "
       "signature file is about 300 bytes."},
      {"a trusted comment without a file name", document, own_comment,
       "Signature names no file: its trusted comment has no \"file:\" item, so it could stand "
       "for any document signed with the key."},
      {"expired", document, expired,
       "Signature expired: the publisher's signature held through 2000-01-01 (UTC), and an old "
       "version document may be served in place of the current one."},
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
  const DocumentPlace place{"/app/version.xml", "version.xml"};
  // The real clock, cut to the whole seconds that the check takes. The cases allow for it with
  // expiries far to either side, 2000-01-01 and 2099-12-31.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (const auto& c : kCases) {
    std::string error;
    try {
      // The keys are passed as a pointer and a count, here a list of one. The file name given near
      // the end is the one that turns up in the error texts.
      VerifyDocument(sodium, {&key, 1}, c.document, c.signature, place, "version.xml.minisig", now);
    } catch (const ESignatureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.why;
  }
}

// While a publisher changes keys, the configuration holds the current key and the next: the
// signature's key id picks the one it is checked with, and the tool's timestamp comes back.
TEST(MinisignTest, EitherOfTwoKeys) {
  const MinisignKeys current;
  const MinisignKeys next;
  // Not put into the list of accepted keys, so its signatures stand for those of a stranger.
  const MinisignKeys third;
  const SodiumLibrary sodium;
  const std::optional<PublicKey> current_key = ParsePublicKey(current.public_key_line());
  const std::optional<PublicKey> next_key = ParsePublicKey(next.public_key_line());
  if (!current_key || !next_key) FAIL() << "minisign's own public keys do not parse";
  // The array is passed whole to VerifyDocument, and a signature by either key must be accepted,
  // wherever that key stands in it.
  const PublicKey keys[] = {*current_key, *next_key};
  const TempDir dir;
  const std::string path = dir.Write("version.xml", "<AppVersAvailable>2.0</AppVersAvailable>");
  // Read back from the file that gets signed, so the bytes checked are the bytes the tool saw.
  const std::string document = ReadFile(path);
  const struct {
    const char* why;
    // A reference to one of the key objects above, so the table must not outlive them.
    const MinisignKeys& signer;
    std::string error;
  } kCases[] = {
      {"signed with the current key", current, ""},
      {"signed with the next key", next, ""},
      {"signed with a third key", third,
       "Signature made with another key: \"version.xml.minisig\" was not signed with the key in "
       "AppPubKey."},
  };
  const DocumentPlace place{"/app/version.xml", "version.xml"};
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (const auto& c : kCases) {
    const std::string signature = c.signer.Sign(path);
    std::string error;
    // Stays empty if the check throws, and is set only by a signature that was accepted.
    std::optional<std::int64_t> timestamp;
    try {
      timestamp =
          VerifyDocument(sodium, keys, document, signature, place, "version.xml.minisig", now);
    } catch (const ESignatureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.why;
    // A refused signature yields no timestamp, so there is nothing left to compare.
    if (!c.error.empty()) continue;
    // minisign writes "timestamp:NNN" first in its default trusted comment.
    const std::size_t at = signature.find("trusted comment: timestamp:") + 27;
    // The expected number is cut from the signature text itself, independently of the parser. The
    // searched text has 27 characters, 17 for "trusted comment: " and 10 for "timestamp:", so at
    // is the first digit, and the number runs up to the next tab. The first line also contains
    // "trusted comment: ", but not followed by "timestamp:", so the search passes it by.
    EXPECT_EQ(timestamp, std::stoll(signature.substr(at, signature.find('\t', at) - at))) << c.why;
  }
}

// Takes two digits at a time, so "ba80" gives the two bytes BA and 80. The bound i + 1 leaves out
// a single digit at the end, and an empty text gives an empty string. The result may hold zero
// bytes, so its length has to come from the string.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    // std::stoi needs a std::string, hence the copy of the two digits. It throws if they do not
    // start with a hex digit, which fails the test.
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Gives a view into the caller's string, without a copy, so that string has to live and stay
// unchanged while the pointer is used. No length goes with it: the caller must supply the full 64
// bytes of an Ed25519 signature or 32 of a public key.
const unsigned char* Bytes(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The primitives the check takes, as the program loads them, against published vectors:
// BLAKE2b-512 of "abc" (RFC 7693) and Ed25519's first test (RFC 8032, an empty message).
TEST(MinisignTest, PrimitivesGiveTheKnownAnswers) {
  const SodiumLibrary sodium;
  // Called through the interface, so what is tested is the hash and the verification as code that
  // knows only SignaturePrimitives gets them.
  const SignaturePrimitives& primitives = sodium;
  const auto hash = primitives.Blake2b512("abc");
  // The hash is copied into a string so that it can be compared with what FromHex returns, all 64
  // bytes including any zero.
  EXPECT_EQ(std::string(hash.begin(), hash.end()),
            FromHex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                    "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
  const std::string key =
      FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string signature = FromHex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
      "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // The two failing cases matter as much as the vector: a function that accepted everything would
  // pass the first alone. XOR with 1 flips the lowest bit of the first byte, E5 to E4, and the
  // rest of the signature is kept.
  const struct {
    std::string message;
    std::string signature;
    bool holds;
    const char* why;
  } kCases[] = {
      {"", signature, true, "the vector"},
      {"x", signature, false, "another message"},
      {"", std::string(1, static_cast<char>(signature[0] ^ 1)) + signature.substr(1), false,
       "one bit of the signature changed"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(primitives.VerifyEd25519(Bytes(c.signature), c.message, Bytes(key)), c.holds)
        << c.why;
  }
}

TEST(MinisignTest, MissingCryptoLibraryIsAClearError) {
  try {
    // The library is loaded in the constructor, so the error comes before any check is asked for.
    // The suffix makes a name that is not found even where libsodium is installed.
    SodiumLibrary sodium("libsodium.so.0-not-there");
    // Reached only if the constructor did not throw; without it the test would pass with no error
    // raised.
    FAIL() << "loaded a library that does not exist";
  } catch (const ESignatureError& e) {
    // The text repeats the library name that was passed in and says which package to install.
    // EXPECT_STREQ compares the characters, where EXPECT_EQ on two C strings would compare
    // pointers.
    EXPECT_STREQ(e.what(),
                 "Signature check not possible: the crypto library libsodium.so.0-not-there cannot "
                 "be loaded; install the package libsodium23.");
  }
}

}  // namespace
}  // namespace zentrova::crypto
