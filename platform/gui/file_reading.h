// File errors shared by the loaders of this layer.
#ifndef ZENTROVA_PLATFORM_GUI_FILE_ERRORS_H_
#define ZENTROVA_PLATFORM_GUI_FILE_ERRORS_H_

#include <stdexcept>
#include <string>

namespace zentrova::gui {

class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string& path) : std::runtime_error(Message(path)) {}

 private:
  static std::string Message(const std::string& path) {
    std::string message = "Unable to open file \"";
    message.append(path).append("\"");
    return message;
  }
};

// Opens `path` for reading without waiting (a FIFO or device never blocks the caller) and
// returns its descriptor, close-on-exec. Throws EFOpenError when it cannot be opened, is
// not a regular file, or another process holds an exclusive lock on it (`shared_lock`).
int OpenRegularFileForReading(const std::string& path, bool shared_lock);

// Reads the whole of `fd` into a string and closes it. Throws EFOpenError(path) on a read
// error.
std::string ReadAllAndClose(int fd, const std::string& path);

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_FILE_ERRORS_H_
