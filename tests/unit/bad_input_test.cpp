// Local files an attacker or an accident can put beside the program: configuration files
// that cannot be read by the user the program runs as, files that are not files, and icon
// files that are cut short or claim a size no decoder should try to allocate. Each must end
// in an error with the right message or a loaded picture, quickly and in bounded memory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gui/picture.h"
#include "platform/os/efopen_error.h"
#include "platform/os/string_list.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_image.h"

namespace zentrova::gui {
namespace {

using os::EFOpenError;
using os::TStringList;
using testing::EncodeImage;
using testing::TempDir;

// Peak resident memory of this process so far, in KiB (VmHWM).
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string LittleEndian(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data +
         BigEndian32(Crc32(type + data));
}

// A PNG of a few dozen bytes whose header claims width x height RGBA pixels.
std::string PngBomb(std::uint32_t width, std::uint32_t height) {
  const std::string header =
      BigEndian32(width) + BigEndian32(height) + std::string("\x08\x06\0\0\0", 5);
  // A tiny zlib stream (an empty stored block) as the image data.
  const std::string idat("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

// A BMP header claiming width x height at 24 bits, followed by a few bytes of pixels.
std::string BmpBomb(std::uint32_t width, std::uint32_t height) {
  std::string info = LittleEndian(40, 4) + LittleEndian(width, 4) + LittleEndian(height, 4) +
                     LittleEndian(1, 2) + LittleEndian(24, 2) + LittleEndian(0, 4) +
                     LittleEndian(0, 4) + LittleEndian(2835, 4) + LittleEndian(2835, 4) +
                     LittleEndian(0, 4) + LittleEndian(0, 4);
  return "BM" + LittleEndian(14 + 40 + 16, 4) + LittleEndian(0, 4) + LittleEndian(54, 4) + info +
         std::string(16, '\x7f');
}

// A GIF whose logical screen and one image claim 65535 x 65535 pixels.
std::string GifBomb() {
  return std::string("GIF89a") + LittleEndian(65535, 2) + LittleEndian(65535, 2) +
         std::string("\x00\x00\x00", 3) + "," + LittleEndian(0, 4) + LittleEndian(65535, 2) +
         LittleEndian(65535, 2) + std::string("\x00\x02\x02\x4c\x01\x00\x3b", 7);
}

// Loading never crashes or hangs: it ends either with a usable picture or with an error
// whose message the user can read; on error the previous picture stays.
void ExpectPictureOrError(const std::string& path, const std::string& what) {
  TPicture picture;
  picture.SetImage(QImage(3, 3, QImage::Format_RGB32));
  try {
    picture.LoadFromFile(path);
    EXPECT_FALSE(picture.Empty()) << what << ": load reported success without a picture";
    EXPECT_GT(picture.Image().width(), 0) << what;
  } catch (const EInvalidGraphic& error) {
    EXPECT_FALSE(std::string(error.what()).empty()) << what << ": error without a message";
    EXPECT_EQ(picture.Image().width(), 3) << what << ": picture changed by a failed load";
  }
}

TEST(BadIconTest, ImageBombsAreRefusedWithoutAllocatingThem) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"bomb.png", PngBomb(100000, 100000)},  // 40 GB of RGBA claimed in 69 bytes
      {"bomb", PngBomb(100000, 100000)},      // the same, recognised by content
      {"wide.png", PngBomb(0x7fffffff, 1)},   // the largest width PNG allows
      {"bomb.bmp", BmpBomb(100000, 100000)}, {"bomb.gif", GifBomb()},
  };
  const long before = PeakKib();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TPicture picture;
    EXPECT_THROW(picture.LoadFromFile(dir.Write(c.name, c.bytes)), EInvalidGraphic);
    EXPECT_TRUE(picture.Empty());
  }
  // The decoders' allocation limit is 128 MiB: nothing near the claimed sizes was touched.
  EXPECT_LT(PeakKib() - before, 300 * 1024) << "peak grew from " << before << " KiB";
}

TEST(BadIconTest, TruncatedIconsOfEveryFormatFailCleanlyOrLoad) {
  TempDir dir;
  const char* kFormats[][2] = {{"png", "PNG"},  {"bmp", "BMP"}, {"ico", "ICO"},   {"cur", "CUR"},
                               {"jpg", "JPEG"}, {"gif", "GIF"}, {"tiff", "TIFF"}, {"ppm", "PPM"},
                               {"pgm", "PGM"},  {"pbm", "PBM"}, {"xpm", "XPM"},   {"icns", "ICNS"}};
  for (const auto& [extension, format] : kFormats) {
    const std::string whole = EncodeImage(32, 32, format);
    if (whole.empty()) continue;  // no writer for this format here; its reader is tried below
    // Cut at the start, inside the header, in the middle and one byte short of the end.
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{8}, std::size_t{20}, whole.size() / 2, whole.size() - 1}) {
      if (cut >= whole.size()) continue;
      const std::string name = "cut" + std::to_string(cut) + "." + extension;
      ExpectPictureOrError(dir.Write(name, whole.substr(0, cut)), name);
    }
  }
  // Zero bytes under every accepted extension: an error, never an empty "success".
  for (const auto& [extension, format] : kFormats) {
    TPicture picture;
    const std::string name = std::string("zero.") + extension;
    EXPECT_THROW(picture.LoadFromFile(dir.Write(name, "")), EInvalidGraphic) << name;
  }
}

// Runs `body` in a child process as the unprivileged user "nobody" and returns its exit
// status; root reads files whatever their mode, so this is how "unreadable" is tried.
template <class Body>
int RunAsNobody(Body body) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

TEST(BadConfigurationTest, UnreadableFileFailsWithItsPath) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // nobody may enter the directory but not read the file
  const std::string path = dir.Write("ZentrovaConfig.xml", "<AppName>x</AppName>");
  ::chmod(path.c_str(), 0);
  auto load = [&] {
    try {
      TStringList list;
      list.LoadFromFile(path);
      return 1;  // read although unreadable
    } catch (const EFOpenError& error) {
      return std::string(error.what()) == "Unable to open file \"" + path + "\"" ? 0 : 2;
    }
  };
  if (::geteuid() == 0) {
    const int status = RunAsNobody(load);
    if (status == -1) GTEST_SKIP() << "no user nobody to drop to";
    EXPECT_EQ(status, 0);
  } else {
    EXPECT_EQ(load(), 0);
  }
}

TEST(BadConfigurationTest, PathsThatAreNoRegularFileFailWithTheirPath) {
  TempDir dir;
  // A listening Unix socket: it exists and is no directory, but open() refuses it.
  const std::string socket_path = dir.path() + "/socket.xml";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) FAIL() << "socket: " << std::strerror(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(fd, 1);
  const std::string loop = dir.path() + "/loop.xml";
  ::symlink(loop.c_str(), loop.c_str());
  const std::string not_dir = dir.Write("plain", "x") + "/ZentrovaConfig.xml";
  for (const std::string& path :
       {socket_path, loop, not_dir, std::string("/dev/zero"), std::string("/proc/self/mem")}) {
    TStringList list;
    try {
      list.LoadFromFile(path);
      ADD_FAILURE() << "loaded " << path;
    } catch (const EFOpenError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to open file \"" + path + "\"");
    }
  }
  ::close(fd);
}

TEST(BadConfigurationTest, BinaryBytesLoadAsLines) {
  // Every byte value, in a file with no sensible line structure: it loads, breaks are
  // recognised wherever they stand, and nothing else is changed.
  std::string bytes;
  for (int round = 0; round < 64; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * 7 + round) & 0xff);
  }
  TempDir dir;
  TStringList list;
  list.LoadFromFile(dir.Write("ZentrovaConfig.xml", bytes));
  std::string expected = bytes;
  std::string normalised;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == '\r') {
      normalised += '\n';
      if (i + 1 < expected.size() && expected[i + 1] == '\n') ++i;
    } else {
      normalised += expected[i];
    }
  }
  // An empty file gives an empty text; any other text ends with a line feed.
  if (!normalised.empty() && normalised.back() != '\n') normalised += '\n';
  EXPECT_EQ(list.Text(), normalised);
}

}  // namespace
}  // namespace zentrova::gui
