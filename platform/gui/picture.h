// Loading a picture from a file the way the icon box expects: the file is opened first,
// then its kind is chosen by the extension (letter case ignored), or by the content when
// the name has no extension. Decoding needs no application object and no display.
#ifndef ZENTROVA_PLATFORM_GUI_PICTURE_H_
#define ZENTROVA_PLATFORM_GUI_PICTURE_H_

#include <QImage>
#include <stdexcept>
#include <string>

namespace zentrova::gui {

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decoder's format name for a file extension (without the dot, any letter case), or
// an empty string when the extension is not one the loader accepts.
std::string PictureFormatForExtension(std::string extension);

// The extension of the last path component without its dot; empty when it has none.
std::string ExtractExtension(const std::string& path);

// Decodes a picture shipped with the program (a resource path such as ":/x/y.ico") with the
// decoder its extension names and nothing else: no other image-format plugin is loaded to be
// asked about it. A null image when the file is missing, has no known extension or is
// damaged.
QImage ReadBuiltInPicture(const QString& path);

class TPicture {
 public:
  // Replaces the picture by the one in `path`. Throws EFOpenError when the file cannot be
  // opened, EInvalidGraphic("Unknown picture extension"), EInvalidGraphic("Unknown picture
  // format") for content no accepted kind recognises, or EInvalidGraphic with the
  // decoder's message for a damaged file. On failure the picture is unchanged.
  void LoadFromFile(const std::string& path);

  const QImage& Image() const { return image_; }
  void SetImage(QImage image) { image_ = std::move(image); }
  bool Empty() const { return image_.isNull(); }

 private:
  QImage image_;
};

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_PICTURE_H_
