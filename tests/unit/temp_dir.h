// A scratch directory for a test, removed with everything in it when the test ends.
#ifndef ZENTROVA_TESTS_UNIT_TEMP_DIR_H_
#define ZENTROVA_TESTS_UNIT_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zentrova::testing {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/zentrova-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to `name` inside the directory and returns the file's full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_UNIT_TEMP_DIR_H_
