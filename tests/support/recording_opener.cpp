#include "tests/support/recording_opener.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/source_dir.h"
#include "tests/support/wait_until.h"

namespace zentrova::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

RecordingOpener::RecordingOpener(const std::string& dir) : bin_(dir + "/bin"), log_(dir + "/log") {
  fs::create_directories(bin_);
  fs::create_directories(log_);
}

std::string RecordingOpener::Install(const std::string& name) const {
  const std::string path = bin_ + "/" + name;
  fs::copy_file(SourceDir() + "/tests/support/recording_opener.sh", path,
                fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

void RecordingOpener::Clear() const {
  // The linger file lies in log_ too, so clearing also turns Linger off.
  for (const auto& dir : {bin_, log_}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

void RecordingOpener::Linger(bool on) const {
  if (on) {
    std::ofstream(log_ + "/linger");
  } else {
    fs::remove(log_ + "/linger");
  }
}

std::vector<OpenerRun> RecordingOpener::Runs() const {
  std::vector<std::pair<fs::file_time_type, OpenerRun>> found;
  for (const auto& entry : fs::directory_iterator(log_)) {
    if (entry.path().extension() != ".argv") continue;
    OpenerRun run;
    run.pid = entry.path().stem();
    const std::string bytes = ReadAll(entry.path());
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each field ends with a NUL: "open\0a\0" gives "open" and "a", and an empty argument stays an
    // empty field. Bytes after the last NUL are dropped.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(bytes.substr(start, end - start));
    }
    if (!fields.empty()) {
      run.name = fields.front();
      run.args.assign(fields.begin() + 1, fields.end());
    }
    run.fds = ReadAll(log_ + "/" + run.pid + ".fds");
    found.emplace_back(entry.last_write_time(), std::move(run));
  }
  // Runs with the same file time keep the order in which the directory listed them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<OpenerRun> runs;
  for (auto& [time, run] : found) runs.push_back(std::move(run));
  return runs;
}

std::vector<OpenerRun> RecordingOpener::WaitForRuns(std::size_t count, int timeout_ms,
                                                    const std::function<void(int)>& pause) const {
  std::vector<OpenerRun> runs;
  WaitUntil(
      [&] {
        // Each look replaces the whole list, so a timeout still returns the latest one.
        runs = Runs();
        return runs.size() >= count;
      },
      std::chrono::milliseconds(timeout_ms), pause);
  return runs;
}

void RecordingOpener::Forget() const {
  // Runs() has finished its listing before the first removal, so a run recorded later keeps its
  // files.
  for (const auto& run : Runs()) {
    fs::remove(log_ + "/" + run.pid + ".argv");
    fs::remove(log_ + "/" + run.pid + ".fds");
  }
}

}  // namespace zentrova::testing
