#include "platform/os/exe_path.h"

#include <unistd.h>

namespace zentrova::os {

std::string ExecutablePath() {
  // readlink does not say how long the target is: the buffer grows until the whole of it
  // fits. (Not std::filesystem::read_symlink: it would map the filesystem library into every
  // run.)
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace zentrova::os
