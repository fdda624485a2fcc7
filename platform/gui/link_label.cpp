#include "platform/gui/link_label.h"

#include <QMouseEvent>

namespace zentrova::gui {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {}

void LinkLabel::Click() {
  const auto now = Now();
  if (clicked_before_ && now - last_click_ < kRepeatInterval) return;
  clicked_before_ = true;
  last_click_ = now;
  emit clicked();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Click();
  }
}

std::chrono::steady_clock::time_point LinkLabel::Now() const {
  return std::chrono::steady_clock::now();
}

}  // namespace zentrova::gui
