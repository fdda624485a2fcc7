#include "mainhttcptest/mainform.h"

#include <sys/stat.h>

#include <QIcon>
#include <exception>
#include <optional>

#include "getvers_lin/getvers_lin.h"
#include "mainhttcptest/mainform_widget.h"
#include "mainhttcptest/signed_document.h"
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

std::unique_ptr<gui::TStringList> Conf;
TMainForm* MainForm = nullptr;

namespace {

constexpr char kConfigFileName[] = "ZentrovaConfig.xml";

// The directory of the running executable with its trailing "/", or empty when unknown.
std::string ExeDirectory() {
  const std::string exe = gui::Application.ExeName();
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

bool IsExistingNonDirectory(const std::string& path);

}  // namespace

std::string ConfigFilePath() { return ExeDirectory() + kConfigFileName; }

TMainForm::TMainForm() : gui::TForm("Zentrova", 374, 342) {
#ifdef ZENTROVA_TEST_CHECK_TIMEOUT_MS
  // Defined only for a test build of the program that waits out a short deadline; the
  // program itself has no such setting.
  IdHTTP1.CheckTimeout = ZENTROVA_TEST_CHECK_TIMEOUT_MS;
#endif
  IdHTTP1.OnWorkEnd = [this](http::TIdHTTP& sender, http::TWorkMode mode) {
    IdHTTP1WorkEnd(sender, mode);
  };
}

TMainForm::~TMainForm() = default;

std::string TMainForm::GetValueFromTag(std::string TagName, std::string AText) {
  return zentrova::GetValueFromTag(std::move(TagName), std::move(AText));
}

void TMainForm::FormCreate(void* Sender) {
  SetHeight(Panel1.Height() + 20);
  ButtonSendRequestClick(Sender);
  lzentrova.SetCaption("Zentrova ");
}

void TMainForm::ButtonSendRequestClick(void* /*Sender*/) {
  const std::string dir = ExeDirectory();

  Conf = std::make_unique<gui::TStringList>();
  Conf->LoadFromFile(ConfigFilePath());

  const std::string icon_path = dir + GetValueFromTag("AppIcon", Conf->Text());
  if (IsExistingNonDirectory(icon_path)) {
    Image1.Picture().LoadFromFile(dir + GetValueFromTag("AppIcon", Conf->Text()));
    Image1.PictureChanged();
  }

  const std::string LocalAppVers = GetValueFromTag("AppVersLocal", Conf->Text());
  Lappname.SetCaption(GetValueFromTag("AppName", Conf->Text()));
  Lappdesc.SetCaption(GetValueFromTag("AppDesc", Conf->Text()));
  Lappvers.SetCaption("Versione in uso: " + LocalAppVers);
  Label7.SetCaption(GetValueFromTag("CompanyName", Conf->Text()));
  Label8.SetCaption(GetValueFromTag("CompanyWebsite", Conf->Text()));
  SetCaption(Lappname.Caption() + " - Zentrova");

  // A publisher's key, when one is configured, is checked before any request goes out, and
  // so is the place of its signature.
  const std::optional<SigningKeys> key = KeyFromConfig(GetValueFromTag("AppPubKey", Conf->Text()));
  if (key) RequireSignatureUrl(GetValueFromTag("AppUrlChk", Conf->Text()));

  IdHTTP1.Head(GetValueFromTag("AppUrlChk", Conf->Text()));
  if (!key) {
    MemoHTML.SetText(IdHTTP1.Get(GetValueFromTag("AppUrlChk", Conf->Text())));
  } else {
    // Checked before any version is read, and read as what was signed.
    const SignedDocument doc =
        FetchSignedDocument(IdHTTP1, GetValueFromTag("AppUrlChk", Conf->Text()), *key);
    MemoHTML.SetText(doc.text);
  }

  const std::string RemoteAppVers = GetValueFromTag("AppVersAvailable", MemoHTML.Text());
  Lappversavail.SetCaption("Nuova versione: " + RemoteAppVers);
  Lappwebpage.SetCaption("Visita " + GetValueFromTag("AppWebPage", MemoHTML.Text()));

  if (NewerVersion(RemoteAppVers, LocalAppVers)) {
    Show();
  } else {
    gui::Application.Terminate();
  }
}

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
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

}  // namespace zentrova
