#include "tests/support/test_ca.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/source_dir.h"

namespace zentrova::testing {
namespace {

// Runs tests/support/test_ca.py (the one authority the C++ tests, the Python tests and the
// benchmark share) with `args` and waits for it: what it printed, without the line feed.
// Throws with its messages on failure.
std::string TestCaScript(const std::string& dir, const std::vector<std::string>& args) {
  const std::string python = FindProgram("python3");
  if (python.empty()) throw std::runtime_error("python3 is not installed");
  TempDir scratch;
  const std::string out = scratch.path() + "/out", err = scratch.path() + "/err";
  std::vector<std::string> argv = {python, SourceDir() + "/tests/support/test_ca.py", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess script(argv, {.stdout_path = out, .stderr_path = err});
  // openssl makes a key in milliseconds; a minute is a hung child, not a slow one.
  const std::optional<int> status = script.WaitExit(60'000);
  if (status != 0) throw std::runtime_error("test_ca.py " + args[0] + ": " + ReadFile(err));
  std::string said = ReadFile(out);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

ServerCertificate CertificateAndKey(const std::string& line) {
  std::istringstream words(line);
  ServerCertificate made;
  words >> made.cert_file >> made.key_file;
  return made;
}

}  // namespace

TestCa::TestCa(const std::string& name) {
  ca_file_ = TestCaScript(dir_.path() + "/ca", {"new", "--name", name});
}

std::string TestCa::dir() const { return dir_.path() + "/ca"; }

ServerCertificate TestCa::Issue(const std::string& san, const std::string& not_before,
                                const std::string& not_after) {
  std::vector<std::string> args = {"issue", "--san", san};
  if (!not_before.empty()) args.insert(args.end(), {"--start", not_before});
  if (!not_after.empty()) args.insert(args.end(), {"--end", not_after});
  return CertificateAndKey(TestCaScript(dir(), args));
}

ServerCertificate TestCa::IssueForName(const std::string& common_name, const std::string& san) {
  return CertificateAndKey(
      TestCaScript(dir(), {"issue-for-name", "--cn", common_name, "--san", san}));
}

ServerCertificate TestCa::SelfSigned(const std::string& san) {
  return CertificateAndKey(TestCaScript(dir(), {"self-signed", "--san", san}));
}

std::string TestCa::CaCopy(const std::string& not_before, const std::string& not_after) {
  return TestCaScript(dir(), {"ca-copy", "--start", not_before, "--end", not_after});
}

void RehashDirectory(const std::string& dir) { TestCaScript(dir, {"rehash"}); }

}  // namespace zentrova::testing
