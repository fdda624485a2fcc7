#include "platform/gui/controls.h"

#include <QLabel>

#include "platform/gui/image_box.h"

namespace zentrova::gui {

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (widget_) {
    widget_->setText(QString::fromStdString(caption_));
    widget_->adjustSize();
  }
}

void TLabel::Bind(QLabel* widget) {
  widget_ = widget;
  widget_->setTextFormat(Qt::PlainText);
  widget_->setWordWrap(false);
  SetCaption(caption_);
}

void TImage::PictureChanged() {
  if (widget_ && !picture_.Empty()) widget_->SetImage(picture_.Image());
}

void TImage::Bind(ImageBox* widget) {
  widget_ = widget;
  PictureChanged();
}

void TMemo::AppendLine(const std::string& line) {
  if (!text_.empty()) text_ += '\n';
  text_ += line;
}

}  // namespace zentrova::gui
