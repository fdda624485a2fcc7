/*
 * Checks that pictures load by file extension, or by content when the name has none, and that a
 * failed load reports its reason and leaves the picture as it was. Images are encoded on the spot
 * and written to a temporary directory, then read back through TPicture::LoadFromFile. The failure
 * tests compare exact messages where the text is fixed, and only ask for some text where the
 * decoder supplies it.
 */
#include "platform/gui/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <string>

#include "platform/os/efopen_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_image.h"

namespace zentrova::gui {
namespace {

using os::EFOpenError;
using testing::EncodeImage;
using testing::TempDir;

TEST(PictureTest, ExtensionsMapToDecoders) {
  const struct {
    const char* extension;
    // An empty format marks an extension without a decoder; "png " shows that blanks are not
    // trimmed.
    const char* format;
  } kCases[] = {
      {"bmp", "bmp"},  {"XPM", "xpm"},  {"Png", "png"},   {"pbm", "pbm"},  {"pgm", "pgm"},
      {"ppm", "ppm"},  {"ico", "ico"},  {"icns", "icns"}, {"cur", "cur"},  {"jpeg", "jpeg"},
      {"JPG", "jpeg"}, {"jpe", "jpeg"}, {"jfif", "jpeg"}, {"tif", "tiff"}, {"TIFF", "tiff"},
      {"gif", "gif"},  {"svg", ""},     {"webp", ""},     {"", ""},        {"png ", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(PictureFormatForExtension(c.extension), c.format);
  // A dot in a directory name does not count, and of several dots in the file name the last one
  // does. The letters keep their case here; PictureFormatForExtension is what ignores it.
  EXPECT_EQ(ExtractExtension("/a.b/icon"), "");
  EXPECT_EQ(ExtractExtension("/a/icon.tar.PNG"), "PNG");
}

TEST(PictureTest, LoadsByExtensionIgnoringCaseAndByContentWithoutOne) {
  TempDir dir;
  const struct {
    std::string name;
    std::string bytes;
    // Each row has a different width, so the width alone shows that this row's image was decoded.
    int width;
  } kCases[] = {
      {"icon.PNG", EncodeImage(16, 16, "PNG"), 16},  // capital extension
      {"icon", EncodeImage(20, 40, "PNG"), 20},      // no extension, PNG content
      {"icon.bmp", EncodeImage(48, 32, "BMP"), 48},  // another built-in format
      {"icon.jpg", EncodeImage(100, 50, "JPEG"), 100},
      {"icon.ppm", EncodeImage(8, 8, "PPM"), 8},
      {"icon.ico", EncodeImage(32, 32, "ICO"), 32},
      {"icon.tiff", EncodeImage(12, 12, "TIFF"), 12},  // from the extra image-format plugins
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty result means the encoder failed; stopping here keeps that from looking like a
    // loading error.
    ASSERT_FALSE(c.bytes.empty());
    TPicture picture;
    picture.LoadFromFile(dir.Write(c.name, c.bytes));
    EXPECT_EQ(picture.Image().width(), c.width) << c.name;
  }
}

TEST(PictureTest, FailuresCarryTheirMessagesAndKeepThePicture) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  const std::string fifo = dir.path() + "/icon.png.fifo";
  ::mkfifo(fifo.c_str(), 0600);
  const struct {
    std::string path;
    std::string message;
  } kCases[] = {
      {dir.Write("icon.svg", "<svg/>"), "Unknown picture extension"},
      {dir.Write("text", "just some text"), "Unknown picture format"},
      {dir.Write("empty", ""), "Unknown picture format"},
      {dir.path() + "/missing.png", "Unable to open file \"" + dir.path() + "/missing.png\""},
      {dir.path(), "Unable to open file \"" + dir.path() + "\""},  // a directory
      {fifo, "Unable to open file \"" + fifo + "\""},              // never blocks
  };
  for (const auto& c : kCases) {
    TPicture picture;
    // A 3-pixel-wide marker: if a failed load replaced or cleared the picture, the width check
    // below would notice.
    picture.SetImage(QImage(3, 3, QImage::Format_RGB32));
    try {
      picture.LoadFromFile(c.path);
      // Does not leave the loop body, so the width is still checked.
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(picture.Image().width(), 3) << "picture changed for " << c.path;
  }
}

TEST(PictureTest, DamagedFileGivesTheDecodersMessage) {
  TempDir dir;
  std::string png = EncodeImage(16, 16, "PNG");
  TPicture picture;
  try {
    // Half the bytes keep the start of the PNG but lose its end, so the failure comes while
    // decoding.
    picture.LoadFromFile(dir.Write("cut.png", png.substr(0, png.size() / 2)));
    ADD_FAILURE() << "truncated PNG loaded";
  } catch (const EInvalidGraphic& error) {
    EXPECT_FALSE(std::string(error.what()).empty());
  }
  // With an extension the empty file goes to the PNG decoder, hence EInvalidGraphic; the
  // extensionless empty file above gets "Unknown picture format" instead.
  EXPECT_THROW(picture.LoadFromFile(dir.Write("zero.png", "")), EInvalidGraphic);
  // The same object went through both failed loads.
  EXPECT_TRUE(picture.Empty());
}

}  // namespace
}  // namespace zentrova::gui
