// The signed version document end to end: the built program with a publisher's key in its
// configuration, against nginx serving documents signed by the real minisign when the test
// runs. One table of cases for http and https.
#ifndef ZENTROVA_TESTS_E2E_SIGNED_CASES_H_
#define ZENTROVA_TESTS_E2E_SIGNED_CASES_H_

#include <functional>
#include <string>
#include <vector>

namespace zentrova::testing {

class NginxServer;

// What the case table needs of nginx's server block (NginxServer's `server_lines`):
// folders whose documents it labels with a charset of its own, and one where a missing
// signature's 404 page is larger than a signature file may be.
std::string SignedCasesServerLines();

// Serves the case table's documents from `www` (nginx's root) through `nginx`, started with
// SignedCasesServerLines(), and runs the program once per case, `env` added to its
// environment (a trust store for https).
void RunSignedCases(const std::string& www, const NginxServer& nginx,
                    const std::vector<std::string>& env);

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_E2E_SIGNED_CASES_H_
