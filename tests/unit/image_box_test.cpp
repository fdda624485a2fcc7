/*
 * Checks how a picture is fitted into an image box, both as arithmetic and as painted pixels. The
 * tests compare ProportionalSize with sizes worked out by hand, then give a box of 45 x 40 a
 * picture and measure what it paints through DrawnArea. A QApplication must exist before a widget
 * is made, so each test calls NeedApplication first.
 */
#include "platform/gui/image_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>

#include "tests/support/qt_application.h"

namespace zentrova::gui {
namespace {

using zentrova::testing::NeedApplication;

// The rectangle of pixels that differ from the box's background in a grab of the box.
QRect DrawnArea(ImageBox& box) {
  // grab() renders the widget into a pixmap, so the box need not be shown on screen.
  const QImage shot = box.grab().toImage();
  const QRgb background = box.palette().color(box.backgroundRole()).rgb();
  QRect area;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      // Uniting with a null rectangle gives the other one, so the first differing pixel starts the
      // area; with none it stays null.
      if (shot.pixel(x, y) != background) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

TEST(ImageBoxTest, ScalesProportionallyInIntegersAndDrawsAtTheTopLeft) {
  NeedApplication();
  const struct {
    int w, h;
    int drawn_w, drawn_h;
    const char* why;
  } kCases[] = {
      {32, 32, 40, 40, "the default picture's size: height limits"},
      {16, 16, 40, 40, "small pictures are scaled up"},
      {100, 50, 45, 22, "width limits; 22.5 drops to 22"},
      {20, 40, 20, 40, "height limits; narrow picture"},
      {48, 32, 45, 30, "width limits; scaled down"},
      {45, 40, 45, 40, "exact fit"},
      {90, 79, 45, 39, "width limits just barely; 39.5 drops to 39"},
      {9, 8, 45, 40, "same shape as the box"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // For 100 x 50 the full width of 45 gives a height of 50 * 45 / 100 = 22.5, cut to 22, which
    // fits in 40.
    EXPECT_EQ(ProportionalSize(QSize(45, 40), QSize(c.w, c.h)), QSize(c.drawn_w, c.drawn_h));

    ImageBox box;
    box.resize(45, 40);
    QImage picture(c.w, c.h, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    box.SetImage(picture);
    EXPECT_EQ(DrawnArea(box), QRect(0, 0, c.drawn_w, c.drawn_h));
  }
}

TEST(ImageBoxTest, PicturesWithoutAreaOrTooThinDrawNothing) {
  NeedApplication();
  // QSize() is -1 x -1, so a picture without area gives an invalid size, unlike the 0 x 40 below.
  EXPECT_EQ(ProportionalSize(QSize(45, 40), QSize(0, 10)), QSize());
  // 1 x 1000: the height limits to 40 and the width drops to 0.
  EXPECT_EQ(ProportionalSize(QSize(45, 40), QSize(1, 1000)), QSize(0, 40));
  ImageBox box;
  box.resize(45, 40);
  QImage picture(1, 1000, QImage::Format_RGB32);
  picture.fill(Qt::red);
  box.SetImage(picture);
  EXPECT_TRUE(DrawnArea(box).isNull());
}

TEST(ImageBoxTest, DefaultPictureIsTheBuilt32x32IconShownAt40x40) {
  NeedApplication();
  ImageBox box;
  box.resize(45, 40);
  box.setDefaultPicture(QStringLiteral(":/zentrova/default_icon.ico"));
  ASSERT_FALSE(box.Image().isNull());
  EXPECT_EQ(box.Image().size(), QSize(32, 32));
  const QRect drawn = DrawnArea(box);
  EXPECT_EQ(drawn.topLeft(), QPoint(0, 0));
  // Holds only if the icon paints a non-background pixel on each of its four edges, since
  // DrawnArea sees nothing else.
  EXPECT_EQ(drawn.size(), QSize(40, 40));
}

}  // namespace
}  // namespace zentrova::gui
