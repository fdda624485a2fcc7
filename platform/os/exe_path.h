// The path of the running executable as the operating system reports it: the program's
// configuration and icon are looked up beside the real file, not beside a link to it.
#ifndef ZENTROVA_PLATFORM_OS_EXE_PATH_H_
#define ZENTROVA_PLATFORM_OS_EXE_PATH_H_

#include <string>

namespace zentrova::os {

// The full path of the running executable, every symbolic link resolved (the target of
// /proc/self/exe), however long; empty when the system does not tell it.
std::string ExecutablePath();

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_EXE_PATH_H_
