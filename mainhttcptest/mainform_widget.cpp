/*
 * Forwards each slot to the form method of the same name through one shared helper, and lets the
 * form's close query decide whether a close request ends the program.
 */
#include "mainhttcptest/mainform_widget.h"

#include <QCloseEvent>
#include <exception>

#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"

namespace zentrova {

MainFormWidget::MainFormWidget(TMainForm& form) : form_(form) {}

// The template can be defined here because only the slots below use it.
template <class Handler>
void MainFormWidget::Dispatch(Handler handler) {
  try {
    (form_.*handler)(this);
  } catch (const std::exception& error) {
    gui::Application.HandleException(error);
  }
}

void MainFormWidget::Label8Click() { Dispatch(&TMainForm::Label8Click); }
void MainFormWidget::LappwebpageClick() { Dispatch(&TMainForm::LappwebpageClick); }
void MainFormWidget::lzentrovaClick() { Dispatch(&TMainForm::lzentrovaClick); }
void MainFormWidget::Label5Click() { Dispatch(&TMainForm::Label5Click); }
void MainFormWidget::Button1Click() { Dispatch(&TMainForm::Button1Click); }

void MainFormWidget::closeEvent(QCloseEvent* event) {
  bool can_close = true;
  // The flag goes by reference: unless the form clears it, the window closes.
  form_.FormCloseQuery(can_close);
  if (!can_close) {
    event->ignore();
    return;
  }
  event->accept();
  // The main window closing ends the program.
  gui::Application.Terminate();
}

}  // namespace zentrova
