#include "platform/gui/exe_path.h"

#include <filesystem>
#include <system_error>

namespace zentrova::gui {

std::string ExecutablePath() {
  std::error_code error;
  // read_symlink grows its buffer until the whole target fits.
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace zentrova::gui
