// Picture files for tests, made with Qt's own image writers.
#ifndef ZENTROVA_TESTS_SUPPORT_TEST_IMAGE_H_
#define ZENTROVA_TESTS_SUPPORT_TEST_IMAGE_H_

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <string>

namespace zentrova::testing {

// The bytes of a plain blue width x height picture in `format` ("PNG", "BMP", "JPEG", ...);
// empty when Qt has no writer for that format.
inline std::string EncodeImage(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_TEST_IMAGE_H_
