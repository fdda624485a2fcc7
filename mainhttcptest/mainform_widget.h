// The Qt widget of the main window: the object that mainform.ui's connections call, and
// the one that turns a close request into the form's close query. An error raised by a
// handler goes to the application's global error handler; the window stays open.
#ifndef ZENTROVA_MAINHTTCPTEST_MAINFORM_WIDGET_H_
#define ZENTROVA_MAINHTTCPTEST_MAINFORM_WIDGET_H_

#include <QWidget>

namespace zentrova {

class TMainForm;

class MainFormWidget : public QWidget {
  Q_OBJECT

 public:
  explicit MainFormWidget(TMainForm& form);

  // Slots that the layout's connections call.
  Q_SLOT void Label8Click();
  Q_SLOT void LappwebpageClick();
  Q_SLOT void lzentrovaClick();
  Q_SLOT void Label5Click();
  Q_SLOT void Button1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs a handler of the form; an error does not cross Qt's signal dispatch.
  template <class Handler>
  void Dispatch(Handler handler);

  TMainForm& form_;
};

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_MAINFORM_WIDGET_H_
