/*
 * Draws the same caption, font weight, check box setting and size once with GroupBox and once with
 * QGroupBox, then compares the two images. One template makes both pictures, so the widget class
 * is the only thing that differs between them.
 */
#include "platform/gui/group_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QStyle>

#include "tests/support/qt_application.h"

namespace zentrova::gui {
namespace {

using zentrova::testing::NeedApplication;

template <class Box>
QImage Draw(const QString& title, bool bold, bool checkable, QSize size) {
  Box box;
  QFont font = box.font();
  font.setBold(bold);
  box.setFont(font);
  box.setTitle(title);
  box.setCheckable(checkable);
  box.resize(size);
  // grab() renders into a pixmap off screen, so the box needs neither show() nor a running event
  // loop.
  return box.grab().toImage();
}

// The group box draws its frame itself (to decode the frame picture with the PNG decoder
// alone); the result must be the style's own drawing, pixel for pixel.
TEST(GroupBoxTest, DrawsExactlyAsTheStyleDoes) {
  NeedApplication();
  ASSERT_EQ(QApplication::style()->name().toLower(), "fusion")
      << "the test environment's style changed; this comparison is meant for Fusion";
  const struct {
    const char* title;
    bool bold;
    bool checkable;
    QSize size;
  } kCases[] = {
      {"Disponibile una nuova versione", true, false, {349, 112}},
      {"Regular caption", false, false, {200, 80}},
      {"", false, false, {120, 60}},
      {"", false, true, {120, 60}},
      {"Checkable", true, true, {160, 70}},
      {"Tiny", false, false, {8, 8}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("title \"") + c.title + "\"" + (c.bold ? ", bold" : "") +
                 (c.checkable ? ", checkable" : ""));
    const QImage ours = Draw<GroupBox>(c.title, c.bold, c.checkable, c.size);
    const QImage style = Draw<QGroupBox>(c.title, c.bold, c.checkable, c.size);
    // Images of different sizes are unequal too; stopping here first reports the two sizes instead
    // of a bare false.
    ASSERT_EQ(ours.size(), style.size());
    EXPECT_TRUE(ours == style);
  }
}

}  // namespace
}  // namespace zentrova::gui
