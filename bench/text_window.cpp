// Benchmark reference: the bare window of bare_window.cpp with one line of text in it. The
// first text a Qt program lays out loads the desktop's font configuration; this shows what
// that costs before a window with any text can be mapped. It runs until ended from outside.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("text window"));
  window.setFixedSize(374, 299);
  QLabel label(QStringLiteral("Nuova versione: 2.1.0.0"), &window);
  label.move(8, 8);
  window.show();
  return QApplication::exec();
}
