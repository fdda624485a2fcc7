// Where the test data lies: ZENTROVA_SOURCE_DIR from the environment, else the source tree
// this test was built from.
#ifndef ZENTROVA_TESTS_SUPPORT_SOURCE_DIR_H_
#define ZENTROVA_TESTS_SUPPORT_SOURCE_DIR_H_

#include <cstdlib>
#include <string>

namespace zentrova::testing {

inline std::string SourceDir() {
  if (const char* dir = std::getenv("ZENTROVA_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return ZENTROVA_BUILT_FROM_SOURCE_DIR;
}

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_SOURCE_DIR_H_
