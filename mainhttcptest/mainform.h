// The program's one window: the watched application's details, the update check that fills
// them, and the links and close handlers. The controls hold their state as plain objects;
// the widgets are built from mainform.ui only when the window is first shown.
#ifndef ZENTROVA_MAINHTTCPTEST_MAINFORM_H_
#define ZENTROVA_MAINHTTCPTEST_MAINFORM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mainhttcptest/run_settings.h"
#include "mainhttcptest/update_check.h"
#include "platform/gui/controls.h"
#include "platform/gui/form.h"
#include "platform/http/idhttp.h"
#include "platform/os/string_list.h"

namespace zentrova {

// The maker's own web addresses, fixed at build time.
extern const char* const MakerHomePageUrl;
extern const char* const ProductPageUrl;
extern const char* const MakerWebAddress;

// The configuration's lines, loaded by the update check and kept until the process ends.
extern std::unique_ptr<os::TStringList> Conf;

// The configuration file the update check reads: ZentrovaConfig.xml in the directory of the
// running executable, or in the working directory when that is unknown.
std::string ConfigFilePath();

class TMainForm : public gui::TForm {
 public:
  explicit TMainForm(RunSettings settings = {});
  ~TMainForm() override;

  // Creation handler: fixes the height, runs the update check, then labels the product.
  void FormCreate(void* Sender);
  void DoCreate() override { FormCreate(this); }

  // The update check: configuration, icon, labels, HEAD and GET of the version document,
  // comparison, then Show or Terminate as the run's policy says. An error that the policy
  // shows in a box leaves it.
  void ButtonSendRequestClick(void* Sender);

  // The value of a tag in a tagged text (see tagged_text.h).
  static std::string GetValueFromTag(std::string_view TagName, std::string_view AText);

  // Link and close handlers.
  void Label8Click(void* Sender);
  void LappwebpageClick(void* Sender);
  void lzentrovaClick(void* Sender);
  void Label5Click(void* Sender);
  void Button1Click(void* Sender);
  void FormCloseQuery(bool& CanClose) override;

  // Status log: one line with the status code of the response whose body was just read.
  void IdHTTP1WorkEnd(http::TIdHTTP& ASender, http::TWorkMode AWorkMode);

  // Adds AText as the last line of AMemo and puts the caret after it.
  void AppendToMemo(gui::TMemo& AMemo, const std::string& AText);

  gui::TPanel Panel1{279};
  gui::TImage Image1;
  gui::TLabel Lappname{"Zentrova"};
  gui::TLabel Lappdesc{"Software Update notifier"};
  gui::TLabel Lappvers{"0.0.0.0"};
  gui::TLabel Label7{"Marbelto"};
  gui::TLabel Label8{MakerWebAddress};
  gui::TLabel Lappversavail{"Verifica in corso..."};
  gui::TLabel Lappwebpage{"Visita www"};
  gui::TPanel Panel2{23};
  gui::TLabel lzentrova{"Zentrova"};
  gui::TLabel Label5{MakerWebAddress};
  gui::TMemo MemoHTML;
  gui::TMemo MemoStatus;
  http::TIdHTTP IdHTTP1;

 protected:
  std::unique_ptr<QWidget> CreateWidget() override;
  void DoShownOnScreen() override;

 private:
  // The configuration's values in the icon, the labels and the caption.
  void DrawConfiguration(const CheckConfig& config);
  // The check's result in the version labels, then the window, a box, a line on standard
  // error or the end of the run, as the run's policy says; the state keeps what it learned.
  void DrawResult(CheckResult result);
  std::int64_t Now() const;
  // Where the configuration and the icon are read from.
  std::string Directory() const;

  RunSettings settings_;
  // The version the window announces, kept for the state once the window is on screen.
  std::string announced_version_;
};

extern TMainForm* MainForm;

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_MAINFORM_H_
