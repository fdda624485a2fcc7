/*
 * Runs one update check and turns its outcome into a window, a log entry, an error or a quiet
 * exit. FormCreate starts the check, which loads the configuration into the global Conf, draws it,
 * sends the request through IdHTTP1 and hands the result to DrawResult. The hooks in settings_
 * supply the clock and stored state, and an empty hook falls back to a default or skips its step.
 * MemoHTML keeps the received document, from which the link is read again on a click.
 */
#include "mainhttcptest/mainform.h"

#include <sys/stat.h>

#include <QIcon>
#include <exception>
#include <utility>

#include "mainhttcptest/mainform_widget.h"
#include "mainhttcptest/tagged_text.h"
#include "platform/gui/application.h"
#include "platform/gui/open_url.h"
#include "ui_mainform.h"

// Resources of a static library must be registered by name from the global namespace.
static void InitFormResources() { Q_INIT_RESOURCE(resources); }

namespace zentrova {

const char* const MakerHomePageUrl = ZENTROVA_MAKER_HOME_PAGE_URL;
const char* const ProductPageUrl = ZENTROVA_PRODUCT_PAGE_URL;
const char* const MakerWebAddress = ZENTROVA_MAKER_WEB_ADDRESS;

std::unique_ptr<os::TStringList> Conf;
TMainForm* MainForm = nullptr;

namespace {

constexpr char kConfigFileName[] = "ZentrovaConfig.xml";

// The directory of the running executable with its trailing "/", or empty when unknown.
std::string ExeDirectory() {
  // "/opt/app/check" gives "/opt/app/". A path without a slash gives an empty string, so names
  // appended to it resolve against the working directory.
  const std::string exe = gui::Application.ExeName();
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

bool IsExistingNonDirectory(const std::string& path);

}  // namespace

std::string ConfigFilePath() { return ExeDirectory() + kConfigFileName; }

// Callers append file names directly, so a directory from the settings must end in "/": "/tmp/t"
// would yield "/tmp/tZentrovaConfig.xml".
std::string TMainForm::Directory() const {
  return settings_.directory.empty() ? ExeDirectory() : settings_.directory;
}

TMainForm::TMainForm(RunSettings settings)
    : gui::TForm("Zentrova", 374, 342), settings_(std::move(settings)) {
#ifdef ZENTROVA_TEST_CHECK_TIMEOUT_MS
  // Defined only for a test build of the program that waits out a short deadline; the
  // program itself has no such setting.
  IdHTTP1.CheckTimeout = ZENTROVA_TEST_CHECK_TIMEOUT_MS;
#endif
  // The handler captures this, so IdHTTP1 must not call it once the form is gone.
  IdHTTP1.OnWorkEnd = [this](http::TIdHTTP& sender, http::TWorkMode mode) {
    IdHTTP1WorkEnd(sender, mode);
  };
}

TMainForm::~TMainForm() = default;

std::string TMainForm::GetValueFromTag(std::string_view TagName, std::string_view AText) {
  // The namespace qualifier matters: without it the call would find this member again and recurse
  // without end.
  return zentrova::GetValueFromTag(TagName, AText);
}

void TMainForm::FormCreate(void* Sender) {
  SetHeight(Panel1.Height() + 20);
  // The whole check runs inside this call. If DrawResult throws, the exception passes through here
  // and the caption below is not set.
  ButtonSendRequestClick(Sender);
  lzentrova.SetCaption("Zentrova ");
}

void TMainForm::ButtonSendRequestClick(void* /*Sender*/) {
  Conf = std::make_unique<os::TStringList>();
  Conf->LoadFromFile(Directory() + kConfigFileName);
  const CheckConfig config = ReadCheckConfig(Conf->Text());
  DrawConfiguration(config);
  DrawResult(RunCheck(config, IdHTTP1));
}

void TMainForm::DrawConfiguration(const CheckConfig& config) {
  const std::string icon_path = Directory() + config.AppIcon;
  // An empty AppIcon leaves just the directory path, which this test rejects, so the picture stays
  // as it was.
  if (IsExistingNonDirectory(icon_path)) {
    Image1.Picture().LoadFromFile(icon_path);
    Image1.PictureChanged();
  }
  Lappname.SetCaption(config.AppName);
  Lappdesc.SetCaption(config.AppDesc);
  Lappvers.SetCaption("Versione in uso: " + config.AppVersLocal);
  Label7.SetCaption(config.CompanyName);
  Label8.SetCaption(config.CompanyWebsite);
  SetCaption(Lappname.Caption() + " - Zentrova");
}

void TMainForm::DrawResult(CheckResult result) {
  const std::int64_t now = Now();
  const os::UserState state = settings_.load_state ? settings_.load_state() : os::UserState{};
  const Verdict verdict = Decide(settings_.kind, result, state, now);
  // Recording comes before the switch, whose branches return or throw, and before document_text is
  // moved out of the result. It changes the state handed in by update_state, not the copy Decide
  // used.
  if (settings_.update_state) {
    settings_.update_state(
        [&](os::UserState& current) { RecordCheck(result, verdict, now, current); });
  }
  if (!result.Failed()) {
    MemoHTML.SetText(std::move(result.document_text));
    const std::string& RemoteAppVers = result.remote_version;
    Lappversavail.SetCaption("Nuova versione: " + RemoteAppVers);
    Lappwebpage.SetCaption("Visita " + GetValueFromTag("AppWebPage", MemoHTML.Text()));
  }
  switch (verdict.action) {
    case Verdict::Action::kBox:
      std::rethrow_exception(verdict.error);
    case Verdict::Action::kJournal:
      try {
        // Rethrowing is how the stored exception_ptr becomes a reference that LogException can
        // take.
        std::rethrow_exception(verdict.error);
      } catch (const std::exception& error) {
        gui::Application.LogException(error);
      }
      gui::Application.Terminate();
      return;
    case Verdict::Action::kSilent:
      gui::Application.Terminate();
      return;
    case Verdict::Action::kWindow:
      // A run of its own accord waits for a fullscreen presentation, call or film to end.
      if (settings_.wait_while_fullscreen && !settings_.wait_while_fullscreen()) {
        // The check is already recorded by now, but no version is recorded as shown.
        gui::Application.Terminate();
        return;
      }
      // Set before Show, because DoShownOnScreen records this version.
      announced_version_ = result.remote_version;
      Show();
      return;
  }
}

void TMainForm::DoShownOnScreen() {
  if (!settings_.update_state) return;
  settings_.update_state(
      [this](os::UserState& current) { RecordShown(announced_version_, current); });
}

std::int64_t TMainForm::Now() const { return settings_.now ? settings_.now() : SystemNow(); }

void TMainForm::Label8Click(void*) { gui::OpenURL(Label8.Caption()); }

void TMainForm::LappwebpageClick(void*) {
  // The version document comes from the network: its link may only lead to a web page.
  gui::OpenWebURL(GetValueFromTag("AppWebPage", MemoHTML.Text()));
}

void TMainForm::lzentrovaClick(void*) { gui::OpenURL(ProductPageUrl); }

void TMainForm::Label5Click(void*) { gui::OpenURL(MakerHomePageUrl); }

void TMainForm::Button1Click(void*) { gui::Application.Terminate(); }

void TMainForm::FormCloseQuery(bool& /*CanClose*/) {}

void TMainForm::IdHTTP1WorkEnd(http::TIdHTTP& /*ASender*/, http::TWorkMode /*AWorkMode*/) {
  AppendToMemo(MemoStatus, "ultima risposta: " + std::to_string(IdHTTP1.ResponseCode()));
}

void TMainForm::AppendToMemo(gui::TMemo& AMemo, const std::string& AText) {
  AMemo.AppendLine(AText);
  AMemo.SetSelStart(AMemo.Text().size());
}

std::unique_ptr<QWidget> TMainForm::CreateWidget() {
  InitFormResources();
  // The frame, stacking, placement, focus and icon come with the layout description.
  auto widget = std::make_unique<MainFormWidget>(*this);
  Ui_MainForm ui;
  // setupUi creates the child widgets that the Bind calls need. They belong to the widget's object
  // tree, so they outlive the local ui.
  ui.setupUi(widget.get());
  Image1.Bind(ui.Image1);
  Lappname.Bind(ui.Lappname);
  Lappdesc.Bind(ui.Lappdesc);
  Lappvers.Bind(ui.Lappvers);
  Label7.Bind(ui.Label7);
  Label8.Bind(ui.Label8);
  Lappversavail.Bind(ui.Lappversavail);
  Lappwebpage.Bind(ui.Lappwebpage);
  lzentrova.Bind(ui.lzentrova);
  Label5.Bind(ui.Label5);
  return widget;
}

namespace {

bool IsExistingNonDirectory(const std::string& path) {
  struct stat st;
  // stat follows symbolic links: a link to a file passes, a dangling one fails.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

}  // namespace zentrova
