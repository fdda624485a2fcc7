#include "platform/gui/application.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/desktop_session.h"
#include "platform/gui/error_box.h"
#include "platform/os/exe_path.h"

namespace zentrova::gui {

TApplication Application;

namespace {

// True when the user asked Qt to talk (QT_LOGGING_RULES set, or QT_DEBUG_PLUGINS other than
// 0, as Qt reads it): then its messages are what they want to see, to find out why no window
// appears, say.
bool QtDiagnosticsAsked() {
  const char* rules = std::getenv("QT_LOGGING_RULES");
  const char* plugins = std::getenv("QT_DEBUG_PLUGINS");
  return (rules != nullptr && *rules != '\0') ||
         (plugins != nullptr && *plugins != '\0' && std::string_view(plugins) != "0");
}

}  // namespace

void TApplication::QtMessageHandler(QtMsgType type, const QMessageLogContext& context,
                                    const QString& message) {
  // Unless asked, the program logs nothing: what Qt has to say along the way (an unset
  // XDG_RUNTIME_DIR, a display it could not reach before it tries the next platform) is not
  // for the user.
  if (type != QtFatalMsg && QtDiagnosticsAsked()) {
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
  }
  if (type != QtFatalMsg) {
    // Qt says this just before it ends the process with a status of its own, when the X
    // server or the Wayland compositor went away (as at log-out). The program's exit status
    // is 0 in every ending, this one included.
    if (message.startsWith(QLatin1String("The Wayland connection broke")) ||
        message.startsWith(QLatin1String("The X11 connection broke"))) {
      std::fflush(nullptr);
      _exit(0);
    }
    return;
  }
  // Qt gives up, for example when no display can be reached. The program's exit status is
  // 0 in every ending, so leave quietly instead of aborting. Qt's own words for a missing
  // display (no platform plugin, and advice to reinstall) are for those who asked for them;
  // the user is told what happened, and then the message the box would have shown.
  const bool no_display = message.contains(QLatin1String("platform plugin"));
  if (!no_display || QtDiagnosticsAsked()) {
    std::fprintf(stderr, "zentrova: %s\n", message.toLocal8Bit().constData());
  }
  if (no_display) {
    std::fprintf(stderr, "zentrova: No display to show the %s on.\n",
                 Application.pending_error_.empty() ? "window" : "message box");
  }
  if (!Application.pending_error_.empty()) {
    std::fprintf(stderr, "zentrova: %s\n", Application.pending_error_.c_str());
  }
  std::fflush(stderr);
  _exit(0);
}

TApplication::TApplication() = default;

TApplication::~TApplication() {
  // Run() tears everything down when the loop ends. What is still here belongs to a process
  // that ends without running the loop (a test): by now Qt's own globals may be gone, so the
  // widgets and the display connection are left to the end of the process, still reachable.
  if (forms_.empty() && !qt_app_) return;  // the usual case: Run() left nothing
  static std::vector<std::unique_ptr<TForm>>* kept_forms = nullptr;
  static QApplication* kept_app = nullptr;
  // A failed allocation of this one small vector at the end of the process may terminate it.
  // NOLINTNEXTLINE(bugprone-unhandled-exception-at-new)
  kept_forms = new std::vector<std::unique_ptr<TForm>>(std::move(forms_));
  kept_app = qt_app_.release();
  (void)kept_forms;
  (void)kept_app;
}

void TApplication::Initialize() { qInstallMessageHandler(QtMessageHandler); }

QApplication* TApplication::HandleNeeded() {
  if (!qt_app_) {
    // QApplication keeps references to both for its whole life.
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    static int argc = 0;
    arguments = {"zentrova"};
    for (std::string& argument :
         PlatformArguments(std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"))) {
      arguments.push_back(std::move(argument));
    }
    argv.clear();
    // argv takes writable strings, as main's does: the reference cannot be const.
    // cppcheck-suppress constVariableReference
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    KeepSessionBusFromStarting();
    qInstallMessageHandler(QtMessageHandler);
    qt_app_ = std::make_unique<QApplication>(argc, argv.data());
    QApplication::setApplicationName(QString::fromStdString(Title));
    QApplication::setApplicationDisplayName(QString());
    // Closing the main window is handled by the window itself.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  return qt_app_.get();
}

void TApplication::Run() {
  if (!terminated_) {
    if (ShowMainForm && main_form_ && !main_form_->Visible()) main_form_->Show();
    if (main_form_ && main_form_->Visible()) QApplication::exec();
  }
  // The process ends after the loop. Widgets and the display connection go now, in order,
  // while Qt is whole; left to static destruction they would outlive Qt's own globals.
  forms_.clear();
  main_form_ = nullptr;
  qt_app_.reset();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (qt_app_) QApplication::quit();
}

std::string TApplication::ExeName() const { return os::ExecutablePath(); }

void TApplication::HandleException(const std::exception& error) {
  pending_error_ = TerminalText(error.what());
  HandleNeeded();
  // An error while the main window is on screen (a link that cannot be opened) belongs to it.
  QWidget* owner = main_form_ && main_form_->Visible() ? main_form_->Handle() : nullptr;
  ShowErrorBox(Title, error.what(), owner);
  pending_error_.clear();
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm* created = form.get();
  forms_.push_back(std::move(form));
  if (!main_form_) main_form_ = created;
  try {
    created->DoCreate();
  } catch (const std::exception& error) {
    HandleException(error);
  }
}

void TApplication::LogException(const std::exception& error) {
  std::fprintf(stderr, "zentrova: %s\n", TerminalText(error.what()).c_str());
  std::fflush(stderr);
}

}  // namespace zentrova::gui
