// A label that reports a click: the release of the left mouse button over it, or a press
// through its accessible action. A second click within RepeatInterval() of the last one it
// reported is dropped, whatever input caused it, so that a link followed once opens once.
#ifndef ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
#define ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_

#include <QLabel>
#include <chrono>
#include <cstdint>

namespace zentrova::gui {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

  // Orca clicks again when, just after its click, the pointer has not yet reached its aim; if
  // the registry held its first click back, both arrive together: one by their time stamps.
  // The guard is the desktop's double-click interval, on those stamps for mouse clicks, so
  // that however late the program reads a click, the gap it measures is the user's.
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
  // Reports a click unless it repeats the last one; `input_ms` is the mouse release's time
  // stamp on the window system's clock, if it has one.
  void Report(const std::uint64_t* input_ms);

  std::chrono::steady_clock::time_point last_click_{};
  bool clicked_before_ = false;
  std::uint64_t last_input_ms_ = 0;
  bool input_before_ = false;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
