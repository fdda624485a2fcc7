// Scratch files for tests: a private directory that goes away with everything in it, and
// whole-file reads and writes that fail loudly.
#ifndef ZENTROVA_TESTS_SUPPORT_TEMP_DIR_H_
#define ZENTROVA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace zentrova::testing {

// A new empty directory under TMPDIR (or /tmp); throws std::runtime_error when it cannot be
// made. The destructor gives the owner back full rights on it (a test may have taken them
// away) and removes it with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `bytes` to `name` inside the directory, as WriteFile does, and returns the file's
  // full path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, replacing it; throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole file; throws std::runtime_error on failure.
std::string ReadFile(const std::string& path);

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_TEMP_DIR_H_
