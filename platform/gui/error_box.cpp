#include "platform/gui/error_box.h"

#include <unistd.h>

#include <QMessageBox>
#include <cstdio>

namespace zentrova::gui {

std::string ErrorBoxText(const std::string& message) {
  std::string text = message;
  if (text.empty() || text.back() != '.') text += '.';
  text += "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
  return text;
}

void ShowErrorBox(const std::string& title, const std::string& message, QWidget* owner) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                  QString::fromStdString(ErrorBoxText(message)),
                  QMessageBox::Ok | QMessageBox::Cancel, owner);
  if (owner) {
    // A box on its own would open below a window kept above the others, its text and its
    // buttons hidden: it is the owner's dialog, in the owner's layer.
    box.setWindowModality(Qt::WindowModal);
    if (owner->windowFlags() & Qt::WindowStaysOnTopHint) {
      box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
  }
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  if (box.exec() != QMessageBox::Ok) {
    std::fflush(nullptr);
    _exit(0);
  }
}

}  // namespace zentrova::gui
