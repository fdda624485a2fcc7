#include "platform/os/string_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os/efopen_error.h"
#include "tests/support/temp_dir.h"

namespace zentrova::os {
namespace {

using testing::TempDir;

TEST(StringListTest, ConfigurationTextFromLineBreaks) {
  const struct {
    std::string bytes;
    std::string text;
  } kCases[] = {
      {"", ""},                                              // empty file: empty text
      {"a", "a\n"},                                          // last line without break gets one
      {"a\r\nb\r\n", "a\nb\n"},                              // CR LF is one break
      {"a\rb", "a\nb\n"},                                    // lone CR
      {"a\nb\n", "a\nb\n"},                                  // lone LF
      {"a\n\rb", "a\n\nb\n"},                                // LF CR is two breaks
      {"\r\n", "\n"},                                        // one empty line
      {"\r\r\n\n", "\n\n\n"},                                // CR, CR LF, LF
      {std::string("a\0b\r", 4), std::string("a\0b\n", 4)},  // NUL is kept
      {"<AppDesc>one\r\ntwo</AppDesc>\r\n", "<AppDesc>one\ntwo</AppDesc>\n"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    TStringList list;
    list.LoadFromFile(dir.Write("ZentrovaConfig.xml", c.bytes));
    EXPECT_EQ(list.Text(), c.text) << "bytes: " << c.bytes;
  }
}

TEST(StringListTest, LoadReplacesEarlierLines) {
  TempDir dir;
  TStringList list;
  list.Lines = {"old", "lines"};
  list.LoadFromFile(dir.Write("c", "new"));
  EXPECT_EQ(list.Text(), "new\n");
}

TEST(StringListTest, UnopenableFilesNameTheFullPath) {
  TempDir dir;
  const std::string unreadable = dir.Write("unreadable", "x");
  ::chmod(unreadable.c_str(), 0);
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[] = {
      dir.path() + "/missing.xml",  // missing
      dir.path(),                   // a directory
      fifo,                         // would block forever if opened plainly
  };
  for (const auto& path : cases) {
    TStringList list;
    try {
      list.LoadFromFile(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const EFOpenError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to open file \"" + path + "\"");
    }
  }
  if (::geteuid() != 0) {  // root reads a file whatever its mode
    TStringList list;
    EXPECT_THROW(list.LoadFromFile(unreadable), EFOpenError);
  }
}

TEST(StringListTest, ExclusiveLockHeldByAnotherProcessFailsWithoutWaiting) {
  TempDir dir;
  const std::string path = dir.Write("ZentrovaConfig.xml", "<AppName>x</AppName>");
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  TStringList list;
  EXPECT_THROW(list.LoadFromFile(path), EFOpenError);
  (void)!::write(release[1], &byte, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Once the lock is gone the file opens, and a shared lock of our own does not hinder it.
  const int shared = ::open(path.c_str(), O_RDONLY);
  ::flock(shared, LOCK_SH);
  EXPECT_NO_THROW(list.LoadFromFile(path));
  EXPECT_EQ(list.Text(), "<AppName>x</AppName>\n");
  ::close(shared);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace zentrova::os
