// Benchmark floor: a process that loads Qt Widgets (and with it Qt Gui and Qt Core) and exits
// at once. Nothing can start faster or smaller while linking the same libraries.
#include <QApplication>

int main() {
  // Refer to a Widgets symbol so that the library is really loaded, not dropped by the linker.
  return QApplication::staticMetaObject.className() == nullptr ? 1 : 0;
}
