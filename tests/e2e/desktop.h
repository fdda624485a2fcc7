// Running the built program as a user would, on a display of the test's own: a virtual X
// display (Xvfb, optionally with the openbox window manager), a watcher that records every
// window mapped on it, and the program copied alone into a folder beside a configuration.
// Processes are started with ChildProcess (tests/support/child_process.h).
#ifndef ZENTROVA_TESTS_E2E_DESKTOP_H_
#define ZENTROVA_TESTS_E2E_DESKTOP_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zentrova::testing {

// A virtual X display on a free display number, removed with everything started on it.
class VirtualDisplay {
 public:
  // `screens` are Xvfb screen sizes such as "1920x1080x24"; several give several screens
  // joined by Xinerama. With `window_manager`, openbox runs on the display.
  explicit VirtualDisplay(std::vector<std::string> screens = {"1280x1024x24"},
                          bool window_manager = false);
  ~VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N"
  const std::string& name() const { return name_; }
  // "DISPLAY=:N", for ChildProcess::Options::set.
  std::string env() const { return "DISPLAY=" + name_; }
  // For a failure message: whether the X server and the window manager still run, and what
  // each of their threads waits in, as the script tells it; says so when it does not.
  std::string ReportState();

 private:
  // The script that keeps the display (and its window manager) until it is ended.
  std::unique_ptr<ChildProcess> desktop_;
  std::string name_;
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
  // Titles of every window, those not viewable marked "(not shown)", for failure messages.
  std::string WindowTitles();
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

// The example application's version document announcing `available`; without the
// AppVersAvailable tag when `available` is empty.
std::string VersionDocument(const std::string& available);

// The example application's configuration tags, checking `url`, under the name `name`.
std::vector<std::pair<std::string, std::string>> Config(const std::string& url,
                                                        const std::string& name = "Fotonota");

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_E2E_DESKTOP_H_
