// A top-level window that exists before it has a screen handle. Its caption and client
// height are plain state until the window is first shown; then the widget is built by the
// subclass and takes that state.
#ifndef ZENTROVA_PLATFORM_GUI_FORM_H_
#define ZENTROVA_PLATFORM_GUI_FORM_H_

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

namespace zentrova::gui {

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

  // Builds the window's widgets if they do not exist yet and shows it.
  void Show();
  bool Visible() const;
  bool HandleAllocated() const { return widget_ != nullptr; }
  // The window's widget, built on first use (this connects to the display).
  QWidget* Handle();

  // Asks whether the window may close; true allows it.
  virtual void FormCloseQuery(bool& can_close) { (void)can_close; }

 protected:
  // Builds the widget tree and binds the controls; the base then applies caption and size.
  virtual std::unique_ptr<QWidget> CreateWidget() = 0;

 private:
  void ApplyGeometry();

  std::string caption_;
  int width_;
  int height_;
  std::unique_ptr<QWidget> widget_;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_FORM_H_
