/*
 * Keeps control objects and their widgets in step: setters work with or without a widget, and
 * binding one replays the stored state through the same path.
 */
#include "platform/gui/controls.h"

#include <QLabel>

#include "platform/gui/image_box.h"
#include "platform/text/utf8.h"

namespace zentrova::gui {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026 in UTF-8

}  // namespace

std::string ShownCaption(std::string_view caption) {
  // Where the first kMaxShownCaptionCharacters - 1 characters end, and whether more than
  // kMaxShownCaptionCharacters come: no more of the caption is read than that.
  std::size_t cut = 0;
  std::size_t end = 0;
  for (std::size_t count = 0; end < caption.size(); ++count) {
    // Reached only when a 257th character exists: 256 come back whole, 257 become the first 255
    // plus the ellipsis.
    if (count == kMaxShownCaptionCharacters) return std::string(caption.substr(0, cut)) + kEllipsis;
    if (count == kMaxShownCaptionCharacters - 1) cut = end;
    const std::optional<text::Utf8Char> c = text::DecodeUtf8(caption.substr(end));
    end += c ? c->length : 1;
  }
  return std::string(caption);
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (widget_) {
    widget_->setText(QString::fromStdString(ShownCaption(caption_)));
    // Setting the text alone does not resize a label that no layout manages.
    widget_->adjustSize();
  }
}

void TLabel::Bind(QLabel* widget) {
  widget_ = widget;
  // Set before the caption, since QLabel's default format would render markup found in it.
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
  // The break goes between lines: "a" then "b" gives "a\nb", with none at the end.
  if (!text_.empty()) text_ += '\n';
  text_ += line;
}

}  // namespace zentrova::gui
