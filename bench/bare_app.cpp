// Benchmark baseline: a bare QApplication that connects to the display, runs its event loop
// for one pass and exits, as any Qt Widgets program does before it can show anything.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Queued: delivered by the first pass of the event loop, which then ends.
  QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
  return QApplication::exec();
}
