// What a run brings from outside the window: its kind, this user's state for the
// configuration, the clock, and the wait for the desktop to leave a fullscreen window.
#ifndef ZENTROVA_MAINHTTCPTEST_RUN_SETTINGS_H_
#define ZENTROVA_MAINHTTCPTEST_RUN_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "mainhttcptest/run_policy.h"
#include "platform/os/user_state.h"

namespace zentrova {

// What a run brings from outside the form: its kind, this user's state for the
// configuration, the clock and the wait for the desktop to leave a fullscreen window. The
// default is an attended run that remembers nothing and never waits.
struct RunSettings {
  using StateChange = std::function<void(os::UserState&)>;

  RunKind kind = RunKind::kAttended;
  // The folder of the configuration file and of the icon it names, with its trailing "/";
  // the running executable's when empty (see ConfigFilePath).
  std::string directory;
  // The state as the run finds it, and a change made to it under its lock; unset, the run
  // starts from an empty state and keeps nothing.
  std::function<os::UserState()> load_state;
  std::function<void(const StateChange&)> update_state;
  // The time in Unix seconds; the system clock when unset.
  std::function<std::int64_t()> now;
  // Returns once no fullscreen window is active: true, or false when the session ended
  // meanwhile. Unset, there is nothing to wait for.
  std::function<bool()> wait_while_fullscreen;

  // The settings of the running program: ZENTROVA_RUN, XDG_STATE_HOME and HOME, the system
  // clock and the X display's active window, for the configuration at `config_path`.
  static RunSettings FromEnvironment(const std::string& config_path);
};

// The system clock's time in Unix seconds. Never throws.
std::int64_t SystemNow();

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_RUN_SETTINGS_H_
