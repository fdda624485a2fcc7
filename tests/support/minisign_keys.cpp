/*
 * Runs the minisign program to make a key pair in dir_ and later to sign with the secret key kept
 * there, reading each result back from the file the tool wrote.
 */
#include "tests/support/minisign_keys.h"

#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"

namespace zentrova::testing {
namespace {

void RunMinisign(std::vector<std::string> arguments) {
  const std::string minisign = FindProgram("minisign");
  if (minisign.empty()) throw std::runtime_error("minisign is not installed");
  arguments.insert(arguments.begin(), minisign);
  ChildProcess process(arguments, {.stdout_path = "/dev/null"});
  // After 30 seconds WaitExit gives nullopt, which also differs from 0, so a hang throws like a
  // failure and the destructor then stops the process.
  if (process.WaitExit(30000) != 0) throw std::runtime_error("minisign failed");
}

}  // namespace

MinisignKeys::MinisignKeys() {
  RunMinisign({"-G", "-W", "-p", dir_.path() + "/key.pub", "-s", dir_.path() + "/key.sec"});
  const std::string file = ReadFile(dir_.path() + "/key.pub");
  // The second line of the public key file.
  const std::size_t start = file.find('\n') + 1;
  // For "note\nKEY\n", start is 5 and the next line feed is at 8, so 3 bytes are taken.
  public_key_line_ = file.substr(start, file.find('\n', start) - start);
}

std::string MinisignKeys::Sign(const std::string& file, bool legacy,
                               const std::string& trusted_comment) const {
  std::vector<std::string> arguments = {"-S", "-s", dir_.path() + "/key.sec", "-m", file};
  if (legacy) arguments.push_back("-l");
  if (!trusted_comment.empty()) {
    arguments.push_back("-t");
    arguments.push_back(trusted_comment);
  }
  RunMinisign(arguments);
  return ReadFile(file + ".minisig");
}

}  // namespace zentrova::testing
