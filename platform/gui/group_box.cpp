#include "platform/gui/group_box.h"

#include <qdrawutil.h>

#include <QEvent>
#include <QLibraryInfo>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QVersionNumber>
#include <algorithm>

#include "platform/gui/picture.h"

namespace zentrova::gui {

GroupBox::GroupBox(QWidget* parent) : QGroupBox(parent) {}

bool GroupBox::event(QEvent* event) {
  const bool handled = QGroupBox::event(event);
  // The caption's font and the style decide where the client area starts; QGroupBox sets
  // its margins to match, which reports a change of the contents rectangle.
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::ContentsRectChange:
      PlaceChildren();
      break;
    default:
      break;
  }
  return handled;
}

void GroupBox::paintEvent(QPaintEvent* event) {
  // The Fusion style draws a group box's frame from a picture it loads by name, and Qt asks
  // every image-format plugin whether it wants that PNG first: it loads all of them, and the
  // libraries behind them, before the window can appear. The same picture is drawn here
  // the same way, decoded by the PNG decoder alone; other styles draw their own frame.
  // That is Fusion in Qt 6.4 (Debian 12). Qt 6.8 (Debian 13) paints the frame otherwise, from
  // no picture: there, and in every Qt after 6.4, whose drawing this one was not compared
  // with, the style draws. The Qt the program runs with decides, not the one it was built
  // with: a package built on one release may run on the next.
  if (!fusion_frame_read_) {
    fusion_frame_read_ = true;
    if (style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 &&
        QLibraryInfo::version() < QVersionNumber(6, 5)) {
      fusion_frame_ = QPixmap::fromImage(ReadBuiltInPicture(
          QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png")));
    }
  }
  if (fusion_frame_.isNull()) {
    QGroupBox::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  // Fusion keeps the frame's top below the caption, or 3 pixels down with neither caption
  // nor check box.
  constexpr int kTopMargin = 3;
  int top = kTopMargin;
  if (isCheckable() || !title().isEmpty()) {
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this);
    top += std::max(indicator, option.fontMetrics.height());
  }
  const QRect frame =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
  qDrawBorderPixmap(&painter, frame.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), fusion_frame_);
  option.subControls &= ~QStyle::SC_GroupBoxFrame;
  painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

void GroupBox::PlaceChildren() {
  const QPoint origin = ClientOrigin();
  const QPoint shift = origin - applied_origin_;
  if (shift.isNull()) return;
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && !child->isWindow()) child->move(child->pos() + shift);
  }
  applied_origin_ = origin;
}

}  // namespace zentrova::gui
