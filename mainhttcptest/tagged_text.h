// Tagged text: values written between "<Name>" and "</Name>", found by a plain byte search
// for the first opening and the first closing tag of that name. Not XML: nothing is
// decoded, letter case counts, and the two tags are searched independently.
#ifndef ZENTROVA_MAINHTTCPTEST_TAGGED_TEXT_H_
#define ZENTROVA_MAINHTTCPTEST_TAGGED_TEXT_H_

#include <string>
#include <string_view>

namespace zentrova {

// The bytes between the first "<TagName>" and the first "</TagName>" of AText. Empty when
// the opening tag is missing, the closing tag is missing, or the first closing tag starts
// before the value would. Never fails; works at any position in the text. The text is
// read where it lies: a version document may be 64 MiB, and each look-up copies only the value.
std::string GetValueFromTag(std::string_view TagName, std::string_view AText);

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_TAGGED_TEXT_H_
