// minisign's public-key line and signature file, as a configuration and a server give them:
// parsing never fails loudly, and what parses is exactly what a canonical writing of the
// parsed parts gives back. The first byte chooses the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/crypto/minisign.h"

namespace {

std::string Base64(const unsigned char* data, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < size; at += 3) {
    unsigned group = data[at] << 16;
    if (at + 1 < size) group |= data[at + 1] << 8;
    if (at + 2 < size) group |= data[at + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += at + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    text += at + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return text;
}

template <class... Parts>
std::string Bytes(const Parts&... parts) {
  std::string bytes;
  (bytes.append(reinterpret_cast<const char*>(parts.data()), parts.size()), ...);
  return bytes;
}

std::string Base64(const std::string& bytes) {
  return Base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentrova::crypto;
  zentrova::fuzz::FuzzInput input(data, size);
  const bool key_line = input.Byte() % 2 == 0;
  const std::string text = input.Rest();

  if (key_line) {
    const auto key = ParsePublicKey(text);
    if (!key) return 0;
    // 42 bytes are 56 base64 letters without padding: the line can only be that writing.
    const std::string canonical = Base64(Bytes(std::string("Ed"), key->key_id, key->key));
    ZENTROVA_FUZZ_CHECK(text.find(canonical) != std::string::npos, text, canonical);
    ZENTROVA_FUZZ_CHECK(ParsePublicKey(canonical).has_value(), canonical);
    return 0;
  }

  const auto signature = ParseSignature(text);
  if (!signature) return 0;
  ZENTROVA_FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos,
                      signature->trusted_comment);
  const auto name = CommentItem(signature->trusted_comment, "file:");
  if (name) {
    ZENTROVA_FUZZ_CHECK(name->find('\t') == std::string::npos, signature->trusted_comment, *name);
    ZENTROVA_FUZZ_CHECK(signature->trusted_comment.find("file:" + *name) != std::string::npos,
                        signature->trusted_comment, *name);
  }
  // Whatever the publisher wrote as an expiry, reading it never fails loudly, and a time
  // read from a date falls on the last second of a day.
  if (const auto expires = CommentItem(signature->trusted_comment, "expires:")) {
    const auto until = ExpiryTime(*expires);
    if (until && expires->size() == 10 && (*expires)[4] == '-') {
      ZENTROVA_FUZZ_CHECK((until->time_since_epoch().count() + 1) % 86400 == 0, *expires);
    }
  }
  // Written again as the tool writes it, the parts read back the same. CR LF line ends keep
  // a CR that ends the trusted comment itself.
  const std::string algorithm = signature->prehashed ? "ED" : "Ed";
  const std::string rewritten = "untrusted comment: x\r\n" +
                                Base64(Bytes(algorithm, signature->key_id, signature->signature)) +
                                "\r\n" + "trusted comment: " + signature->trusted_comment + "\r\n" +
                                Base64(Bytes(signature->global_signature)) + "\r\n";
  const auto again = ParseSignature(rewritten);
  ZENTROVA_FUZZ_CHECK(again.has_value(), text, rewritten);
  ZENTROVA_FUZZ_CHECK(again->prehashed == signature->prehashed &&
                          again->key_id == signature->key_id &&
                          again->signature == signature->signature &&
                          again->trusted_comment == signature->trusted_comment &&
                          again->global_signature == signature->global_signature,
                      text, rewritten);
  return 0;
}
