// Build-time helper: writes the application icon as a square PNG of the size the XDG icon
// theme directory expects (hicolor/NxN/apps). The icon source may be any picture Qt reads
// (ico, png); an icon file with several images gives the largest one.
//
// Usage: zentrova_icon_png SOURCE SIZE OUTPUT.png
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE SIZE OUTPUT.png\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size <= 0) {
    std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[2]);
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  QImage best;
  do {
    QImage image = reader.read();
    if (image.isNull()) break;
    if (image.width() * image.height() > best.width() * best.height()) best = image;
  } while (reader.jumpToNextImage());
  if (best.isNull()) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1],
                 reader.errorString().toLocal8Bit().constData());
    return 1;
  }
  if (best.width() != size || best.height() != size) {
    best = best.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (!best.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}
