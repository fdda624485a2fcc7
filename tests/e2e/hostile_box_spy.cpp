// A test instrument preloaded into the program by the hostile suite: it records the text
// of each error message box to the file named by ZENTROVA_HOSTILE_BOX_LOG, then lets the
// box go on as usual. The box sets its default button just before it is shown, so that is
// where the text is taken.
#include <dlfcn.h>

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

void QMessageBox::setDefaultButton(QMessageBox::StandardButton button) {
  using Real = void (*)(QMessageBox*, QMessageBox::StandardButton);
  static const auto real = reinterpret_cast<Real>(
      dlsym(RTLD_NEXT, "_ZN11QMessageBox16setDefaultButtonENS_14StandardButtonE"));
  if (const char* log = std::getenv("ZENTROVA_HOSTILE_BOX_LOG")) {
    if (std::FILE* file = std::fopen(log, "ab")) {
      const QByteArray text = (windowTitle() + QChar(0) + this->text() + QChar(0)).toUtf8();
      std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), file);
      std::fclose(file);
    }
  }
  real(this, button);
}
