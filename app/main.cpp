// Zentrova's entry point: start-up, creating the hidden main window (whose creation runs
// the update check) and the event loop. Exit status is 0 in every ending.
#include <cstdlib>

#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"
#include "platform/gui/run_lock.h"

int main() {
  using zentrova::gui::Application;
  using zentrova::gui::RunLock;
  // One window per configuration: while another run checks it or shows its window, this
  // one has nothing to add. The lock is held until the process ends.
  const RunLock run_lock(zentrova::ConfigFilePath(), std::getenv("XDG_RUNTIME_DIR"));
  if (run_lock.state() == RunLock::State::kTaken) return 0;

  Application.Title = "Zentrova";
  Application.Initialize();
  Application.CreateForm(zentrova::MainForm);
  Application.ShowMainForm = false;
  Application.Run();
  return 0;
}
