// A list of byte-string lines loaded from a file, as the configuration is read: every
// line break (CR LF, lone CR, lone LF) ends a line, and the text gives each line back
// followed by one LF.
#ifndef ZENTROVA_PLATFORM_OS_STRING_LIST_H_
#define ZENTROVA_PLATFORM_OS_STRING_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::os {

// Splits bytes into lines at CR LF, a lone CR or a lone LF; the line-break bytes belong to
// no line, and bytes after the last break form a last line.
std::vector<std::string> SplitLines(std::string_view bytes);

class TStringList {
 public:
  // Replaces the lines by those of the file at `path`. The file is opened under a shared,
  // non-waiting advisory lock. Throws EFOpenError ("Unable to open file \"<path>\"") when
  // it cannot be opened or read, is exclusively locked, or is not a regular file.
  void LoadFromFile(const std::string& path);

  // Every line followed by one LF.
  std::string Text() const;

  std::vector<std::string> Lines;
};

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_STRING_LIST_H_
