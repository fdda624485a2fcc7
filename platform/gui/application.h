// The application object: title, start-up, creating the main window, the event loop and
// termination, the executable's path, and the global error handler (its message box is
// error_box.h).
// The display connection (QApplication) is made only when a window or the message box
// needs it, so a run that ends without showing anything never touches the display.
#ifndef ZENTROVA_PLATFORM_GUI_APPLICATION_H_
#define ZENTROVA_PLATFORM_GUI_APPLICATION_H_

#include <QString>
#include <QtGlobal>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/form.h"

class QApplication;

namespace zentrova::gui {

class TApplication {
 public:
  TApplication();
  ~TApplication();

  std::string Title;
  // When false, Run does not show the main window by itself.
  bool ShowMainForm = true;

  // Prepares the application; connects to nothing yet.
  void Initialize();

  // Creates a form of type T from `args`, stores it in `reference` before its creation
  // handler runs, runs the handler and makes it the main window. An error from the handler
  // goes to HandleException; the form stays hidden.
  template <class T, class... Args>
  void CreateForm(T*& reference, Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    reference = form.get();
    AddForm(std::move(form));
  }

  // Runs the event loop until termination. Returns at once when termination was asked
  // for or when no window is on screen (nothing could ever end the loop then). Afterwards
  // the forms and the display connection are gone: the process is to end.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Forgets an earlier Terminate; for tests that run several checks in one process.
  void ClearTerminatedForTesting() { terminated_ = false; }

  // Full path of the running executable (symbolic links resolved); empty when unknown.
  std::string ExeName() const;
  // Shows `error` in the modal error box (error_box.h), owned by the main window when that
  // is on screen. Cancel or closing the box ends the process at once with status 0; OK
  // returns.
  void HandleException(const std::exception& error);
  // Writes the error's message on standard error, as a terminal may show it, without a box:
  // for a failure that the run reports only to the journal.
  void LogException(const std::exception& error);

  // Creates the QApplication (the display connection) if it does not exist yet. When no
  // display can be had, the process ends with status 0 after writing why to stderr.
  QApplication* HandleNeeded();

  TForm* MainForm() const { return main_form_; }

 private:
  // Qt's messages. Every one is dropped but a fatal one (no display, say), which ends the
  // process with status 0 after writing it and the error about to be shown, if any, to
  // stderr. When QT_LOGGING_RULES or QT_DEBUG_PLUGINS is set, every one goes to stderr.
  static void QtMessageHandler(QtMsgType type, const QMessageLogContext& context,
                               const QString& message);

  // Keeps `form`, makes it the main window if there is none yet, and runs its creation
  // handler; an error from the handler goes to HandleException.
  void AddForm(std::unique_ptr<TForm> form);

  // The error whose box is being shown, as TerminalText writes it: if Qt gives up meanwhile,
  // it goes to stderr.
  std::string pending_error_;
  bool terminated_ = false;
  TForm* main_form_ = nullptr;
  std::unique_ptr<QApplication> qt_app_;
  // Forms live until the process ends; the application owns them.
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication Application;

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_APPLICATION_H_
