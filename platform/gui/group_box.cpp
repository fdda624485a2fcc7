#include "platform/gui/group_box.h"

#include <QEvent>

namespace zentrova::gui {

GroupBox::GroupBox(QWidget* parent) : QGroupBox(parent) {}

bool GroupBox::event(QEvent* event) {
  const bool handled = QGroupBox::event(event);
  // The caption's font and the style decide where the client area starts; QGroupBox has
  // updated its margins by the time its own handler returns.
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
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
