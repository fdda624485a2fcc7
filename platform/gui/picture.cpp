#include "platform/gui/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>

#include "platform/os/file_reading.h"
#include "platform/text/ascii.h"

namespace zentrova::gui {
namespace {

struct ExtensionFormat {
  const char* extension;
  const char* format;
};

constexpr ExtensionFormat kExtensions[] = {
    {"bmp", "bmp"},   {"xpm", "xpm"},   {"png", "png"},   {"pbm", "pbm"},
    {"pgm", "pgm"},   {"ppm", "ppm"},   {"ico", "ico"},   {"icns", "icns"},
    {"cur", "cur"},   {"jpeg", "jpeg"}, {"jpg", "jpeg"},  {"jpe", "jpeg"},
    {"jfif", "jpeg"}, {"tif", "tiff"},  {"tiff", "tiff"}, {"gif", "gif"},
};

bool IsAcceptedFormat(const QByteArray& format) {
  return std::ranges::any_of(kExtensions,
                             [&](const ExtensionFormat& e) { return format == e.format; });
}

}  // namespace

std::string PictureFormatForExtension(std::string extension) {
  // ASCII letter case only: the process's locale (Qt sets it from the environment) must not
  // decide which bytes are letters.
  extension = text::Lower(extension);
  for (const auto& e : kExtensions) {
    if (extension == e.extension) return e.format;
  }
  return {};
}

std::string ExtractExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name_start) return {};
  return path.substr(dot + 1);
}

QImage ReadBuiltInPicture(const QString& path) {
  const QByteArray format =
      QByteArray::fromStdString(PictureFormatForExtension(ExtractExtension(path.toStdString())));
  if (format.isEmpty()) return {};
  QImageReader reader(path, format);
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

void TPicture::LoadFromFile(const std::string& path) {
  const int fd = os::OpenRegularFileForReading(path, /*shared_lock=*/false);
  std::string bytes = os::ReadAllAndClose(fd, path);

  QByteArray data = QByteArray::fromStdString(bytes);
  bytes.clear();
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);

  QByteArray format;
  const std::string extension = ExtractExtension(path);
  if (!extension.empty()) {
    format = QByteArray::fromStdString(PictureFormatForExtension(extension));
    if (format.isEmpty()) throw EInvalidGraphic("Unknown picture extension");
  } else {
    format = QImageReader::imageFormat(&buffer);
    if (!IsAcceptedFormat(format)) throw EInvalidGraphic("Unknown picture format");
    buffer.seek(0);
  }

  QImageReader reader(&buffer, format);
  reader.setAutoTransform(false);
  // The extension has chosen the decoder. Without this, Qt loads every image-format plugin
  // (and the libraries behind them) to ask whether one wants to handle the format instead,
  // which costs a silent run milliseconds and megabytes for a 48x48 PNG.
  reader.setAutoDetectImageFormat(false);
  QImage image;
  if (!reader.read(&image)) throw EInvalidGraphic(reader.errorString().toStdString());
  image_ = std::move(image);
}

}  // namespace zentrova::gui
