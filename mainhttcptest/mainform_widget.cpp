#include "mainhttcptest/mainform_widget.h"

#include <QCloseEvent>

#include "mainhttcptest/mainform.h"
#include "platform/gui/application.h"

namespace zentrova {

MainFormWidget::MainFormWidget(TMainForm& form) : form_(form) {}

void MainFormWidget::Label8Click() { form_.Label8Click(this); }
void MainFormWidget::LappwebpageClick() { form_.LappwebpageClick(this); }
void MainFormWidget::lzentrovaClick() { form_.lzentrovaClick(this); }
void MainFormWidget::Label5Click() { form_.Label5Click(this); }
void MainFormWidget::Button1Click() { form_.Button1Click(this); }

void MainFormWidget::closeEvent(QCloseEvent* event) {
  bool can_close = true;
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
