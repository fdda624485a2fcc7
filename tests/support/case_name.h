// Names for the cases of a parameterised test, made from each case's `why` text, so that a
// failure reads as what the case is about.
#ifndef ZENTROVA_TESTS_SUPPORT_CASE_NAME_H_
#define ZENTROVA_TESTS_SUPPORT_CASE_NAME_H_

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zentrova::testing {

// "3_header_line_of_16_384_bytes": the case's index, then its `why` with every run of
// other characters turned into one underscore, cut at 60 characters.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.why; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return std::to_string(info.index) + "_" + name.substr(0, 60);
}

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_CASE_NAME_H_
