// Running the built program as a user would, on a display of the test's own: a virtual X
// display (Xvfb, optionally with the openbox window manager), a watcher that records every
// window mapped on it, and the program copied alone into a folder beside a configuration.
#ifndef ZENTROVA_TESTS_E2E_DESKTOP_H_
#define ZENTROVA_TESTS_E2E_DESKTOP_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zentrova::testing {

// Starts `argv` (argv[0] a full path or a name on PATH) with the environment changed by
// `set` ("NAME=value") and `unset` (names); no shell. QT_QPA_PLATFORM is never passed on
// unless `set` names it. Throws std::runtime_error on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set = {},
            const std::vector<std::string>& unset = {});

// A started process that is killed and reaped, if it still runs, when the object goes, so a
// failed test leaves nothing behind.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& set = {},
          const std::vector<std::string>& unset = {})
      : pid_(Spawn(argv, set, unset)) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits up to `timeout_ms` for the process to end: its exit status (-signal when killed
  // by one), or nullopt while it still runs.
  std::optional<int> WaitExit(int timeout_ms);

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// A virtual X display on a free display number, removed with everything started on it.
class VirtualDisplay {
 public:
  // `screens` are Xvfb screen sizes such as "1920x1080x24"; several give several screens
  // joined by Xinerama. With `window_manager`, openbox runs on the display.
  explicit VirtualDisplay(std::vector<std::string> screens = {"1280x1024x24"},
                          bool window_manager = false);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N"
  const std::string& name() const { return name_; }
  // "DISPLAY=:N", for Spawn.
  std::string env() const { return "DISPLAY=" + name_; }

 private:
  std::string name_;
  pid_t xvfb_ = -1;
  pid_t window_manager_ = -1;
};

// An X connection that records the top-level windows mapped on a display from the moment
// it is made, and finds windows by title.
class DisplayWatcher {
 public:
  explicit DisplayWatcher(const std::string& display);
  ~DisplayWatcher();
  DisplayWatcher(const DisplayWatcher&) = delete;
  DisplayWatcher& operator=(const DisplayWatcher&) = delete;

  // Number of map events on the root window's children seen so far.
  int MapCount();
  // A viewable window whose title (_NET_WM_NAME, else WM_NAME) is `title`; 0 when none
  // appears within `timeout_ms`.
  unsigned long WaitForWindow(const std::string& title, int timeout_ms);
  // Titles of every viewable window, for failure messages.
  std::string VisibleTitles();
  // Asks the window to close the way a window manager's close button does.
  void RequestClose(unsigned long window);
  // Whether the window still exists and is viewable.
  bool IsShown(unsigned long window);

 private:
  void Drain();
  void* display_ = nullptr;
  int maps_ = 0;
};

// The built program copied alone into a new folder (removed with everything in it), next to a
// configuration file.
class InstalledProgram {
 public:
  InstalledProgram();

  const std::string& dir() const { return dir_.path(); }
  std::string exe() const { return dir() + "/zentrova"; }
  // Writes a file beside the program; throws std::runtime_error on failure.
  void WriteFile(const std::string& name, const std::string& bytes) const;
  // Writes ZentrovaConfig.xml with the given tag values (name, value), in that order.
  void WriteConfig(const std::vector<std::pair<std::string, std::string>>& tags) const;

 private:
  TempDir dir_;
};

// Path of the program built by this build tree.
std::string BuiltProgram();

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_E2E_DESKTOP_H_
