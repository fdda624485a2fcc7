// A label that reports a click: the release of the left mouse button over it, or a press
// through its accessible action. A second click within kRepeatInterval of the last one it
// reported is dropped, whatever input caused it, so that a link followed once opens once.
#ifndef ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
#define ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_

#include <QLabel>
#include <chrono>

namespace zentrova::gui {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  // A screen reader's click emulation may click twice: Orca 43 clicks again, one pixel to
  // the right, when the pointer is not where it aimed, 0.8 s after the first click. The
  // interval covers that with room for a loaded desktop; a user who clicks the same link
  // again that soon already has its page on the way.
  static constexpr std::chrono::milliseconds kRepeatInterval{1500};

  explicit LinkLabel(QWidget* parent = nullptr);

  // Reports a click unless the last reported one was less than kRepeatInterval ago.
  Q_INVOKABLE void Click();

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // The clock the interval is measured on; a test replaces it.
  virtual std::chrono::steady_clock::time_point Now() const;

 private:
  std::chrono::steady_clock::time_point last_click_{};
  bool clicked_before_ = false;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
