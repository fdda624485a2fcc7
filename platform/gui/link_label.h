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
  // How long after a reported mouse click a click one pixel to its right is taken for a
  // screen reader's retry, on the input's own time stamps. Orca 43 clicks a second time, one
  // pixel right, when it looks at the pointer before its first click has landed; the
  // accessibility registry waits up to 3 s for its listeners to answer each input event it
  // passes on, and a reader busy clicking answers none, so the retry may reach us that late.
  // The rest is room for a loaded desktop. Past it, or with no assistive technology active,
  // such a click is the user's.
  static constexpr std::chrono::milliseconds kScreenReaderRetryHold{5000};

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
  // Whether an assistive technology may be clicking for the user: Qt's accessibility bridge
  // is on (the desktop's accessibility bus says a screen reader or accessibility is enabled,
  // or the user forced it). A screen reader finds where to click through that bridge, so
  // without it no click is a reader's. A test replaces it.
  virtual bool AssistiveTechnologyActive() const;

 private:
  // A mouse click: the release's time stamp on the window system's clock, and where it was.
  struct MouseClick {
    std::uint64_t stamp_ms;
    QPoint at;
  };

  // Reports a click unless it repeats the last one; `mouse` is null for the accessible action.
  void Report(const MouseClick* mouse);
  bool IsRepeat(const MouseClick* mouse) const;
  // Whether `next` is a screen reader's retry of the last reported mouse click: it lands one
  // pixel to its right within kScreenReaderRetryHold, while an assistive technology is active.
  bool IsScreenReaderRetry(const MouseClick& next) const;

  std::chrono::steady_clock::time_point last_click_;
  bool clicked_before_ = false;
  std::uint64_t last_input_ms_ = 0;
  bool input_before_ = false;
  // Where the last reported click was, while the click after it has not come yet.
  std::optional<QPoint> retry_from_;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
