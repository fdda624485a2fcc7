// The icon box widget: draws its picture scaled, with the aspect ratio kept, to the
// largest size that fits the box, at the box's top-left corner.
#ifndef ZENTROVA_PLATFORM_GUI_IMAGE_BOX_H_
#define ZENTROVA_PLATFORM_GUI_IMAGE_BOX_H_

#include <QImage>
#include <QSize>
#include <QWidget>

namespace zentrova::gui {

// The size a W x H picture is drawn at in a box of `box`, in integer arithmetic that drops
// fractions: first fit the width, and if the height then overflows, fit the height.
// Empty for a picture without area.
QSize ProportionalSize(QSize box, QSize picture);

class ImageBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString defaultPicture READ defaultPicture WRITE setDefaultPicture)

 public:
  explicit ImageBox(QWidget* parent = nullptr);
  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }
  const QString& defaultPicture() const { return default_picture_; }
  // A built-in picture (resource path) shown until a picture is set.
  void setDefaultPicture(const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QString default_picture_;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_IMAGE_BOX_H_
