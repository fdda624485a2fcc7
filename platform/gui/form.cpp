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
#include <array>
#include <utility>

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

// The value spelled `text` in `table`, or nothing.
template <class Enum, std::size_t N>
std::optional<Enum> Lookup(const std::array<std::pair<std::string_view, Enum>, N>& table,
                           std::string_view text) {
  for (const auto& [name, value] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// A dynamic property of `object` parsed by `parse`; `fallback` when it is not set or its
// text is not one `parse` knows.
template <class Enum>
Enum PropertyValue(const QObject& object, const char* name,
                   std::optional<Enum> (*parse)(std::string_view), Enum fallback) {
  const QVariant property = object.property(name);
  if (!property.isValid()) return fallback;
  return parse(property.toString().toStdString()).value_or(fallback);
}

}  // namespace

std::optional<BorderStyle> ParseBorderStyle(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, BorderStyle>, 2> kNames{
      {{"bsSizeable", BorderStyle::kSizeable}, {"bsDialog", BorderStyle::kDialog}}};
  return Lookup(kNames, text);
}

std::optional<FormStyle> ParseFormStyle(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, FormStyle>, 3> kNames{
      {{"fsNormal", FormStyle::kNormal},
       {"fsStayOnTop", FormStyle::kStayOnTop},
       {"fsSystemStayOnTop", FormStyle::kSystemStayOnTop}}};
  return Lookup(kNames, text);
}

std::optional<Position> ParsePosition(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Position>, 2> kNames{
      {{"poDesigned", Position::kDesigned}, {"poDesktopCenter", Position::kDesktopCenter}}};
  return Lookup(kNames, text);
}

std::optional<PanelAlign> ParsePanelAlign(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, PanelAlign>, 3> kNames{
      {{"none", PanelAlign::kNone}, {"top", PanelAlign::kTop}, {"bottom", PanelAlign::kBottom}}};
  return Lookup(kNames, text);
}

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
  Qt::WindowFlags flags = Qt::Window;
  if (PropertyValue(*widget_, "borderStyle", ParseBorderStyle, BorderStyle::kSizeable) ==
      BorderStyle::kDialog) {
    fixed_size_ = true;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  }
  if (PropertyValue(*widget_, "formStyle", ParseFormStyle, FormStyle::kNormal) !=
      FormStyle::kNormal) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  widget_->setWindowFlags(flags);
  const QString icon = widget_->property("icon").toString();
  if (!icon.isEmpty()) {
    const QImage image = ReadBuiltInPicture(icon);
    if (!image.isNull()) widget_->setWindowIcon(QIcon(QPixmap::fromImage(image)));
  }
  desktop_center_ = PropertyValue(*widget_, "position", ParsePosition, Position::kDesigned) ==
                    Position::kDesktopCenter;
  for (QObject* child : widget_->children()) {
    auto* panel = qobject_cast<QWidget*>(child);
    if (!panel) continue;
    const PanelAlign align = PropertyValue(*panel, "align", ParsePanelAlign, PanelAlign::kNone);
    if (align != PanelAlign::kNone) aligned_panels_.emplace_back(panel, align);
  }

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
  for (const auto& [panel, align] : aligned_panels_) {
    switch (align) {
      case PanelAlign::kTop:
        panel->setGeometry(0, 0, width_, panel->height());
        break;
      case PanelAlign::kBottom:
        panel->setGeometry(0, height_ - panel->height(), width_, panel->height());
        break;
      case PanelAlign::kNone:
        break;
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
