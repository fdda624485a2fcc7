// A publisher's side for tests, with the real minisign tool: a key pair made when the test
// runs (nothing secret is kept in the source tree) and signatures of files, in both forms
// the tool writes.
#ifndef ZENTROVA_TESTS_SUPPORT_MINISIGN_KEYS_H_
#define ZENTROVA_TESTS_SUPPORT_MINISIGN_KEYS_H_

#include <string>

#include "tests/support/temp_dir.h"

namespace zentrova::testing {

class MinisignKeys {
 public:
  // Makes a key pair without a password in a private folder. Throws std::runtime_error when
  // minisign is missing or fails.
  MinisignKeys();

  // The base64 line of the public key, as a configuration's AppPubKey holds it.
  const std::string& public_key_line() const { return public_key_line_; }

  // The signature file minisign writes for `file` (a path): the current, prehashed form, or
  // the legacy one; with `trusted_comment` in place of the tool's default. The signature
  // file itself is left beside `file`, named as the tool names it.
  std::string Sign(const std::string& file, bool legacy = false,
                   const std::string& trusted_comment = "") const;

 private:
  TempDir dir_;
  std::string public_key_line_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_MINISIGN_KEYS_H_
