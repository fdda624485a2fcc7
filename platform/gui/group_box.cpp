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

namespace {

// Where the Fusion style draws its frame picture, in the Qt releases whose drawing this one
// was compared with pixel for pixel. The Qt the program runs with decides, not the one it
// was built with: a package built on one release may run on the next.
enum class FusionFrame {
  kStyleDraws,    // any other Qt: the style draws the frame itself
  kBelowCaption,  // Qt 6.4 (Debian 12): from below the caption down, 3 pixels down without one
  kFrameRect,     // Qt 6.8 (Debian 13): the frame rectangle as the style gives it, if any
};

FusionFrame FusionFrameOfThisQt() {
  const QVersionNumber qt = QLibraryInfo::version();
  if (qt.majorVersion() != 6) return FusionFrame::kStyleDraws;
  if (qt.minorVersion() == 4) return FusionFrame::kBelowCaption;
  if (qt.minorVersion() == 8) return FusionFrame::kFrameRect;
  return FusionFrame::kStyleDraws;
}

}  // namespace

void GroupBox::paintEvent(QPaintEvent* event) {
  // The Fusion style draws a group box's frame from a picture it loads by name, and Qt asks
  // every image-format plugin whether it wants that PNG first: it loads all of them, and the
  // libraries behind them, before the window can appear. The same picture is drawn here
  // the same way, decoded by the PNG decoder alone; other styles draw their own frame.
  const FusionFrame placement = FusionFrameOfThisQt();
  if (!fusion_frame_read_) {
    fusion_frame_read_ = true;
    if (placement != FusionFrame::kStyleDraws &&
        style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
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
  QRect frame =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
  if (placement == FusionFrame::kBelowCaption) {
    // The frame's top below the caption, or 3 pixels down with neither caption nor check box.
    constexpr int kTopMargin = 3;
    int top = kTopMargin;
    if (isCheckable() || !title().isEmpty()) {
      const int indicator =
          style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this);
      top += std::max(indicator, option.fontMetrics.height());
    }
    frame.adjust(0, top, 0, 0);
  }
  if (placement == FusionFrame::kBelowCaption || frame.isValid()) {
    qDrawBorderPixmap(&painter, frame, QMargins(6, 6, 6, 6), fusion_frame_);
  }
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
