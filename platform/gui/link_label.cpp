#include "platform/gui/link_label.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace zentrova::gui {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {}

std::chrono::milliseconds LinkLabel::RepeatInterval() {
  return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void LinkLabel::Click() { Report(nullptr); }

void LinkLabel::Report(const std::uint64_t* input_ms) {
  const auto interval = RepeatInterval();
  const auto now = Now();
  // A click is a repeat when either clock says so: the program's own for every click, and
  // the window system's between two mouse clicks, which no delay in reading them stretches.
  // A stamp earlier than the last one (the window system's clock wrapped) is no repeat.
  const bool soon_here = clicked_before_ && now - last_click_ < interval;
  const bool soon_at_input =
      input_ms && input_before_ && *input_ms >= last_input_ms_ &&
      *input_ms - last_input_ms_ < static_cast<std::uint64_t>(interval.count());
  if (soon_here || soon_at_input) return;
  clicked_before_ = true;
  last_click_ = now;
  if (input_ms) {
    input_before_ = true;
    last_input_ms_ = *input_ms;
  }
  emit clicked();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    const std::uint64_t stamp = event->timestamp();
    Report(&stamp);
  }
}

std::chrono::steady_clock::time_point LinkLabel::Now() const {
  return std::chrono::steady_clock::now();
}

}  // namespace zentrova::gui
