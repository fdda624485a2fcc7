#include "platform/gui/group_box.h"

#include <QEvent>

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
