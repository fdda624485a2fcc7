// Benchmark baseline: a bare QApplication showing one empty window of the notification
// window's client size (374 x 299). It runs until it is ended from outside.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  window.setFixedSize(374, 299);
  window.show();
  return QApplication::exec();
}
