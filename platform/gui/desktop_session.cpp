#include "platform/gui/desktop_session.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zentrova::gui {
namespace {

constexpr char kBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address of a kind the bus library does not know: connecting fails at once, quietly,
// and nothing is started.
constexpr char kNoBus[] = "disabled:";

bool IsSocket(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::vector<std::string> PlatformArguments(const char* qt_qpa_platform,
                                           const char* wayland_display) {
  if (qt_qpa_platform && *qt_qpa_platform) return {};
  if (wayland_display && *wayland_display) return {"-platform", "xcb;wayland"};
  return {"-platform", "xcb"};
}

void KeepSessionBusFromStarting() {
  const char* address = std::getenv(kBusVariable);
  if (address && *address) return;
  // The bus library's own first choice when no address is given: the user's bus of a
  // systemd session.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && *runtime_dir && IsSocket(std::string(runtime_dir) + "/bus")) return;
  ::setenv(kBusVariable, kNoBus, 1);
}

std::vector<char*> ChildEnvironment() {
  const std::string ours = std::string(kBusVariable) + "=" + kNoBus;
  std::vector<char*> result;
  for (char** entry = environ; *entry; ++entry) {
    // No session's bus has this address: it can only be the one set above.
    if (ours == *entry) continue;
    result.push_back(*entry);
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace zentrova::gui
