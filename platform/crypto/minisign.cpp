/*
 * Turns minisign text into fixed-size keys and signatures, then decides whether a document may be
 * believed. VerifyDocument drives the check in a fixed order: size limit, parsing, key lookup by
 * id, signature over the document, global signature over the comment, and last what that comment
 * says. File name, expiry and timestamp are just unproven text until the global signature holds,
 * so that step must stay last. The parsers answer bad input with an empty optional, which the
 * checking functions turn into an ESignatureError. Nothing is kept between calls: the keys, the
 * time and the crypto primitives come from the caller.
 */
#include "platform/crypto/minisign.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace zentrova::crypto {
namespace {

// The blank at the end belongs to both line prefixes: ParseSignature cuts the trusted one off by
// its length, and what is left must be exactly the text that the global signature covers.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Item prefixes are in lower case because FindSoleItem searches without regard to case and then
// demands this exact spelling.
constexpr std::string_view kFileItem = "file:";
constexpr std::string_view kExpiresItem = "expires:";
constexpr std::string_view kTimestampItem = "timestamp:";

// The six-bit value of a base64 character, or -1 for anything else. "=" also gives -1, which is
// how DecodeBase64 refuses padding in the middle of a text.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with its padding, nothing else in it; nothing when `text` is not that
// or does not decode to exactly `size` bytes. Bits of a padded group past the last byte are
// not looked at. Decoded here rather than by the crypto library: a configured key is read
// before that library is loaded, so that a malformed key is reported as such even where the
// library is missing, and the parsers run without it.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text, std::size_t size) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The longer ending is tested first, since a text that ends with "==" also ends with "=".
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  // The length alone settles the decoded size, before anything is allocated. A public key of 42
  // bytes takes 56 characters without padding; a signature line of 74 bytes takes 100 with one "="
  // (75 - 1).
  if (text.size() / 4 * 3 - padding != size) return std::nullopt;
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Padding counts as zero bits, so the last group also fills up to 24 bits and is written out
    // like the others.
    const int value = i < text.size() - padding ? Base64Value(text[i]) : 0;
    if (value < 0) return std::nullopt;
    group = (group << 6) | static_cast<unsigned>(value);
    if (i % 4 == 3) {
      // Four values make three bytes: "TWFu" is 19, 22, 5, 46, which join to 0x4D616E, the bytes
      // of "Man".
      for (int shift : {16, 8, 0}) bytes.push_back(static_cast<unsigned char>(group >> shift));
      group = 0;
    }
  }
  // Drops the one or two extra bytes that the padding produced.
  bytes.resize(size);
  return bytes;
}

// The next line of `text` from `at`, without LF and a CR before it; nothing at the end.
std::optional<std::string_view> NextLine(std::string_view text, std::size_t& at) {
  // A text that ends with LF has no further empty line after it. `at` may also be one past the
  // size, when the line before had no LF.
  if (at >= text.size()) return std::nullopt;
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at, end - at);
  at = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The caller answers for N readable bytes at `from`; here the exact size that DecodeBase64
// enforces guarantees them.
template <std::size_t N>
void CopyInto(std::array<unsigned char, N>& target, const unsigned char* from) {
  std::copy_n(from, N, target.begin());
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Does no checking of its own: callers pass ASCII digits only, and at most kMaxUnixTimeDigits of
// them, so the sum cannot overflow.
long long Number(std::string_view digits) {
  long long value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Looks at the shape alone: "2025-02-31" passes here and is refused by ExpiryTime. The size comes
// first because the indexing relies on it.
bool IsDate(std::string_view value) {
  return value.size() == 10 && value[4] == '-' && value[7] == '-' &&
         text::AllAsciiDigits(value.substr(0, 4)) && text::AllAsciiDigits(value.substr(5, 2)) &&
         text::AllAsciiDigits(value.substr(8, 2));
}

// "YYYY-MM-DD HH:MM:SS UTC"
std::string UtcText(std::chrono::sys_seconds time) {
  // Rounding down, not toward zero, keeps the time of day from being negative for times before
  // 1970.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(time - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()));
  return text;
}

// Items are separated by tabs, or by spaces when the comment holds no tab.
char ItemSeparator(std::string_view trusted_comment) {
  return trusted_comment.find('\t') == std::string_view::npos ? ' ' : '\t';
}

// What a trusted comment says of an item that may be there at most once.
struct SoleItem {
  bool clear = true;                 // false: `prefix` appears otherwise than as one item
  std::optional<std::string> value;  // behind the prefix; nothing when it appears nowhere
};

// The item of `trusted_comment` that starts with `prefix` (lower case), where `prefix`
// appears, in any letter case, only there.
SoleItem FindSoleItem(std::string_view trusted_comment, std::string_view prefix) {
  const char separator = ItemSeparator(trusted_comment);
  SoleItem found;
  // Goes on one byte after each hit, so the loop also sees the prefix inside other items and after
  // the item already found.
  for (std::size_t at = text::FindNoCase(trusted_comment, prefix); at != std::string_view::npos;
       at = text::FindNoCase(trusted_comment, prefix, at + 1)) {
    const bool starts_item = at == 0 || trusted_comment[at - 1] == separator;
    // Three things make the item unclear: a second appearance, one in the middle of an item, or
    // other letter case. "expires:2030-01-01 Expires:2031-01-01" fails at its second hit, although
    // the first was well formed.
    if (found.value || !starts_item || trusted_comment.substr(at, prefix.size()) != prefix) {
      return {.clear = false, .value = std::nullopt};
    }
    const std::size_t from = at + prefix.size();
    // The last item has no separator behind it; the minimum then turns npos into the end of the
    // comment.
    const std::size_t end = std::min(trusted_comment.find(separator, from), trusted_comment.size());
    found.value = std::string(trusted_comment.substr(from, end - from));
  }
  return found;
}

// "/v/version.xml", or "/v/version.xml?channel=stable" for a URL with a query.
std::string PathAndQuery(const DocumentPlace& place) {
  return place.query.empty() ? place.path : place.path + "?" + place.query;
}

// A "file:" value without a "/" names a document by its name; one with a "/" names its
// whole path, and its query behind a "?" (none, when the URL has none).
bool MatchesPlace(std::string_view file, const DocumentPlace& place) {
  if (file.find('/') == std::string_view::npos) return file == place.name;
  const std::size_t mark = file.find('?');
  // A missing "?" and an empty query count as the same, so a value without "?" matches only a URL
  // without a query.
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : file.substr(mark + 1);
  return file.substr(0, mark) == place.path && query == place.query;
}

// A comment without the item passes, as expiry is optional; an item that is there but unclear or
// unreadable fails instead of being taken as no expiry.
void CheckExpiry(std::string_view trusted_comment, std::chrono::sys_seconds now) {
  const SoleItem expires = FindSoleItem(trusted_comment, kExpiresItem);
  if (!expires.clear) {
    throw ESignatureError(
        "Signature with an unclear expiry: its trusted comment holds \"expires:\" otherwise "
        "than as one item of its own, in lower case, and no expiry is guessed.");
  }
  if (!expires.value) return;
  const std::optional<std::chrono::sys_seconds> until = ExpiryTime(*expires.value);
  if (!until) {
    throw ESignatureError("Signature with an unreadable expiry: " +
                          Quoted(std::string(kExpiresItem) + *expires.value) +
                          " is neither a date (YYYY-MM-DD) nor a Unix time.");
  }
  // The last second itself still holds; the signature has expired from the second after it.
  if (now > *until) {
    // A date is shown as the publisher wrote it, since `until` is by now the last second of that
    // day.
    const std::string when = IsDate(*expires.value) ? "through " + *expires.value + " (UTC)"
                                                    : "until " + UtcText(*until);
    throw ESignatureError("Signature expired: the publisher's signature held " + when +
                          ", and an old version document may be served in place of the current "
                          "one.");
  }
}

std::optional<std::int64_t> SignedTimestamp(std::string_view trusted_comment) {
  const SoleItem timestamp = FindSoleItem(trusted_comment, kTimestampItem);
  if (!timestamp.clear) {
    throw ESignatureError(
        "Signature with an unclear timestamp: its trusted comment holds \"timestamp:\" "
        "otherwise than as one item of its own, in lower case.");
  }
  if (!timestamp.value) return std::nullopt;
  // The digit limit is tested before Number runs, which has no overflow check.
  if (!text::AllAsciiDigits(*timestamp.value) || timestamp.value->size() > kMaxUnixTimeDigits) {
    throw ESignatureError("Signature with an unreadable timestamp: " +
                          Quoted(std::string(kTimestampItem) + *timestamp.value) +
                          " is not a Unix time.");
  }
  return Number(*timestamp.value);
}

}  // namespace

// The 42 bytes are the letters "Ed", the key id from offset 2 and the key from offset 10. A wrong
// length already fails in the decoding, so the fixed offsets stay inside the buffer.
std::optional<PublicKey> ParsePublicKey(std::string_view base64_line) {
  const auto bytes = DecodeBase64(text::TrimBlanksAndLineBreaks(base64_line), 2 + 8 + 32);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  CopyInto(key.key_id, bytes->data() + 2);
  CopyInto(key.key, bytes->data() + 10);
  return key;
}

// The four NextLine calls share `at`, so their order is the order of the lines in the file.
std::optional<Signature> ParseSignature(std::string_view file) {
  std::size_t at = 0;
  const auto untrusted = NextLine(file, at);
  const auto signature_line = NextLine(file, at);
  const auto trusted = NextLine(file, at);
  const auto global_line = NextLine(file, at);
  if (!untrusted || !signature_line || !trusted || !global_line ||
      !untrusted->starts_with(kUntrustedPrefix) || !trusted->starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto signature_bytes = DecodeBase64(*signature_line, 2 + 8 + 64);
  const auto global_bytes = DecodeBase64(*global_line, 64);
  if (!signature_bytes || !global_bytes || (*signature_bytes)[0] != 'E') return std::nullopt;
  Signature signature;
  // The second letter picks what was signed: "D" the hash of the document, "d" the document
  // itself. VerifyDocument branches on the flag set from it.
  const unsigned char algorithm = (*signature_bytes)[1];
  if (algorithm != 'D' && algorithm != 'd') return std::nullopt;
  signature.prehashed = algorithm == 'D';
  CopyInto(signature.key_id, signature_bytes->data() + 2);
  CopyInto(signature.signature, signature_bytes->data() + 10);
  // Taken over byte for byte: trimming or changing the text would make the global signature fail.
  signature.trusted_comment = std::string(trusted->substr(kTrustedPrefix.size()));
  CopyInto(signature.global_signature, global_bytes->data());
  return signature;
}

// Takes the first match and ignores later ones, unlike FindSoleItem, which refuses a repeated
// item.
std::optional<std::string> CommentItem(std::string_view trusted_comment, std::string_view prefix) {
  for (const std::string_view item :
       text::SplitView(trusted_comment, ItemSeparator(trusted_comment))) {
    if (item.starts_with(prefix)) return std::string(item.substr(prefix.size()));
  }
  return std::nullopt;
}

// The two forms cannot be confused, as a date holds hyphens and a Unix time digits only.
// "2025-03-10" gives 23:59:59 UTC of that day.
std::optional<std::chrono::sys_seconds> ExpiryTime(std::string_view value) {
  using namespace std::chrono;
  if (IsDate(value)) {
    const year_month_day date{year(static_cast<int>(Number(value.substr(0, 4)))),
                              month(static_cast<unsigned>(Number(value.substr(5, 2)))),
                              day(static_cast<unsigned>(Number(value.substr(8, 2))))};
    // Refuses days that do not exist, such as February 31, before the conversion below, which
    // would otherwise yield some other day.
    if (!date.ok()) return std::nullopt;
    // The signature holds through the day it names: it stops at the next midnight, UTC.
    return sys_seconds(sys_days(date) + days(1)) - seconds(1);
  }
  if (!text::AllAsciiDigits(value) || value.size() > kMaxUnixTimeDigits) return std::nullopt;
  return sys_seconds(seconds(Number(value)));
}

// Call this only with a comment whose global signature has been verified, since it trusts the text
// as the publisher's. The first rule broken decides the message: file, then expiry, then
// timestamp.
std::optional<std::int64_t> CheckTrustedComment(std::string_view trusted_comment,
                                                const DocumentPlace& place,
                                                std::chrono::sys_seconds now) {
  const std::optional<std::string> file = CommentItem(trusted_comment, kFileItem);
  if (!file) {
    throw ESignatureError(
        "Signature names no file: its trusted comment has no \"file:\" item, so it could stand "
        "for any document signed with the key.");
  }
  if (!MatchesPlace(*file, place)) {
    // The message names the place in the form the comment used, so that the two quoted names can
    // be compared directly.
    const bool whole_path = file->find('/') != std::string::npos;
    throw ESignatureError("Signature made for another file: it names " + Quoted(*file) + ", not " +
                          Quoted(whole_path ? PathAndQuery(place) : place.name) + ".");
  }
  CheckExpiry(trusted_comment, now);
  return SignedTimestamp(trusted_comment);
}

ESignatureError SignatureFileTooLarge(std::string_view signature_name) {
  return ESignatureError{"Malformed signature: " + Quoted(signature_name) + " is larger than " +
                         std::to_string(kMaxSignatureFileBytes / 1024) +
                         " KiB, and a minisign signature file is about 300 bytes."};
}

std::optional<std::int64_t> VerifyDocument(
    const SignaturePrimitives& crypto, std::span<const PublicKey> keys, std::string_view document,
    std::string_view signature_file, const DocumentPlace& place, std::string_view signature_name,
    std::chrono::sys_seconds now) {
  // Comes before parsing, so an oversized file is never split or decoded.
  if (signature_file.size() > kMaxSignatureFileBytes) throw SignatureFileTooLarge(signature_name);
  const std::optional<Signature> signature = ParseSignature(signature_file);
  if (!signature) {
    throw ESignatureError("Malformed signature: " + Quoted(signature_name) +
                          " is not a minisign signature file.");
  }
  // The signature names the key that made it: with the current and the next key
  // configured, a publisher changing keys is believed under either.
  const auto found = std::ranges::find(keys, signature->key_id, &PublicKey::key_id);
  // The key id only selects a key and proves nothing; the proof is the Ed25519 check with the key
  // found. If two keys share an id, the first is used.
  if (found == keys.end()) {
    throw ESignatureError("Signature made with another key: " + Quoted(signature_name) +
                          " was not signed with the key in AppPubKey.");
  }
  const PublicKey& key = *found;
  bool holds;
  if (signature->prehashed) {
    const auto hash = crypto.Blake2b512(document);
    // The signed message is the 64 raw hash bytes, passed with their length because zero bytes may
    // occur among them.
    holds = crypto.VerifyEd25519(
        signature->signature.data(),
        std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), key.key.data());
  } else {
    holds = crypto.VerifyEd25519(signature->signature.data(), document, key.key.data());
  }
  if (!holds) {
    throw ESignatureError(
        "Signature does not match: the version document is not the one the publisher signed.");
  }
  // Rebuilds the message of the global signature: the 64 signature bytes followed directly by the
  // comment text. This ties the comment to this one signature, so a comment from another signed
  // file cannot be put in its place.
  std::string signed_comment(reinterpret_cast<const char*>(signature->signature.data()),
                             signature->signature.size());
  signed_comment += signature->trusted_comment;
  if (!crypto.VerifyEd25519(signature->global_signature.data(), signed_comment, key.key.data())) {
    throw ESignatureError(
        "Signature does not match: its trusted comment is not the one the publisher signed.");
  }
  return CheckTrustedComment(signature->trusted_comment, place, now);
}

ESignatureError SignatureOlderThanAccepted(std::int64_t signed_at, std::int64_t accepted) {
  return ESignatureError{
      "Signature older than one accepted before: this version document was signed " +
      UtcText(std::chrono::sys_seconds(std::chrono::seconds(signed_at))) + ", and one signed " +
      UtcText(std::chrono::sys_seconds(std::chrono::seconds(accepted))) +
      " has been accepted already, so an old version document may be served "
      "in place of the current one."};
}

}  // namespace zentrova::crypto
