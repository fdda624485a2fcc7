/*
 * Both setters feed one shared image and request a repaint; painting derives the scaled size
 * afresh from the widget's current size.
 */
#include "platform/gui/image_box.h"

#include <QPainter>

#include "platform/gui/picture.h"

namespace zentrova::gui {

QSize ProportionalSize(QSize box, QSize picture) {
  const int w_pic = picture.width();
  const int h_pic = picture.height();
  if (w_pic <= 0 || h_pic <= 0) return {};
  int w = box.width();
  int h = h_pic * box.width() / w_pic;
  // A 200x200 picture in a 100x50 box first gets height 100, so it ends as 50x50.
  if (h > box.height()) {
    h = box.height();
    w = w_pic * h / h_pic;
  }
  return {w, h};
}

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

void ImageBox::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void ImageBox::setDefaultPicture(const QString& path) {
  default_picture_ = path;
  // An image already held stays, even one from an earlier default path.
  if (image_.isNull()) image_ = ReadBuiltInPicture(path);
  update();
}

void ImageBox::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  const QSize size = ProportionalSize(this->size(), image_.size());
  // A 1000x1 picture in a box 100 wide rounds to height 0.
  if (size.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(QPoint(0, 0), size), image_);
}

}  // namespace zentrova::gui
