// A label that reports a click: the release of the left mouse button over it.
#ifndef ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
#define ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_

#include <QLabel>

namespace zentrova::gui {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_LINK_LABEL_H_
