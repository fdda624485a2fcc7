// Floor of the TLS build's silent run: a process that loads the libraries the program loads
// (Qt Widgets, Gui and Core, libssl and libcrypto) and exits at once. Built a second time
// with ZENTROVA_FLOOR_WITHOUT_WIDGETS, without Qt Widgets: what would be left if widgets
// were loaded only for a window or a message box, since Qt Gui decodes the icon before the
// first request.
#include <openssl/ssl.h>

#ifdef ZENTROVA_FLOOR_WITHOUT_WIDGETS
#include <QGuiApplication>
using LinkedApplication = QGuiApplication;
#else
#include <QApplication>
using LinkedApplication = QApplication;
#endif

int main() {
  // Refer to a symbol of each library so that none is dropped by the linker.
  const bool linked =
      LinkedApplication::staticMetaObject.className() != nullptr && TLS_client_method() != nullptr;
  return linked ? 0 : 1;
}
