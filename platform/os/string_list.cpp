/*
 * Cuts a file's bytes into lines in one pass and joins them again with LF, so the original break
 * style and a missing last break are lost.
 */
#include "platform/os/string_list.h"

#include "platform/os/file_reading.h"

namespace zentrova::os {

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(bytes.substr(start, i - start));
      // CR LF is skipped as one break: "a\r\n\nb" gives "a", "" and "b".
      i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Input ending in a break gets no extra empty line.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

void TStringList::LoadFromFile(const std::string& path) {
  const int fd = OpenRegularFileForReading(path, /*shared_lock=*/true);
  // A throw while reading leaves the old lines in place.
  Lines = SplitLines(ReadAllAndClose(fd, path));
}

std::string TStringList::Text() const {
  std::size_t size = 0;
  for (const auto& line : Lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const auto& line : Lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace zentrova::os
