// A label that reports a click: the release of the left mouse button over it, or a press
// through its accessible action. A second click within RepeatInterval() of the last one it
// reported is dropped, whatever input caused it, and so is a screen reader's retry of a click
// (IsScreenReaderRetry), so that a link followed once opens once.
#ifndef ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
#define ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_

#include <QLabel>
#include <QPoint>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zentrova::gui {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

  // The desktop's double-click interval, measured on the input's own time stamps for mouse
  // clicks, so that however late the program reads a click, the gap it measures is the user's.
  static std::chrono::milliseconds RepeatInterval();

  // Reports a click unless the last reported one was less than RepeatInterval() ago.
  Q_INVOKABLE void Click();

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // The clock the interval is measured on for a click without a time stamp; a test
  // replaces it.
  virtual std::chrono::steady_clock::time_point Now() const;

 private:
  // A mouse click: the release's time stamp on the window system's clock, and where it was.
  struct MouseClick {
    std::uint64_t stamp_ms;
    QPoint at;
  };

  // Reports a click unless it repeats the last one; `mouse` is null for the accessible action.
  void Report(const MouseClick* mouse);
  bool IsRepeat(const MouseClick* mouse) const;
  // Orca 43 clicks again one pixel to the right when its look at the pointer beats its click;
  // the registry may delay that retry by seconds, so the next click just there is it, however late.
  static bool IsScreenReaderRetry(QPoint last_reported, QPoint next);

  std::chrono::steady_clock::time_point last_click_;
  bool clicked_before_ = false;
  std::uint64_t last_input_ms_ = 0;
  bool input_before_ = false;
  // Where the last reported click was, while the click after it has not come yet.
  std::optional<QPoint> retry_from_;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
