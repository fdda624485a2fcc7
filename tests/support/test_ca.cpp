#include "tests/support/test_ca.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"

namespace zentrova::testing {
namespace {

// Runs openssl with `args` in `dir` and waits for it; throws with its messages on failure.
void OpenSsl(const std::string& dir, const std::vector<std::string>& args) {
  const std::string openssl = FindProgram("openssl");
  if (openssl.empty())
    throw std::runtime_error("openssl is not installed (Debian package openssl)");
  const std::string log = dir + "/openssl.log";
  std::vector<char*> argv;
  std::vector<std::string> all = {openssl};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    FILE* out = freopen(log.c_str(), "w", stderr);
    if (out == nullptr || dup2(fileno(out), STDOUT_FILENO) < 0) _exit(127);
    execv(openssl.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string said;
    try {
      said = ReadFile(log);
    } catch (const std::exception&) {
    }
    throw std::runtime_error("openssl " + args[0] + " failed: " + said);
  }
}

const char kCaConfig[] =
    "[ca]\n"
    "default_ca = test\n"
    "[test]\n"
    "dir = .\n"
    "database = index.txt\n"
    "serial = serial\n"
    "new_certs_dir = .\n"
    "certificate = ca.pem\n"
    "private_key = ca.key\n"
    "default_md = sha256\n"
    "default_days = 30\n"
    "policy = any\n"
    "copy_extensions = copy\n"
    "unique_subject = no\n"
    "[any]\n"
    "commonName = supplied\n";

// The CA's own extensions, for its copies (its first certificate gets them from req).
const char kCaExtensions[] =
    "basicConstraints = critical,CA:TRUE\n"
    "keyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n";

const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                          "-nodes"};

}  // namespace

TestCa::TestCa(const std::string& name) : subject_("/CN=" + name) {
  const std::string& d = dir_.path();
  WriteFile(d + "/ca.cnf", kCaConfig);
  WriteFile(d + "/index.txt", "");
  WriteFile(d + "/serial", "01\n");
  WriteFile(d + "/ca-ext.cnf", kCaExtensions);
  std::vector<std::string> args = {"req", "-x509"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  args.insert(args.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", subject_,
                           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"});
  OpenSsl(d, args);
  ca_file_ = d + "/ca.pem";
}

ServerCertificate TestCa::Issue(const std::string& san, const std::string& not_before,
                                const std::string& not_after) {
  return Sign("Zentrova test server", san, not_before, not_after);
}

ServerCertificate TestCa::IssueForName(const std::string& common_name, const std::string& san) {
  return Sign(common_name, san, "", "");
}

ServerCertificate TestCa::Sign(const std::string& common_name, const std::string& san,
                               const std::string& not_before, const std::string& not_after) {
  const std::string& d = dir_.path();
  const std::string name = "server" + std::to_string(++issued_);
  std::vector<std::string> request = {"req"};
  request.insert(request.end(), kNewKey.begin(), kNewKey.end());
  request.insert(request.end(),
                 {"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + common_name});
  if (!san.empty()) request.insert(request.end(), {"-addext", "subjectAltName=" + san});
  OpenSsl(d, request);
  std::vector<std::string> sign = {"ca",  "-batch",      "-config", "ca.cnf",     "-notext",
                                   "-in", name + ".csr", "-out",    name + ".pem"};
  if (!not_before.empty()) sign.insert(sign.end(), {"-startdate", not_before});
  if (!not_after.empty()) sign.insert(sign.end(), {"-enddate", not_after});
  OpenSsl(d, sign);
  return {d + "/" + name + ".pem", d + "/" + name + ".key"};
}

ServerCertificate TestCa::SelfSigned(const std::string& san) {
  const std::string& d = dir_.path();
  const std::string name = "self" + std::to_string(++issued_);
  std::vector<std::string> args = {"req", "-x509"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  args.insert(args.end(), {"-keyout", name + ".key", "-out", name + ".pem", "-days", "30", "-subj",
                           "/CN=Zentrova self-signed server", "-addext", "subjectAltName=" + san});
  OpenSsl(d, args);
  return {d + "/" + name + ".pem", d + "/" + name + ".key"};
}

std::string TestCa::CaCopy(const std::string& not_before, const std::string& not_after) {
  const std::string& d = dir_.path();
  const std::string name = "ca-copy" + std::to_string(++issued_);
  OpenSsl(d, {"req", "-new", "-key", "ca.key", "-subj", subject_, "-out", name + ".csr"});
  OpenSsl(d, {"ca", "-batch", "-config", "ca.cnf", "-notext", "-selfsign", "-keyfile", "ca.key",
              "-extfile", "ca-ext.cnf", "-in", name + ".csr", "-out", name + ".pem", "-startdate",
              not_before, "-enddate", not_after});
  return d + "/" + name + ".pem";
}

void RehashDirectory(const std::string& dir) { OpenSsl(dir, {"rehash", "."}); }

}  // namespace zentrova::testing
