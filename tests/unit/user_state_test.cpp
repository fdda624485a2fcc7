// The daily check's memory: what a state file may hold, where it lies, what is refused or
// counts as damaged, and that runs changing it at once lose nothing.
#include "platform/os/user_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/private_files.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zentrova::os {
namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC.
constexpr std::int64_t kNow = 1'767'225'600;

UserState Full() { return {"2.4.0.1", kNow - 60, kNow - 86'400 * 8, kNow - 3600}; }

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct ParseCase {
  const char* why;
  std::string text;
  std::optional<UserState> expected;  // nullopt: damaged, with `reason`
  const char* reason = "";
};

const std::string kHead = "zentrova-state 1\n";

// A file of exactly `size` bytes: the format line and an unknown key padded out.
std::string FileOfSize(std::size_t size) {
  const std::string key = "padding ";
  return kHead + key + std::string(size - kHead.size() - key.size() - 1, 'x') + "\n";
}

const ParseCase kParseCases[] = {
    {"every key",
     kHead + "shown_version 2.4.0.1\nlast_success 1767225540\nlast_alert 1766534400\n"
             "newest_timestamp 1767222000\n",
     Full()},
    {"the format line alone is the empty state", kHead, UserState{}},
    {"keys in any order, left out ones empty", kHead + "last_alert 5\nshown_version 1\n",
     UserState{"1", 0, 5, 0}},
    {"a later program's key is skipped", kHead + "snoozed_until 99999999999999\nlast_alert 7\n",
     UserState{"", 0, 7, 0}},
    {"escapes in either case", kHead + "shown_version 1.0%20beta%0a%25%c3%A9\n",
     UserState{"1.0 beta\n%\xc3\xa9", 0, 0, 0}},
    {"leading zeros are still a number", kHead + "last_success 0042\n", UserState{"", 42, 0, 0}},
    {"a time at now plus the slack", kHead + "newest_timestamp 1767312000\n",
     UserState{"", 0, 0, kNow + kUserStateClockSlack}},
    {"the largest file", FileOfSize(kMaxUserStateFileSize), UserState{}},
    {"a version text at its limit",
     kHead + "shown_version " + std::string(kMaxShownVersionLength, 'v') + "\n",
     UserState{std::string(kMaxShownVersionLength, 'v'), 0, 0, 0}},

    {"one byte over the largest file", FileOfSize(kMaxUserStateFileSize + 1), std::nullopt,
     "larger than 4096 bytes"},
    {"a time one second too far ahead", kHead + "last_alert 1767312001\n", std::nullopt,
     "line 2: a time in the future"},
    {"a version text one byte too long",
     kHead + "shown_version " + std::string(kMaxShownVersionLength + 1, 'v') + "\n", std::nullopt,
     "line 2: a version text too long"},
    {"escapes count as one byte each",
     kHead + "shown_version " + Repeat("%0A", kMaxShownVersionLength + 1) + "\n", std::nullopt,
     "line 2: a version text too long"},
    {"an empty file (a write lost in a crash)", "", std::nullopt, "empty"},
    {"the last line cut short", kHead + "last_success 1", std::nullopt, "line 2: cut short"},
    {"binary",
     std::string("\x7f"
                 "ELF\x02\x01\x01\0\0\0\n",
                 11),
     std::nullopt, "not a state file"},
    {"another program's file", "[State]\nlast=1\n", std::nullopt, "not a state file"},
    {"a later format", "zentrova-state 2\nlast_success 1\n", std::nullopt,
     "written in a format this program does not know"},
    {"the format line cut short", "zentrova-state 1", std::nullopt, "line 1: cut short"},
    {"CR LF line ends", "zentrova-state 1\r\nlast_success 1\r\n", std::nullopt, "not a state file"},
    {"a NUL in a line", kHead + std::string("last_success 1\0\n", 16), std::nullopt,
     "line 2: a control byte"},
    {"a tab between key and value", kHead + "last_success\t1\n", std::nullopt,
     "line 2: a control byte"},
    {"a blank line", kHead + "\nlast_success 1\n", std::nullopt, "line 2: not a key and a value"},
    {"a key without a value", kHead + "last_success\n", std::nullopt,
     "line 2: not a key and a value"},
    {"a key with an empty value", kHead + "last_success \n", std::nullopt,
     "line 2: not a key and a value"},
    {"a value without a key", kHead + " 1\n", std::nullopt, "line 2: not a key and a value"},
    {"a key in capitals", kHead + "Last_Success 1\n", std::nullopt,
     "line 2: not a key and a value"},
    {"a known key twice", kHead + "last_alert 1\nlast_alert 2\n", std::nullopt,
     "line 3: a key given twice"},
    {"a negative time", kHead + "last_success -1\n", std::nullopt, "line 2: not a time"},
    {"a signed time", kHead + "last_success +1\n", std::nullopt, "line 2: not a time"},
    {"two spaces before a time", kHead + "last_success  1\n", std::nullopt, "line 2: not a time"},
    {"a time in another notation", kHead + "last_success 1e9\n", std::nullopt,
     "line 2: not a time"},
    {"a time past 64 bits", kHead + "last_success 9223372036854775808\n", std::nullopt,
     "line 2: not a time"},
    {"a time of twenty digits", kHead + "last_success 00000000000000000001\n", std::nullopt,
     "line 2: not a time"},
    {"a bad escape", kHead + "shown_version 1%G0\n", std::nullopt, "line 2: not a version text"},
    {"an escape cut short", kHead + "shown_version 1%4\n", std::nullopt,
     "line 2: not a version text"},
    {"a space in a version text", kHead + "shown_version 1 beta\n", std::nullopt,
     "line 2: not a version text"},
    {"a raw byte above 127 in a version text", kHead + "shown_version 1\xc3\xa9\n", std::nullopt,
     "line 2: not a version text"},
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.why; }

class ParseUserStateTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUserStateTest, ReadsSoundFilesAndNamesTheDamage) {
  const ParseCase& c = GetParam();
  std::string reason = "untouched";
  const auto state = ParseUserState(c.text, kNow, &reason);
  EXPECT_EQ(state, c.expected);
  if (!c.expected) {
    EXPECT_EQ(reason, c.reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseUserStateTest, ::testing::ValuesIn(kParseCases),
                         testing::CaseName<ParseCase>);

TEST(SerializeUserStateTest, WritesTheDocumentedFormat) {
  // Other builds of the program read this text: it changes only with the format number.
  EXPECT_EQ(SerializeUserState(Full()),
            "zentrova-state 1\nshown_version 2.4.0.1\nlast_success 1767225540\n"
            "last_alert 1766534400\nnewest_timestamp 1767222000\n");
  EXPECT_EQ(SerializeUserState({}),
            "zentrova-state 1\nlast_success 0\nlast_alert 0\nnewest_timestamp 0\n");
}

TEST(SerializeUserStateTest, ReadsBackWhatItWritesAndNothingItCannot) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const struct {
    UserState state;
    bool read_back;
    const char* why;
  } kCases[] = {
      {{}, true, "the empty state"},
      {Full(), true, "every key"},
      {{every_byte.substr(0, kMaxShownVersionLength), 0, 0, 0},
       true,
       "every byte value, escaped where needed"},
      {{std::string(kMaxShownVersionLength, '\xff'), 1, 2, 3},
       true,
       "the longest version text, all escaped: still inside the size limit"},
      {{"%", kNow + kUserStateClockSlack, 0, 0}, true, "the escape sign and the latest time"},
      {{std::string(kMaxShownVersionLength + 1, '1'), 0, 0, 0}, false, "a version too long"},
      {{"1", -1, 0, 0}, false, "a time before 1970"},
      {{"1", 0, kNow + kUserStateClockSlack + 1, 0}, false, "a time too far ahead"},
  };
  for (const auto& c : kCases) {
    const std::string text = SerializeUserState(c.state);
    EXPECT_LE(text.size(), kMaxUserStateFileSize) << c.why;
    const auto read = ParseUserState(text, kNow);
    EXPECT_EQ(read.has_value(), c.read_back) << c.why;
    if (c.read_back) {
      EXPECT_EQ(read, c.state) << c.why;
    }
  }
}

// Runs `body` in a child process and hands back the text it returns (or says how the child
// ended without one). Children still running when the object goes are killed and reaped.
class Children {
 public:
  ~Children() {
    for (const auto& child : children_) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
      ::close(child.fd);
    }
  }

  void Start(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(pipe_fds[0]);
      std::string result;
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("threw: ") + e.what();
      }
      const char* at = result.data();
      for (std::size_t left = result.size(); left > 0;) {
        const ssize_t n = ::write(pipe_fds[1], at, left);
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    children_.push_back({pid, pipe_fds[0]});
  }

  // What every child returned, in the order they started.
  std::vector<std::string> Wait() {
    std::vector<std::string> results;
    for (const auto& child : children_) {
      std::string result;
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(child.fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(child.fd);
      int status = 0;
      ::waitpid(child.pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result += "child ended with status " + std::to_string(status);
      }
      results.push_back(result);
    }
    children_.clear();
    return results;
  }

 private:
  struct Child {
    pid_t pid;
    int fd;
  };
  std::vector<Child> children_;
};

// A configuration and a state home that does not exist yet.
class UserStateFileTest : public ::testing::Test {
 protected:
  UserStateFileTest()
      : config_(tmp_.Write("ZentrovaConfig.xml", "<AppName>Uno</AppName>\n")),
        state_home_(tmp_.path() + "/state/nested"),
        folder_(state_home_ + "/" + kUserStateDirectory),
        file_(folder_ + "/" + ConfigFileStem(fs::canonical(config_).string()) + ".state"),
        elsewhere_(tmp_.path() + "/elsewhere") {
    fs::create_directory(elsewhere_);
  }

  UserStateFile File() const { return {config_, state_home_.c_str(), nullptr}; }

  // The folder made private, as Update makes it.
  void MakeFolder() const {
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
  }

  static void SetVersion(UserState& state, const std::string& version) {
    state.shown_version = version;
  }

  testing::TempDir tmp_;
  std::string config_;
  std::string state_home_;
  std::string folder_;
  std::string file_;
  std::string elsewhere_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool IsOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos;
}

TEST_F(UserStateFileTest, UpdateKeepsTheStatePrivatelyAndLoadReadsItBack) {
  EXPECT_EQ(File().path(), file_);
  const mode_t old_umask = ::umask(0);
  const std::string warning = File().Update(kNow, [](UserState& s) { s = Full(); });
  ::umask(old_umask);
  ASSERT_EQ(warning, "");
  EXPECT_EQ(testing::ReadFile(file_), SerializeUserState(Full()));
  for (const std::string& made : {tmp_.path() + "/state", state_home_, folder_}) {
    EXPECT_EQ(ModeOf(made), 0700u) << made << ", even under umask 0";
  }
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_EQ(ModeOf(file_ + ".lock"), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), 2u) << "the state and its lock, no temporary file left";

  const auto loaded = File().Load(kNow);
  EXPECT_EQ(loaded.state, Full());
  EXPECT_EQ(loaded.warning, "");

  // The change sees what the last one kept.
  ASSERT_EQ(File().Update(kNow, [](UserState& s) { s.last_alert = s.last_success + 1; }), "");
  EXPECT_EQ(File().Load(kNow).state.last_alert, Full().last_success + 1);
}

TEST_F(UserStateFileTest, TheStateHomeComesFromXdgStateHomeElseHome) {
  const std::string home = tmp_.path() + "/home";
  fs::create_directory(home);
  const std::string name = ConfigFileStem(fs::canonical(config_).string()) + ".state";
  const std::string under_home = home + "/.local/state/zentrova/" + name;
  const struct {
    const char* xdg_state_home;
    const char* home;
    std::string path;
    const char* why;
  } kCases[] = {
      {state_home_.c_str(), home.c_str(), file_, "XDG_STATE_HOME wins"},
      {nullptr, home.c_str(), under_home, "XDG_STATE_HOME unset"},
      {"", home.c_str(), under_home, "XDG_STATE_HOME empty"},
      {"state", home.c_str(), under_home, "XDG_STATE_HOME relative"},
      {nullptr, nullptr, "", "neither"},
      {"", "", "", "both empty"},
      {"state", "home", "", "both relative"},
  };
  for (const auto& c : kCases) {
    const UserStateFile file(config_, c.xdg_state_home, c.home);
    EXPECT_EQ(file.path(), c.path) << c.why;
    const auto loaded = file.Load(kNow);
    EXPECT_EQ(loaded.state, UserState{}) << c.why;
    EXPECT_EQ(loaded.warning, "") << c.why << ": nothing there yet";
    const std::string warning = file.Update(kNow, [](UserState& s) { s.last_success = 1; });
    if (c.path.empty()) {
      EXPECT_TRUE(IsOneLine(warning)) << c.why << ": " << warning;
    } else {
      EXPECT_EQ(warning, "") << c.why;
      EXPECT_EQ(file.Load(kNow).state.last_success, 1) << c.why;
      fs::remove_all(state_home_);
      fs::remove_all(home + "/.local");
    }
  }
  // Only .local/state is made under HOME, never HOME itself.
  const UserStateFile homeless(config_, nullptr, (home + "/gone").c_str());
  EXPECT_TRUE(IsOneLine(homeless.Update(kNow, [](UserState&) {})));
  EXPECT_FALSE(fs::exists(home + "/gone"));
}

TEST_F(UserStateFileTest, IsNamedFromTheConfigurationsRealPath) {
  const std::string link = tmp_.path() + "/link.xml";
  fs::create_symlink(config_, link);
  EXPECT_EQ(UserStateFile(link, state_home_.c_str(), nullptr).path(), file_);
  const std::string missing = tmp_.path() + "/none/ZentrovaConfig.xml";
  EXPECT_EQ(UserStateFile(missing, state_home_.c_str(), nullptr).path(),
            folder_ + "/" + ConfigFileStem(missing) + ".state");
  fs::create_directory(tmp_.path() + "/due");
  const std::string other = tmp_.Write("due/ZentrovaConfig.xml", "");
  EXPECT_NE(UserStateFile(other, state_home_.c_str(), nullptr).path(), file_);
}

TEST_F(UserStateFileTest, LoadMakesNothingAndSaysNothingWhenTheStateIsMissing) {
  const struct {
    std::function<void()> prepare;
    const char* why;
  } kCases[] = {
      {[] {}, "no state home"},
      {[&] { fs::create_directories(state_home_); }, "no zentrova folder"},
      {[&] { MakeFolder(); }, "no file"},
  };
  for (const auto& c : kCases) {
    fs::remove_all(tmp_.path() + "/state");
    c.prepare();
    const auto loaded = File().Load(kNow);
    EXPECT_EQ(loaded.state, UserState{}) << c.why;
    EXPECT_EQ(loaded.warning, "") << c.why;
    EXPECT_FALSE(fs::exists(file_)) << c.why;
  }
  EXPECT_FALSE(fs::exists(file_ + ".lock"));
}

TEST_F(UserStateFileTest, ADamagedFileCountsAsEmptyWithOneWarningAndIsReplaced) {
  const struct {
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"zentrova-state 1\nlast_success x\n", "line 2: not a time"},
      {"zentrova-state 1\nlast_success 1767312001\n", "line 2: a time in the future"},
      {FileOfSize(kMaxUserStateFileSize + 1), "larger than 4096 bytes"},
      {std::string(1 << 20, '\0'), "larger than 4096 bytes"},
      {std::string("\0\0\0\0", 4), "not a state file"},
      {"", "empty"},
  };
  for (const auto& c : kCases) {
    MakeFolder();
    testing::WriteFile(file_, c.bytes);
    const auto loaded = File().Load(kNow);
    EXPECT_EQ(loaded.state, UserState{}) << c.reason;
    EXPECT_EQ(loaded.warning,
              "zentrova: The saved state in " + file_ + " is ignored: " + c.reason + ".");
    EXPECT_EQ(File().Update(kNow, [](UserState& s) { s.last_alert = 9; }), "") << c.reason;
    EXPECT_EQ(File().Load(kNow).state, (UserState{"", 0, 9, 0})) << c.reason;
  }
}

TEST_F(UserStateFileTest, RefusesWhatItCannotTrust) {
  const struct {
    std::function<void()> prepare;
    std::string refused;
    const char* why;
  } kCases[] = {
      {[&] {
         fs::create_directories(state_home_);
         fs::create_directory_symlink(elsewhere_, folder_);
       },
       folder_ + " is ignored: a symbolic link", "the folder is a link to another"},
      {[&] {
         fs::create_directories(state_home_);
         testing::WriteFile(folder_, "");
       },
       folder_ + " is ignored: not a folder", "the folder is a file"},
      {[&] {
         MakeFolder();
         fs::permissions(folder_, fs::perms::all);
       },
       folder_ + " is ignored: writable by others", "the folder is writable by others"},
      {[&] {
         MakeFolder();
         fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_write);
       },
       folder_ + " is ignored: writable by others", "the folder is writable by its group"},
      {[&] {
         MakeFolder();
         fs::create_symlink(elsewhere_ + "/victim", file_);
       },
       file_ + " is ignored: a symbolic link", "the file is a dangling link"},
      {[&] {
         MakeFolder();
         testing::WriteFile(elsewhere_ + "/state", SerializeUserState(Full()));
         fs::create_symlink(elsewhere_ + "/state", file_);
       },
       file_ + " is ignored: a symbolic link", "the file is a link to a sound state"},
      {[&] {
         MakeFolder();
         ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
       },
       file_ + " is ignored: not a regular file",
       "the file is a FIFO: refused without waiting for a writer"},
      {[&] {
         MakeFolder();
         fs::create_directory(file_);
       },
       file_ + " is ignored: not a regular file", "the file is a folder"},
  };
  for (const auto& c : kCases) {
    fs::remove_all(tmp_.path() + "/state");
    fs::remove_all(elsewhere_);
    fs::create_directory(elsewhere_);
    c.prepare();
    const auto before = fs::symlink_status(file_).type();

    const auto loaded = File().Load(kNow);
    EXPECT_EQ(loaded.state, UserState{}) << c.why;
    EXPECT_EQ(loaded.warning, "zentrova: The saved state in " + c.refused + ".") << c.why;
    const std::string warning = File().Update(kNow, [](UserState& s) { s.last_success = 1; });
    EXPECT_TRUE(IsOneLine(warning) && warning.find("cannot be kept") != std::string::npos)
        << c.why << ": " << warning;
    EXPECT_EQ(fs::symlink_status(file_).type(), before) << c.why << ": left as it was";
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(elsewhere_)) {
      there.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(there.empty() || there == std::vector<std::string>{"state"})
        << c.why << ": nothing is made elsewhere";
    if (!there.empty()) {
      EXPECT_EQ(testing::ReadFile(elsewhere_ + "/state"), SerializeUserState(Full())) << c.why;
    }
  }
}

TEST_F(UserStateFileTest, RefusesSomeoneElsesFolderAndFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kNobody = 65534;
  MakeFolder();
  ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(File().Load(kNow).warning,
            "zentrova: The saved state in " + folder_ + " is ignored: another user's.");
  EXPECT_EQ(File().Update(kNow, [](UserState&) {}),
            "zentrova: The state cannot be kept in " + folder_ + ": another user's.");
  EXPECT_FALSE(fs::exists(file_ + ".lock"));

  ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
  const std::string theirs = SerializeUserState(Full());
  testing::WriteFile(file_, theirs);
  ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
  const auto loaded = File().Load(kNow);
  EXPECT_EQ(loaded.state, UserState{}) << "not read, sound as it is";
  EXPECT_EQ(loaded.warning,
            "zentrova: The saved state in " + file_ + " is ignored: another user's.");
  EXPECT_EQ(File().Update(kNow, [](UserState& s) { s.last_success = 1; }),
            "zentrova: The state cannot be kept in " + file_ + ": another user's.");
  struct stat st;
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody) << "not replaced";
  EXPECT_EQ(testing::ReadFile(file_), theirs);
}

TEST_F(UserStateFileTest, UpdateKeepsNothingLoadWouldNotReadBack) {
  const std::string kept = SerializeUserState(Full());
  const struct {
    std::function<void(UserState&)> change;
    const char* reason;
  } kCases[] = {
      {[](UserState& s) { SetVersion(s, std::string(kMaxShownVersionLength + 1, '9')); },
       "the new state is wrong: line 2: a version text too long"},
      {[](UserState& s) { s.last_success = -1; }, "the new state is wrong: line 3: not a time"},
      {[](UserState& s) { s.newest_timestamp = kNow + kUserStateClockSlack + 1; },
       "the new state is wrong: line 5: a time in the future"},
      {[](UserState&) { throw std::runtime_error("no"); }, "the change failed"},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(File().Update(kNow, [](UserState& s) { s = Full(); }), "");
    EXPECT_EQ(File().Update(kNow, c.change),
              "zentrova: The state cannot be kept in " + file_ + ": " + c.reason + ".");
    EXPECT_EQ(testing::ReadFile(file_), kept) << c.reason;
    EXPECT_FALSE(fs::exists(file_ + ".tmp")) << c.reason;
  }
}

TEST_F(UserStateFileTest, AStateHomeUnderAFileFailsWithOneWarning) {
  // What chmod cannot show to root: no process can make a folder inside a regular file.
  const std::string file = tmp_.Write("plain", "");
  const UserStateFile under_file(config_, (file + "/state").c_str(), nullptr);
  const auto loaded = under_file.Load(kNow);
  EXPECT_EQ(loaded.state, UserState{});
  EXPECT_EQ(loaded.warning,
            "zentrova: The saved state in " + file + "/state is ignored: Not a directory.");
  EXPECT_EQ(under_file.Update(kNow, [](UserState&) {}),
            "zentrova: The state cannot be kept in " + file + "/state: Not a directory.");
  EXPECT_EQ(testing::ReadFile(file), "");
}

// In a mount namespace of a child's own, a small file system mounted over the state home:
// read-only or full, as a root user meets them. Returns what went wrong, "" when nothing did.
std::string WithStateHomeMounted(const std::string& state_home,
                                 const std::function<std::string()>& body) {
  Children child;
  child.Start([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
    // Nothing mounted here reaches the test's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("skip: private mounts: ") + std::strerror(errno);
    }
    fs::create_directories(state_home);
    if (::mount("zentrova-test", state_home.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      return std::string("skip: tmpfs: ") + std::strerror(errno);
    }
    return body();
  });
  return child.Wait().front();
}

TEST_F(UserStateFileTest, AReadOnlyOrFullDiskFailsWithOneWarningAndKeepsTheOldState) {
  const struct {
    std::function<std::string()> break_disk;  // "" when done
    const char* error;
  } kCases[] = {
      {[&]() -> std::string {
         if (::mount(nullptr, state_home_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
           return std::string("remount: ") + std::strerror(errno);
         }
         return "";
       },
       "Read-only file system"},
      {[&]() -> std::string {
         // Fill every page the file system has, then write to the state.
         const std::string filler = state_home_ + "/filler";
         const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         if (fd < 0) return std::string("filler: ") + std::strerror(errno);
         const std::string page(4096, 'f');
         while (::write(fd, page.data(), page.size()) > 0) {
         }
         const int error = errno;
         ::close(fd);
         return error == ENOSPC ? "" : std::string("filler: ") + std::strerror(error);
       },
       "No space left on device"},
  };
  for (const auto& c : kCases) {
    const std::string failure = WithStateHomeMounted(state_home_, [&]() -> std::string {
      std::string failed;
      if (const auto w = File().Update(kNow, [](UserState& s) { s = Full(); }); !w.empty()) {
        return "the first update: " + w;
      }
      if (std::string broke = c.break_disk(); !broke.empty()) return "skip: " + broke;
      const std::string warning =
          File().Update(kNow, [](UserState& s) { s.shown_version = "9.9.9.9"; });
      const std::string expected =
          "zentrova: The state cannot be kept in " + file_ + ": " + c.error + ".";
      if (warning != expected) failed += "warning: " + warning + "\n";
      const auto loaded = File().Load(kNow);
      if (loaded.state != Full() || !loaded.warning.empty()) {
        failed += "the old state is not whole: " + loaded.warning + "\n";
      }
      if (fs::exists(file_ + ".tmp")) failed += "the temporary file stays\n";
      return failed;
    });
    if (failure.rfind("skip: ", 0) == 0) GTEST_SKIP() << failure;
    EXPECT_EQ(failure, "") << c.error;
  }
}

TEST_F(UserStateFileTest, RunsChangingTheStateAtOnceLoseNothing) {
  fs::create_directory(tmp_.path() + "/due");
  const std::string configs[] = {config_,
                                 tmp_.Write("due/ZentrovaConfig.xml", "<AppName>Due</AppName>\n")};
  constexpr int kWriters = 20;
  constexpr int kIncrements = 10;
  constexpr int kReaders = 2;
  constexpr int kLoads = 200;
  // Every child waits at the gate until all have started, so that their changes overlap.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const auto pass_gate = [&] {
    ::close(gate[1]);
    char byte;
    while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
  };
  Children children;
  for (int i = 0; i < kWriters; ++i) {
    children.Start([&, i]() -> std::string {
      pass_gate();
      const UserStateFile file(configs[i % 2], state_home_.c_str(), nullptr);
      for (int n = 0; n < kIncrements; ++n) {
        std::string warning = file.Update(kNow, [](UserState& s) { ++s.last_success; });
        if (!warning.empty()) return warning;
      }
      return "";
    });
  }
  for (int i = 0; i < kReaders; ++i) {
    children.Start([&, i]() -> std::string {
      pass_gate();
      const UserStateFile file(configs[i % 2], state_home_.c_str(), nullptr);
      for (int n = 0; n < kLoads; ++n) {
        const auto loaded = file.Load(kNow);
        if (!loaded.warning.empty()) return "a reader saw: " + loaded.warning;
      }
      return "";
    });
  }
  ::close(gate[1]);
  const std::vector<std::string> results = children.Wait();
  ::close(gate[0]);
  for (const std::string& result : results) EXPECT_EQ(result, "");
  for (const std::string& config : configs) {
    const auto loaded = UserStateFile(config, state_home_.c_str(), nullptr).Load(kNow);
    EXPECT_EQ(loaded.warning, "");
    EXPECT_EQ(loaded.state.last_success, kWriters / 2 * kIncrements) << config;
  }
}

}  // namespace
}  // namespace zentrova::os
