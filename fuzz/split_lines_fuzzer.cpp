// Configuration line splitting: no line ever holds a CR or LF, the lines with the breaks
// put back between them give the file's bytes again, and the configuration text has
// exactly one LF per line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/os/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zentrova::os::TStringList list;
  list.Lines = zentrova::os::SplitLines(bytes);

  // Walk the input again: each line must stand where the previous break ended, and be
  // followed by a break (CR LF, CR or LF) or the end of the input.
  std::size_t at = 0;
  for (std::size_t i = 0; i < list.Lines.size(); ++i) {
    const std::string& line = list.Lines[i];
    ZENTROVA_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, line);
    ZENTROVA_FUZZ_CHECK(bytes.substr(at, line.size()) == line, line, bytes.substr(at));
    at += line.size();
    if (at == bytes.size()) {
      ZENTROVA_FUZZ_CHECK(i + 1 == list.Lines.size(), line);
      break;
    }
    ZENTROVA_FUZZ_CHECK(bytes[at] == '\r' || bytes[at] == '\n', bytes.substr(at));
    at += (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ? 2 : 1;
  }
  ZENTROVA_FUZZ_CHECK(at == bytes.size(), bytes.substr(at));

  const std::string text = list.Text();
  std::size_t lfs = 0;
  for (char c : text) lfs += c == '\n';
  ZENTROVA_FUZZ_CHECK(lfs == list.Lines.size() && text.find('\r') == std::string::npos, text);
  ZENTROVA_FUZZ_CHECK(text.empty() || text.back() == '\n', text);
  return 0;
}
