// Zentrova's entry point: start-up, creating the hidden main window (whose creation runs
// the update check) and the event loop. Exit status is 0 in every ending.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"
#include "platform/os/run_lock.h"

int main() {
  using zentrova::gui::Application;
  using zentrova::os::RunLock;
  // One window per configuration: while another run checks it or shows its window, this
  // one has nothing to add. The lock is held until the process ends.
  const RunLock run_lock(zentrova::ConfigFilePath(), std::getenv("XDG_RUNTIME_DIR"));
  if (run_lock.state() == RunLock::State::kTaken) return 0;

  Application.Title = "Zentrova";
  Application.Initialize();
  Application.CreateForm(zentrova::MainForm,
                         zentrova::RunSettings::FromEnvironment(zentrova::ConfigFilePath()));
  Application.ShowMainForm = false;
  Application.Run();
#ifdef ZENTROVA_SANITIZE
  // The checked build ends as usual, so that the teardown runs and the leak checker sees it.
  return 0;
#else
  // The check is over and the window is gone: what the process still holds goes back to the
  // system as it ends, without Qt's and OpenSSL's teardown of their global state.
  std::fflush(nullptr);
  _exit(0);
#endif
}
