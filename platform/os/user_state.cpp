#include "platform/os/user_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/os/private_files.h"
#include "platform/os/scoped_fd.h"
#include "platform/text/ascii.h"

namespace zentrova::os {
namespace {

constexpr std::string_view kFormatLine = "zentrova-state 1";
constexpr std::string_view kFormatWord = "zentrova-state ";
constexpr std::string_view kVersionKey = "shown_version";
constexpr std::string_view kLastSuccessKey = "last_success";
constexpr std::string_view kLastAlertKey = "last_alert";
constexpr std::string_view kNewestTimestampKey = "newest_timestamp";

// The most decimal digits a time may have: INT64_MAX has 19.
constexpr std::size_t kMaxTimeDigits = 19;

// How often Update looks whether the lock is free again.
constexpr long kLockPollNanoseconds = 5'000'000;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A byte the version line holds as it is: visible ASCII, but the escape sign.
bool IsPlainVersionByte(unsigned char c) { return c > ' ' && c < 0x7f && c != '%'; }

// "zentrova-state N" for another N: a format of a later program.
bool IsLaterFormatLine(std::string_view line) {
  if (line.substr(0, kFormatWord.size()) != kFormatWord) return false;
  const std::string_view number = line.substr(kFormatWord.size());
  return text::AllAsciiDigits(number);
}

bool IsKeyByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool DecodeVersion(std::string_view value, std::string* version) {
  version->clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '%') {
      if (i + 2 >= value.size()) return false;
      const int high = text::HexDigitValue(value[i + 1]);
      const int low = text::HexDigitValue(value[i + 2]);
      if (high < 0 || low < 0) return false;
      version->push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (IsPlainVersionByte(c)) {
      version->push_back(static_cast<char>(c));
    } else {
      return false;
    }
  }
  return true;
}

// A time: plain decimal digits (no sign, no spaces) no later than now + slack.
const char* ParseTime(std::string_view value, std::int64_t now, std::int64_t* time) {
  if (!text::AllAsciiDigits(value) || value.size() > kMaxTimeDigits) return "not a time";
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), *time);
  if (error != std::errc() || end != value.data() + value.size()) return "not a time";
  if (*time - kUserStateClockSlack > now) return "a time in the future";
  return nullptr;
}

// Reads one "key value" line (not the format line) into `state`; nullptr when it holds, else
// why not. `seen` marks the known keys already read, one bit each.
const char* ParseLine(std::string_view line, std::int64_t now, unsigned* seen, UserState* state) {
  const std::size_t space = line.find(' ');
  if (space == 0 || space == std::string_view::npos || space + 1 == line.size()) {
    return "not a key and a value";
  }
  const std::string_view key = line.substr(0, space);
  const std::string_view value = line.substr(space + 1);
  for (const char c : key) {
    if (!IsKeyByte(c)) return "not a key and a value";
  }
  const std::string_view known[] = {kVersionKey, kLastSuccessKey, kLastAlertKey,
                                    kNewestTimestampKey};
  std::int64_t* const times[] = {nullptr, &state->last_success, &state->last_alert,
                                 &state->newest_timestamp};
  for (unsigned i = 0; i < std::size(known); ++i) {
    if (key != known[i]) continue;
    if ((*seen & (1u << i)) != 0) return "a key given twice";
    *seen |= 1u << i;
    if (times[i] != nullptr) return ParseTime(value, now, times[i]);
    if (!DecodeVersion(value, &state->shown_version)) return "not a version text";
    if (state->shown_version.size() > kMaxShownVersionLength) return "a version text too long";
    return nullptr;
  }
  return nullptr;  // a later program's key
}

std::string Describe(std::size_t line_number, const char* what) {
  return "line " + std::to_string(line_number) + ": " + what;
}

std::optional<UserState> Damaged(std::string* reason, std::string why) {
  if (reason != nullptr) *reason = std::move(why);
  return std::nullopt;
}

std::string Ignored(const std::string& path, const std::string& why) {
  return "zentrova: The saved state in " + path + " is ignored: " + why + ".";
}

std::string NotKept(const std::string& path, const std::string& why) {
  return "zentrova: The state cannot be kept in " + path + ": " + why + ".";
}

// The state file `name` in the open folder `dir`, as Load and Update see it.
struct FileRead {
  UserState state;       // empty unless read whole and sound
  std::string problem;   // "" when read or missing; else why it counts as empty
  bool refused = false;  // a link, no regular file or someone else's: not ours to replace
};

FileRead ReadStateFile(int dir, const std::string& name, std::int64_t now) {
  FileRead result;
  const PrivateOpen file = OpenPrivateFile(dir, name.c_str(), O_RDONLY);
  const ScopedFd fd(file.fd);
  if (file.refusal == Refusal::kMissing) return result;
  if (file.fd < 0) {
    result.problem = RefusalText(file);
    result.refused = file.refusal != Refusal::kSystemError;
    return result;
  }
  // One byte past the limit tells an oversized file from one at the limit.
  std::string bytes(kMaxUserStateFileSize + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result.problem = std::strerror(errno);
      return result;
    }
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  if (auto state = ParseUserState(bytes, now, &result.problem)) result.state = std::move(*state);
  return result;
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file `name` in `dir` by one holding `text`, or leaves it as it was: the text
// goes to a temporary file beside it, reaches the disk, and is renamed over it. Returns 0, or
// the errno of the step that failed (the temporary file is then removed).
int WriteAtomically(int dir, const std::string& name, std::string_view text) {
  // Only a run that holds the lock writes, so a temporary file found here is a crashed run's.
  const std::string temporary = name + ".tmp";
  if (::unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT) return errno;
  int fd = ::openat(dir, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  if (WriteAll(fd, text, &error) && ::fsync(fd) != 0) error = errno;
  // close reports a write that failed late (a network file system).
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return error;
  }
  // Makes the rename itself last; should this fail, the new file is in place all the same.
  ::fsync(dir);
  return 0;
}

std::int64_t MonotonicNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Takes the exclusive lock on `fd`, waiting at most `seconds`; 0 or the errno of the failure
// (EWOULDBLOCK when another run held it all that time).
int LockWithin(int fd, int seconds) {
  const std::int64_t deadline =
      MonotonicNanoseconds() + static_cast<std::int64_t>(seconds) * 1'000'000'000;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (MonotonicNanoseconds() >= deadline) return EWOULDBLOCK;
    const timespec pause{0, kLockPollNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

std::optional<UserState> ParseUserState(std::string_view text, std::int64_t now,
                                        std::string* reason) {
  if (text.size() > kMaxUserStateFileSize) {
    return Damaged(reason, "larger than " + std::to_string(kMaxUserStateFileSize) + " bytes");
  }
  if (text.empty()) return Damaged(reason, "empty");
  UserState state;
  unsigned seen = 0;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line_number == 1 && line != kFormatLine) {
      return Damaged(reason, IsLaterFormatLine(line)
                                 ? "written in a format this program does not know"
                                 : "not a state file");
    }
    if (end == std::string_view::npos) return Damaged(reason, Describe(line_number, "cut short"));
    text.remove_prefix(end + 1);
    if (line_number == 1) continue;
    for (const char c : line) {
      if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
        return Damaged(reason, Describe(line_number, "a control byte"));
      }
    }
    if (const char* why = ParseLine(line, now, &seen, &state)) {
      return Damaged(reason, Describe(line_number, why));
    }
  }
  return state;
}

std::string SerializeUserState(const UserState& state) {
  std::string text(kFormatLine);
  text += '\n';
  if (!state.shown_version.empty()) {
    text.append(kVersionKey).push_back(' ');
    for (const char c : state.shown_version) {
      const auto byte = static_cast<unsigned char>(c);
      if (IsPlainVersionByte(byte)) {
        text.push_back(c);
      } else {
        text.push_back('%');
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0xf]);
      }
    }
    text.push_back('\n');
  }
  const std::pair<std::string_view, std::int64_t> times[] = {
      {kLastSuccessKey, state.last_success},
      {kLastAlertKey, state.last_alert},
      {kNewestTimestampKey, state.newest_timestamp}};
  for (const auto& [key, time] : times) {
    text.append(key).append(" ").append(std::to_string(time)).push_back('\n');
  }
  return text;
}

UserStateFile::UserStateFile(const std::string& config_path, const char* xdg_state_home,
                             const char* home) {
  try {
    if (IsAbsolutePath(xdg_state_home)) {
      state_home_ = xdg_state_home;
      base_ = "/";
      made_ = state_home_.substr(1);
    } else if (IsAbsolutePath(home)) {
      base_ = home;
      made_ = ".local/state";
      state_home_ = base_ + "/" + made_;
    } else {
      return;
    }
    file_name_ = ConfigFileStem(RealPathOrAsGiven(config_path)) + ".state";
    path_ = state_home_ + "/" + kUserStateDirectory + "/" + file_name_;
  } catch (...) {
    state_home_.clear();
    path_.clear();
  }
}

UserStateFile::Loaded UserStateFile::Load(std::int64_t now) const {
  try {
    if (state_home_.empty()) return {};
    const ScopedFd home(::open(state_home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home.get() < 0) {
      if (errno == ENOENT) return {};
      return {{}, Ignored(state_home_, std::strerror(errno))};
    }
    const PrivateOpen dir = OpenPrivateDirectory(home.get(), kUserStateDirectory, false);
    const ScopedFd dir_fd(dir.fd);
    if (dir.refusal == Refusal::kMissing) return {};
    if (dir.fd < 0) {
      return {{}, Ignored(state_home_ + "/" + kUserStateDirectory, RefusalText(dir))};
    }
    FileRead read = ReadStateFile(dir_fd.get(), file_name_, now);
    if (!read.problem.empty()) return {{}, Ignored(path_, read.problem)};
    return {std::move(read.state), ""};
  } catch (...) {
    return {};
  }
}

std::string UserStateFile::Update(std::int64_t now,
                                  const std::function<void(UserState&)>& change) const {
  try {
    if (state_home_.empty()) {
      return "zentrova: The state cannot be kept: neither XDG_STATE_HOME nor HOME is an "
             "absolute path.";
    }
    int error = 0;
    const ScopedFd home(MakeStateHome(&error));
    if (home.get() < 0) return NotKept(state_home_, std::strerror(error));
    const std::string folder = state_home_ + "/" + kUserStateDirectory;
    const PrivateOpen dir = OpenPrivateDirectory(home.get(), kUserStateDirectory, true);
    const ScopedFd dir_fd(dir.fd);
    if (dir.fd < 0) return NotKept(folder, RefusalText(dir));
    const std::string lock_name = file_name_ + ".lock";
    const PrivateOpen lock = OpenPrivateFile(dir_fd.get(), lock_name.c_str(), O_RDONLY | O_CREAT);
    const ScopedFd lock_fd(lock.fd);
    if (lock.fd < 0) return NotKept(folder + "/" + lock_name, RefusalText(lock));
    if (const int lock_error = LockWithin(lock_fd.get(), kLockWaitSeconds)) {
      return NotKept(path_, lock_error == EWOULDBLOCK
                                ? "another run held its lock for " +
                                      std::to_string(kLockWaitSeconds) + " seconds"
                                : std::string(std::strerror(lock_error)));
    }
    FileRead read = ReadStateFile(dir_fd.get(), file_name_, now);
    if (read.refused) return NotKept(path_, read.problem);
    UserState state = std::move(read.state);
    change(state);
    const std::string text = SerializeUserState(state);
    std::string why;
    if (!ParseUserState(text, now, &why)) return NotKept(path_, "the new state is wrong: " + why);
    if (const int write_error = WriteAtomically(dir_fd.get(), file_name_, text)) {
      return NotKept(path_, std::strerror(write_error));
    }
    return "";
  } catch (...) {
    return NotKept(path_, "the change failed");
  }
}

int UserStateFile::MakeStateHome(int* error) const {
  ScopedFd fd(::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string_view rest = made_;
  while (fd.get() >= 0 && !rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (name.empty()) continue;
    int next = ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT &&
        (::mkdirat(fd.get(), name.c_str(), 0700) == 0 || errno == EEXIST)) {
      next = ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (next < 0) *error = errno;
    fd.reset(next);
  }
  if (fd.get() < 0 && *error == 0) *error = errno;
  return fd.release();
}

}  // namespace zentrova::os
