#include "platform/gui/form.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include "platform/gui/accessibility.h"
#include "platform/gui/application.h"
#include "platform/gui/picture.h"

namespace zentrova::gui {
namespace {

// Qt takes "[*]" in a window title for the place of its modified-document mark and shows
// nothing there; a doubled one stands for the text itself. So every "[*]" is doubled, and
// the title bar shows the caption exactly as it is.
QString WindowTitleText(const std::string& caption) {
  return QString::fromStdString(caption).replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

// Enter or Return presses the push button that has the focus, as on every desktop, without
// making it a default button that Enter would reach from anywhere else in the window.
class EnterPressesFocusedButton : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

// Tells the form once that its window is on screen: the first expose event of a window
// that is exposed, which comes after the window system has mapped it.
class FirstExposure : public QObject {
 public:
  explicit FirstExposure(TForm& form) : form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || done_) return false;
    const auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !window->isExposed()) return false;
    done_ = true;
    form_.DoShownOnScreen();
    return false;
  }

 private:
  TForm& form_;
  bool done_ = false;
};

}  // namespace

QPoint DesktopCenter(const QRect& desktop, const QSize& size) {
  return {desktop.left() + (desktop.width() - size.width()) / 2,
          desktop.top() + (desktop.height() - size.height()) / 2};
}

TForm::TForm(std::string design_caption, int design_width, int design_height)
    : caption_(std::move(design_caption)), width_(design_width), height_(design_height) {}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (widget_) widget_->setWindowTitle(WindowTitleText(caption_));
}

void TForm::SetHeight(int height) {
  height_ = height;
  if (widget_) ApplyGeometry();
}

void TForm::ApplyWindowProperties() {
  const auto property = [this](const char* name) { return widget_->property(name).toString(); };
  Qt::WindowFlags flags = Qt::Window;
  if (property("borderStyle") == QLatin1String("bsDialog")) {
    fixed_size_ = true;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  }
  const QString form_style = property("formStyle");
  if (form_style == QLatin1String("fsStayOnTop") ||
      form_style == QLatin1String("fsSystemStayOnTop")) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  widget_->setWindowFlags(flags);
  const QString icon = property("icon");
  if (!icon.isEmpty()) {
    const QImage image = ReadBuiltInPicture(icon);
    if (!image.isNull()) widget_->setWindowIcon(QIcon(QPixmap::fromImage(image)));
  }
  desktop_center_ = property("position") == QLatin1String("poDesktopCenter");

  // Labels size themselves to their text; one that runs past its parent's edge is cut
  // off there, since a child is drawn only inside its parent.
  for (QLabel* label : widget_->findChildren<QLabel*>()) label->adjustSize();

  button_keys_ = std::make_unique<EnterPressesFocusedButton>();
  for (QPushButton* button : widget_->findChildren<QPushButton*>()) {
    button->installEventFilter(button_keys_.get());
  }
}

void TForm::ApplyGeometry() {
  if (fixed_size_) {
    widget_->setFixedSize(width_, height_);
  } else {
    widget_->resize(width_, height_);
  }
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
    ApplyWindowProperties();
    widget_->setWindowTitle(WindowTitleText(caption_));
    ApplyGeometry();
    ExposeAccessibleControls(widget_.get());
  }
  return widget_.get();
}

void TForm::Show() {
  QWidget* widget = Handle();
  if (desktop_center_ && !widget->isVisible()) {
    // setGeometry places the client area; the window manager adds its frame around it.
    const QRect desktop = widget->screen()->virtualGeometry();
    widget->setGeometry(QRect(DesktopCenter(desktop, widget->size()), widget->size()));
  }
  widget->show();
  if (!first_exposure_ && widget->windowHandle()) {
    first_exposure_ = std::make_unique<FirstExposure>(*this);
    widget->windowHandle()->installEventFilter(first_exposure_.get());
  }
  const QString active = widget->property("activeControl").toString();
  if (!active.isEmpty()) {
    if (auto* control = widget->findChild<QWidget*>(active)) control->setFocus();
  }
}

bool TForm::Visible() const { return widget_ && widget_->isVisible(); }

}  // namespace zentrova::gui
