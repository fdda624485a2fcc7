#include "platform/gui/link_label.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace zentrova::gui {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {}

std::chrono::milliseconds LinkLabel::RepeatInterval() {
  return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

bool LinkLabel::IsScreenReaderRetry(const MouseClick& next) const {
  if (!retry_from_ || next.at != *retry_from_ + QPoint(1, 0)) return false;
  // A stamp earlier than the last one (the window system's clock wrapped) is no retry.
  const auto hold = static_cast<std::uint64_t>(kScreenReaderRetryHold.count());
  const bool within_hold = next.stamp_ms >= last_input_ms_ && next.stamp_ms - last_input_ms_ < hold;
  return within_hold && AssistiveTechnologyActive();
}

void LinkLabel::Click() { Report(nullptr); }

bool LinkLabel::IsRepeat(const MouseClick* mouse) const {
  const auto interval = RepeatInterval();
  // A click is a repeat when either clock says so: the program's own for every click, and
  // the window system's between two mouse clicks, which no delay in reading them stretches.
  // A stamp earlier than the last one (the window system's clock wrapped) is no repeat.
  const bool soon_here = clicked_before_ && Now() - last_click_ < interval;
  const bool soon_at_input =
      mouse && input_before_ && mouse->stamp_ms >= last_input_ms_ &&
      mouse->stamp_ms - last_input_ms_ < static_cast<std::uint64_t>(interval.count());
  const bool retry = mouse && IsScreenReaderRetry(*mouse);
  return soon_here || soon_at_input || retry;
}

void LinkLabel::Report(const MouseClick* mouse) {
  const bool repeat = IsRepeat(mouse);
  // Only the click right after a reported one can be its retry.
  retry_from_.reset();
  if (repeat) return;
  clicked_before_ = true;
  last_click_ = Now();
  if (mouse) {
    input_before_ = true;
    last_input_ms_ = mouse->stamp_ms;
    retry_from_ = mouse->at;
  }
  emit clicked();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton && rect().contains(at)) {
    const MouseClick click{event->timestamp(), at};
    Report(&click);
  }
}

std::chrono::steady_clock::time_point LinkLabel::Now() const {
  return std::chrono::steady_clock::now();
}

bool LinkLabel::AssistiveTechnologyActive() const { return QAccessible::isActive(); }

}  // namespace zentrova::gui
