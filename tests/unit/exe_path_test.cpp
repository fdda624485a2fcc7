// The running executable's path, from the process itself and from a copy of this test
// started through a symbolic link in another folder.
#include "platform/os/exe_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zentrova::os {
namespace {

constexpr char kPrintFlag[] = "--print-executable-path";

TEST(ExePathTest, IsThisProgramsRealFile) {
  EXPECT_EQ(ExecutablePath(),
            std::filesystem::canonical(ZENTROVA_TEST_BINARY_DIR "/tests/exe_path_test").string());
}

TEST(ExePathTest, ResolvesALinkAndHasNoLengthLimit) {
  testing::TempDir base;
  // Longer than the 255 bytes a fixed buffer of the usual size would hold.
  std::string dir = base.path() + "/real";
  while (dir.size() < 600) dir += "/cartella-con-un-nome-piuttosto-lungo";
  std::filesystem::create_directories(dir);
  const std::string copy = dir + "/program";
  std::filesystem::copy_file("/proc/self/exe", copy);
  std::filesystem::create_directory(base.path() + "/elsewhere");
  const std::string link = base.path() + "/elsewhere/link";
  std::filesystem::create_symlink(copy, link);

  testing::ChildProcess child({link, kPrintFlag}, {.capture_stdout = true});
  EXPECT_EQ(child.ReadLine(30000), std::filesystem::canonical(copy).string());
}

}  // namespace
}  // namespace zentrova::os

int main(int argc, char** argv) {
  // A copy of this program, started by the test above, only tells where it runs from.
  if (argc == 2 && std::strcmp(argv[1], zentrova::os::kPrintFlag) == 0) {
    std::printf("%s\n", zentrova::os::ExecutablePath().c_str());
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
