// The error of a file that cannot be opened or read: its message names the file.
#ifndef ZENTROVA_PLATFORM_OS_EFOPEN_ERROR_H_
#define ZENTROVA_PLATFORM_OS_EFOPEN_ERROR_H_

#include <stdexcept>
#include <string>

namespace zentrova::os {

// "Unable to open file \"<path>\"".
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

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_EFOPEN_ERROR_H_
