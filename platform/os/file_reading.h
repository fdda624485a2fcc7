// Reading a whole local file for the string list and for the GUI layer's picture loader,
// what is no regular file; every failure is an EFOpenError.
#ifndef ZENTROVA_PLATFORM_OS_FILE_READING_H_
#define ZENTROVA_PLATFORM_OS_FILE_READING_H_

#include <string>

#include "platform/os/efopen_error.h"

namespace zentrova::os {

// Opens `path` for reading without waiting (a FIFO or device never blocks the caller) and
// returns its descriptor, close-on-exec. Throws EFOpenError when it cannot be opened, is
// not a regular file, or another process holds an exclusive lock on it (`shared_lock`).
int OpenRegularFileForReading(const std::string& path, bool shared_lock);

// Reads the whole of `fd` into a string and closes it. Throws EFOpenError(path) on a read
// error.
std::string ReadAllAndClose(int fd, const std::string& path);

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_FILE_READING_H_
