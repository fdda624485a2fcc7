/*
 * Pins down how the process picks its Qt platform and deals with the D-Bus session address, both
 * decided from environment variables. The platform tests pass the values in as arguments, while
 * the bus tests change the real environment through scoped guards, call
 * KeepSessionBusFromStarting, then compare what this process sees with what ChildEnvironment hands
 * to children. The last test follows that environment into a real child process by way of OpenURL.
 */
#include "platform/gui/desktop_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/open_url.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace zentrova::gui {
namespace {

using testing::TempDir;

TEST(PlatformArgumentsTest, XFirstOnlyWhenTheUserChoseNothing) {
  const struct {
    const char* value;            // QT_QPA_PLATFORM, null for unset
    const char* wayland_display;  // WAYLAND_DISPLAY, null for unset
    // An empty list adds no arguments, which leaves Qt to read QT_QPA_PLATFORM itself.
    std::vector<std::string> expected;
  } kCases[] = {
      {nullptr, "wayland-0", {"-platform", "xcb;wayland"}},  // unset: X first, Wayland second
      {"", "wayland-0", {"-platform", "xcb;wayland"}},       // empty is no choice either
      {nullptr, nullptr, {"-platform", "xcb"}},              // no compositor named: X alone
      {nullptr, "", {"-platform", "xcb"}},
      {"wayland", "wayland-0", {}},  // the user's choice stands
      {"offscreen", nullptr, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PlatformArguments(c.value, c.wayland_display), c.expected)
        << (c.value ? c.value : "(unset)") << " / "
        << (c.wayland_display ? c.wayland_display : "(unset)");
  }
}

// Sets or clears a variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied before the change below, since setenv may invalidate the pointer getenv returned. An
    // old value that was empty comes back as empty, not as unset.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Also undoes what the code under test wrote to the variable, so a test guards the bus address
  // even when it starts out unset.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Not copied: the name must outlive the guard, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Compares the whole "NAME=value" entry, so a false result does not rule out the same name with
// another value.
bool InChildEnvironment(const std::string& entry) {
  for (const char* e : ChildEnvironment()) {
    // The list ends in a null pointer, which must not reach the string comparison.
    if (e && entry == e) return true;
  }
  return false;
}

std::string BusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address ? address : "(unset)";
}

TEST(SessionBusTest, AGivenAddressIsKeptAndPassedOn) {
  TempDir runtime;
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  KeepSessionBusFromStarting();
  EXPECT_EQ(BusAddress(), "unix:path=/run/user/1000/bus");
  EXPECT_TRUE(InChildEnvironment("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"));
}

TEST(SessionBusTest, TheUserBusOfTheRuntimeDirectoryIsLeftToTheLibrary) {
  TempDir runtime;
  // Closes the descriptor even when an ASSERT below returns early.
  struct Socket {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ~Socket() {
      if (fd >= 0) ::close(fd);
    }
  } bus;
  ASSERT_GE(bus.fd, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string path = runtime.path() + "/bus";
  // Strictly less, so at least one zero byte is left to end the path.
  ASSERT_LT(path.size(), sizeof(where.sun_path));
  path.copy(where.sun_path, path.size());  // the size was checked above; the rest is zero
  // Binding creates the socket file; nothing listens on it, so its presence alone has to be
  // enough.
  ASSERT_EQ(::bind(bus.fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  KeepSessionBusFromStarting();
  EXPECT_EQ(BusAddress(), "(unset)");
}

TEST(SessionBusTest, WithoutABusNoneIsStartedAndChildrenDoNotSeeWhy) {
  const struct {
    const char* address;   // DBUS_SESSION_BUS_ADDRESS, null for unset
    bool runtime_dir;      // whether XDG_RUNTIME_DIR is set (to a directory with no bus)
    const char* bus_file;  // a file named "bus" there that is no socket, or null
  } kCases[] = {
      {nullptr, true, nullptr},   // a plain X session: no bus anywhere
      {"", true, nullptr},        // an empty address counts as none
      {nullptr, false, nullptr},  // no runtime directory at all
      {nullptr, true, "bus"},     // a regular file named bus is not a bus
  };
  for (const auto& c : kCases) {
    TempDir runtime;
    if (c.bus_file) runtime.Write(c.bus_file, "");
    ScopedVariable runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir ? runtime.path().c_str() : nullptr);
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.address);
    // An unrelated variable, to show that only the bus address is withheld from children.
    ScopedVariable other("ZENTROVA_TEST_MARK", "kept");
    KeepSessionBusFromStarting();
    const std::string where = std::string(c.address ? "set" : "unset") + " address, " +
                              (c.runtime_dir ? "runtime dir" : "no runtime dir");
    EXPECT_EQ(BusAddress(), "disabled:") << where;
    EXPECT_FALSE(InChildEnvironment("DBUS_SESSION_BUS_ADDRESS=disabled:")) << where;
    EXPECT_TRUE(InChildEnvironment("ZENTROVA_TEST_MARK=kept")) << where;
    // The closing null is what the exec family needs to find the end of the list.
    EXPECT_EQ(ChildEnvironment().back(), nullptr) << where;
  }
}

TEST(SessionBusTest, TheBrowserGetsTheSessionsEnvironment) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/bin");
  const std::string record = dir.path() + "/environment";
  // The stub calls env and mv by absolute path because PATH will hold only its own directory. It
  // writes to a temporary name and renames it, so the record is complete once it exists.
  const std::string opener =
      dir.Write("bin/xdg-open", "#!/bin/sh\n/usr/bin/env > " + record + ".tmp\n/bin/mv " + record +
                                    ".tmp " + record + "\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  ScopedVariable path("PATH", (dir.path() + "/bin").c_str());
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", dir.path().c_str());
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  KeepSessionBusFromStarting();
  // Without this the check for a missing address below could pass simply because none was ever
  // set.
  ASSERT_EQ(BusAddress(), "disabled:");

  ASSERT_TRUE(OpenURL("http://www.example.com/"));
  // The opener runs as a separate process and may write its record after OpenURL has returned.
  ASSERT_TRUE(testing::WaitUntil([&] { return std::filesystem::exists(record); }, 20000))
      << "the opener did not run";
  const std::string environment = testing::ReadFile(record);
  EXPECT_EQ(environment.find("DBUS_SESSION_BUS_ADDRESS"), std::string::npos) << environment;
  // The trailing newline pins the whole value: PATH reaches the child unchanged, with nothing
  // appended.
  EXPECT_NE(environment.find("PATH=" + dir.path() + "/bin\n"), std::string::npos) << environment;
}

}  // namespace
}  // namespace zentrova::gui
