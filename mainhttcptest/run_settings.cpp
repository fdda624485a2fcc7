#include "mainhttcptest/run_settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/gui/fullscreen_wait.h"

namespace zentrova {

std::int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// The state's warnings of one run, each a whole line: the first goes to standard error, the
// journal of the daily unit; the others, the same trouble met again by a later step, add
// nothing.
class StateWarnings {
 public:
  void Add(const std::string& warning) {
    if (warning.empty() || said_) return;
    said_ = true;
    std::fprintf(stderr, "%s\n", warning.c_str());
    std::fflush(stderr);
  }

 private:
  bool said_ = false;
};

}  // namespace

RunSettings RunSettings::FromEnvironment(const std::string& config_path) {
  RunSettings settings;
  settings.kind = RunKindOf(std::getenv("ZENTROVA_RUN"));
  settings.now = SystemNow;
  auto file = std::make_shared<const os::UserStateFile>(config_path, std::getenv("XDG_STATE_HOME"),
                                                        std::getenv("HOME"));
  auto warnings = std::make_shared<StateWarnings>();
  settings.load_state = [file, warnings] {
    os::UserStateFile::Loaded loaded = file->Load(SystemNow());
    warnings->Add(loaded.warning);
    return loaded.state;
  };
  settings.update_state = [file, warnings](const StateChange& change) {
    warnings->Add(file->Update(SystemNow(), change));
  };
  // Only the daily run comes of its own accord, so only it minds a fullscreen window.
  if (settings.kind == RunKind::kDaily) {
    settings.wait_while_fullscreen = [] { return gui::WaitWhileFullscreenActive(); };
  }
  return settings;
}

}  // namespace zentrova
