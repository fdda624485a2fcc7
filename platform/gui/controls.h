// Controls that exist before they have a screen handle. Each holds its state as a plain
// object; when the window is first shown its widget is bound and takes that state, and
// every later change goes to the widget too. A run that never shows the window never
// creates a widget.
#ifndef ZENTROVA_PLATFORM_GUI_CONTROLS_H_
#define ZENTROVA_PLATFORM_GUI_CONTROLS_H_

#include <QLabel>
#include <QPointer>
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/image_box.h"
#include "platform/gui/picture.h"

namespace zentrova::gui {

// The most characters a label shows of its caption. The window is 374 pixels wide and one line
// of its font holds some 60 characters; four times that leaves room for a small font and a
// wide label, while a server's text of any length costs the widget, its layout and its
// accessible name no more than this. Laying out a caption whole made a 32 MiB one cost the
// program over 1 GiB.
inline constexpr std::size_t kMaxShownCaptionCharacters = 256;

// What a label shows of `caption`: the caption itself when it has at most
// kMaxShownCaptionCharacters characters, else its first kMaxShownCaptionCharacters - 1 and
// "…" (U+2026). Characters are read as UTF-8 and the cut falls between two of them; a byte
// that begins no well-formed character counts as one, as the widget shows it as one.
std::string ShownCaption(std::string_view caption);

// A one-line text label. Text is always shown as plain text, and at most
// kMaxShownCaptionCharacters of it (ShownCaption); the caption is kept whole.
class TLabel {
 public:
  explicit TLabel(std::string design_caption) : caption_(std::move(design_caption)) {}
  // The whole caption, however much of it is shown.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // Binds the widget built for this label and gives it the current caption.
  void Bind(QLabel* widget);
  QLabel* Widget() const { return widget_; }

 private:
  std::string caption_;
  QPointer<QLabel> widget_;
};

// The icon box. Until a picture is loaded it shows the built-in default picture, which is
// decoded only when the box is first drawn.
class TImage {
 public:
  TPicture& Picture() { return picture_; }
  // Call after Picture().LoadFromFile so a bound widget redraws.
  void PictureChanged();
  void Bind(ImageBox* widget);
  ImageBox* Widget() const { return widget_; }

 private:
  TPicture picture_;
  QPointer<ImageBox> widget_;
};

// A panel; only its height is read before the window is shown.
class TPanel {
 public:
  explicit TPanel(int design_height) : height_(design_height) {}
  int Height() const { return height_; }

 private:
  int height_;
};

// A hidden multi-line text store. It gives back exactly the bytes stored in it (CR, LF
// and NUL included); it is never shown, so it never needs a widget.
class TMemo {
 public:
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  // Adds `line` as the new last line.
  void AppendLine(const std::string& line);
  std::size_t SelStart() const { return sel_start_; }
  void SetSelStart(std::size_t position) { sel_start_ = std::min(position, text_.size()); }

 private:
  std::string text_;
  std::size_t sel_start_ = 0;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_CONTROLS_H_
