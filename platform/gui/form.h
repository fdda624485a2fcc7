// A top-level window that exists before it has a screen handle. Its caption and client
// height are plain state until the window is first shown; then the widget is built by the
// subclass and takes that state.
//
// The layout description may set these window properties as dynamic properties of its
// top-level widget; the form applies them when it builds the widget:
//   borderStyle    "bsDialog": fixed size, title bar with window menu, minimise and close
//                  buttons, no maximise button.
//   formStyle      "fsStayOnTop" or "fsSystemStayOnTop": kept above other windows.
//   position       "poDesktopCenter": when shown, the client area is centred on the whole
//                  desktop (all monitors, origin at 0, 0), rounded toward zero.
//   activeControl  object name of the child that gets the focus when the window is shown.
//   icon           resource path of the built-in picture shown in the title bar and task
//                  bar; its extension names its format.
// Panels with an "align" property of "top" or "bottom" stick to that edge at full width,
// every label sizes itself to its text, and Enter presses the push button that has the
// focus (and no other: no button is a default one).
#ifndef ZENTROVA_PLATFORM_GUI_FORM_H_
#define ZENTROVA_PLATFORM_GUI_FORM_H_

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::gui {

// The window properties of the layout description, read once into these values. Each parse
// function takes the property's text as written and gives nothing for a text it does not
// know; the form then keeps the default (the first value), as for a property not set.
enum class BorderStyle { kSizeable, kDialog };
enum class FormStyle { kNormal, kStayOnTop, kSystemStayOnTop };
enum class Position { kDesigned, kDesktopCenter };
enum class PanelAlign { kNone, kTop, kBottom };

// "bsSizeable", "bsDialog".
std::optional<BorderStyle> ParseBorderStyle(std::string_view text);
// "fsNormal", "fsStayOnTop", "fsSystemStayOnTop".
std::optional<FormStyle> ParseFormStyle(std::string_view text);
// "poDesigned", "poDesktopCenter".
std::optional<Position> ParsePosition(std::string_view text);
// A panel's "align": "none", "top", "bottom".
std::optional<PanelAlign> ParsePanelAlign(std::string_view text);

// The top-left corner of a client area of `size` centred on `desktop`, with the
// divisions rounded toward zero.
QPoint DesktopCenter(const QRect& desktop, const QSize& size);

class TForm {
 public:
  TForm(std::string design_caption, int design_width, int design_height);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // Runs the creation handler. Called once by TApplication::CreateForm.
  virtual void DoCreate() {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // Client size in pixels.
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetHeight(int height);

  // Builds the window's widgets if they do not exist yet, places the window as its
  // position property says, shows it and gives the focus to its active control.
  void Show();
  bool Visible() const;
  bool HandleAllocated() const { return widget_ != nullptr; }
  // The window's widget, built on first use (this connects to the display).
  QWidget* Handle();

  // Asks whether the window may close; true allows it.
  virtual void FormCloseQuery(bool& can_close) { (void)can_close; }

  // Called once, when the window shown by Show is first on screen (mapped and exposed), not
  // merely asked to be shown.
  virtual void DoShownOnScreen() {}

 protected:
  // Builds the widget tree and binds the controls; the base then applies the window
  // properties, caption and size.
  virtual std::unique_ptr<QWidget> CreateWidget() = 0;

 private:
  void ApplyWindowProperties();
  void ApplyGeometry();

  std::string caption_;
  int width_;
  int height_;
  bool fixed_size_ = false;
  bool desktop_center_ = false;
  // The widget's direct children that stick to an edge; they live as long as the widget.
  std::vector<std::pair<QWidget*, PanelAlign>> aligned_panels_;
  // Lets Enter press a focused push button; declared first, so it outlives the widget.
  std::unique_ptr<QObject> button_keys_;
  // Calls DoShownOnScreen at the window's first exposure; declared first for the same reason.
  std::unique_ptr<QObject> first_exposure_;
  std::unique_ptr<QWidget> widget_;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_FORM_H_
