// Zentrova's entry point: start-up, creating the hidden main window (whose creation runs
// the update check) and the event loop. Exit status is 0 in every ending.
#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"

int main() {
  using zentrova::gui::Application;
  Application.Title = "Zentrova";
  Application.Initialize();
  Application.CreateForm(zentrova::MainForm);
  Application.ShowMainForm = false;
  Application.Run();
  return 0;
}
