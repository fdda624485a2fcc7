// A group box whose children are placed relative to its client area: inside its frame
// and below its caption, not relative to the whole widget as Qt places them. Under the
// Fusion style of the Qt releases it knows (6.4 and 6.8) it draws the style's frame itself,
// to decode the frame picture without loading every installed image decoder.
#ifndef ZENTROVA_PLATFORM_GUI_GROUP_BOX_H_
#define ZENTROVA_PLATFORM_GUI_GROUP_BOX_H_

#include <QGroupBox>
#include <QPixmap>
#include <QPoint>

namespace zentrova::gui {

class GroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit GroupBox(QWidget* parent = nullptr);

  // Top-left corner of the client area in the box's own coordinates.
  QPoint ClientOrigin() const { return contentsRect().topLeft(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Moves the children by however much the client origin moved since the last call.
  void PlaceChildren();

  // The client origin the children are currently placed against.
  QPoint applied_origin_;
  // The Fusion style's frame picture, decoded on the first paint; null under other styles
  // and under a Qt whose Fusion drawing this one does not know.
  QPixmap fusion_frame_;
  bool fusion_frame_read_ = false;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_GROUP_BOX_H_
