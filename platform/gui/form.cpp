#include "platform/gui/form.h"

#include <QVariant>

#include "platform/gui/application.h"

namespace zentrova::gui {

TForm::TForm(std::string design_caption, int design_width, int design_height)
    : caption_(std::move(design_caption)), width_(design_width), height_(design_height) {}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (widget_) widget_->setWindowTitle(QString::fromStdString(caption_));
}

void TForm::SetHeight(int height) {
  height_ = height;
  if (widget_) ApplyGeometry();
}

void TForm::ApplyGeometry() {
  widget_->setFixedSize(width_, height_);
  // Panels marked with an "align" property stick to the top or bottom edge at full width,
  // keeping their own height; later siblings are drawn above earlier ones.
  for (QObject* child : widget_->children()) {
    auto* panel = qobject_cast<QWidget*>(child);
    if (!panel) continue;
    const QString align = panel->property("align").toString();
    if (align == QLatin1String("top")) {
      panel->setGeometry(0, 0, width_, panel->height());
    } else if (align == QLatin1String("bottom")) {
      panel->setGeometry(0, height_ - panel->height(), width_, panel->height());
    }
  }
}

QWidget* TForm::Handle() {
  if (!widget_) {
    Application.HandleNeeded();
    widget_ = CreateWidget();
    widget_->setWindowTitle(QString::fromStdString(caption_));
    ApplyGeometry();
  }
  return widget_.get();
}

void TForm::Show() { Handle()->show(); }

bool TForm::Visible() const { return widget_ && widget_->isVisible(); }

}  // namespace zentrova::gui
