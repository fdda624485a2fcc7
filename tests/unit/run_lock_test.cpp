// The lock of one run per configuration: the file's name, who gets the lock, and the places
// in the runtime directory that are refused.
#include "platform/os/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zentrova::os {
namespace {

namespace fs = std::filesystem;
using State = RunLock::State;

TEST(RunLockFileNameTest, IsTheFnv1aHashOfThePath) {
  const struct {
    // A std::string, so that the last path can hold a NUL. Its explicit length of 5 keeps the "b"
    // behind the NUL in the hash. The 0xff byte must enter as 255: a sign-extended char would give
    // another name.
    std::string path;
    const char* name;
    const char* why;
  } kCases[] = {
      {"", "config-cbf29ce484222325.lock", "the offset basis alone"},
      {"a", "config-af63dc4c8601ec8c.lock", "the published one-byte vector"},
      {"foobar", "config-85944171f73967e8.lock", "the published six-byte vector"},
      {"/etc/zentrova/ZentrovaConfig.xml", "config-3b1b82e34106e6b5.lock", "a real path"},
      {"/etc/zentrova/ZentrovaConfig.xmL", "config-3b1b62e34106b055.lock", "one letter's case"},
      {std::string("/a\xff\0b", 5), "config-c580e84919620e40.lock", "bytes above 127 and NUL"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RunLockFileName(c.path), c.name) << c.why;
}

// A runtime directory with two configurations and a link to the first.
class RunLockTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration. config_ is on disk before
  // lock_file_ is worked out, which matters because fs::canonical throws for a missing file. The
  // lock directory is deliberately not made here; RunLock has to do that.
  RunLockTest()
      : runtime_(tmp_.path() + "/run"),
        config_(tmp_.Write("ZentrovaConfig.xml", "<AppName>Uno</AppName>\n")),
        lock_dir_(runtime_ + "/" + kRunLockDirectory),
        lock_file_(lock_dir_ + "/" + RunLockFileName(fs::canonical(config_).string())) {
    fs::create_directory(runtime_);
    fs::create_directory(tmp_.path() + "/due");
    other_config_ = tmp_.Write("due/ZentrovaConfig.xml", "<AppName>Due</AppName>\n");
  }

  // Returned by pointer so that a test can end a run with reset(). A lock not stored in a variable
  // lasts only to the end of its statement and does not disturb the next check.
  std::unique_ptr<RunLock> Take(const std::string& config) {
    return std::make_unique<RunLock>(config, runtime_.c_str());
  }

  // Declared first, as the other members' initialisers use it, and therefore destroyed last.
  testing::TempDir tmp_;
  std::string runtime_;
  std::string config_;
  std::string other_config_;
  std::string lock_dir_;
  std::string lock_file_;
};

TEST_F(RunLockTest, OneRunPerConfiguration) {
  auto first = Take(config_);
  ASSERT_EQ(first->state(), State::kHeld);
  EXPECT_TRUE(fs::is_regular_file(lock_file_)) << "named by the configuration's real path";
  // Both locks belong to one process here. A classic fcntl record lock would not conflict with
  // itself and would fail this check.
  EXPECT_EQ(Take(config_)->state(), State::kTaken) << "the same configuration again";

  const std::string link = tmp_.path() + "/link.xml";
  fs::create_symlink(config_, link);
  EXPECT_EQ(Take(link)->state(), State::kTaken) << "the same file through a link";
  EXPECT_EQ(Take(other_config_)->state(), State::kHeld) << "another configuration";

  first.reset();
  EXPECT_EQ(Take(config_)->state(), State::kHeld) << "free again once the first run ends";
  // If the file were removed, one run could hold the lock on the deleted file while another made
  // and locked a new one of the same name.
  EXPECT_TRUE(fs::exists(lock_file_)) << "the file stays, so that no run locks a removed one";
}

TEST_F(RunLockTest, AMissingConfigurationIsGuardedByItsPath) {
  // Not even the directory exists, so there is no real path to resolve. Both attempts must still
  // arrive at the same lock name.
  const std::string missing = tmp_.path() + "/none/ZentrovaConfig.xml";
  auto first = Take(missing);
  EXPECT_EQ(first->state(), State::kHeld);
  EXPECT_EQ(Take(missing)->state(), State::kTaken);
}

TEST_F(RunLockTest, MakesItsDirectoryPrivate) {
  // With umask 0 nothing is masked away, so the modes on disk are those RunLock chose. The old
  // value is put back before the first ASSERT, which could otherwise leave later tests in this
  // process with umask 0.
  const mode_t old_umask = ::umask(0);
  const auto lock = Take(config_);
  ::umask(old_umask);
  ASSERT_EQ(lock->state(), State::kHeld);
  struct stat st;
  // lstat looks at the entry itself; stat would follow a link and report the target's mode.
  ASSERT_EQ(::lstat(lock_dir_.c_str(), &st), 0);
  // 07777 drops the file type but keeps the setuid, setgid and sticky bits, so none of those may
  // be set either.
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "even under umask 0";
  ASSERT_EQ(::lstat(lock_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RunLockTest, WithoutARuntimeDirectoryTheRunGoesOnUnguarded) {
  const struct {
    // A pointer and not a string, because null stands for the unset variable.
    const char* runtime_dir;
    const char* why;
  } kCases[] = {
      {nullptr, "XDG_RUNTIME_DIR unset"},
      {"", "set but empty"},
      {"run", "relative: it would depend on the working directory"},
      {"/nonexistent/zentrova-test/run", "no such directory"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RunLock(config_, c.runtime_dir).state(), State::kUnguarded) << c.why;
    // The second try shows that the first left nothing behind that would turn the answer into
    // kTaken.
    EXPECT_EQ(RunLock(config_, c.runtime_dir).state(), State::kUnguarded) << c.why << ", twice";
  }
}

TEST_F(RunLockTest, RefusesWhatItCannotTrust) {
  const std::string elsewhere = tmp_.path() + "/elsewhere";
  // Gives the lock file a directory with the accepted mode 0700, so that a refusal in those cases
  // can only come from the file.
  const auto private_dir = [&] {
    fs::create_directory(lock_dir_);
    fs::permissions(lock_dir_, fs::perms::owner_all);
  };
  const struct {
    // The lambdas hold references and run later, in the loop, so what they capture has to be
    // declared before the table and outlive it.
    std::function<void()> prepare;
    const char* why;
  } kCases[] = {
      {[&] { fs::create_directory_symlink(elsewhere, lock_dir_); },
       "the directory is a link to another"},
      {[&] { testing::WriteFile(lock_dir_, ""); }, "the directory is a file"},
      {[&] {
         // The mode is set in a second step because the umask would take bits away from a
         // directory as it is created.
         fs::create_directory(lock_dir_);
         fs::permissions(lock_dir_, fs::perms::all);
       },
       "the directory is writable by others"},
      {[&] {
         fs::create_directory(lock_dir_);
         fs::permissions(lock_dir_, fs::perms::owner_all | fs::perms::group_write);
       },
       "the directory is writable by its group"},
      {[&] {
         private_dir();
         // An open that creates files and follows links would make "victim" in the other
         // directory, which the check for emptiness below would notice.
         fs::create_symlink(elsewhere + "/victim", lock_file_);
       },
       "the lock file is a dangling link"},
      {[&] {
         private_dir();
         fs::create_symlink(config_, lock_file_);
       },
       "the lock file is a link to a file"},
      {[&] {
         private_dir();
         // ASSERT leaves only this lambda, not the test; the loop goes on with the check after it.
         ASSERT_EQ(::mkfifo(lock_file_.c_str(), 0600), 0);
       },
       "the lock file is a FIFO: refused without waiting for a writer"},
      {[&] {
         private_dir();
         fs::create_directory(lock_file_);
       },
       "the lock file is a directory"},
  };
  for (const auto& c : kCases) {
    // Each case starts without a lock directory, or its own create calls would meet the leftovers
    // of the one before. remove_all deletes a link itself and not what it points to.
    fs::remove_all(lock_dir_);
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    c.prepare();
    EXPECT_EQ(Take(config_)->state(), State::kUnguarded) << c.why;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.why << ": nothing is made elsewhere";
  }
}

TEST_F(RunLockTest, RefusesSomeoneElsesDirectoryAndFile) {
  // Only root may give files away. Root could also open them whatever their owner, so the refusals
  // below must come from a check of ownership.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kNobody = 65534;
  fs::create_directory(lock_dir_);
  fs::permissions(lock_dir_, fs::perms::owner_all);
  ASSERT_EQ(::chown(lock_dir_.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(Take(config_)->state(), State::kUnguarded) << "the directory is another user's";

  // The directory goes back to root, so that the second refusal is due to the file alone.
  ASSERT_EQ(::chown(lock_dir_.c_str(), 0, 0), 0);
  testing::WriteFile(lock_file_, "");
  ASSERT_EQ(::chown(lock_file_.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(Take(config_)->state(), State::kUnguarded) << "the lock file is another user's";
}

TEST_F(RunLockTest, AProcessStartedDuringTheRunDoesNotKeepTheLock) {
  auto first = Take(config_);
  ASSERT_EQ(first->state(), State::kHeld);
  // posix_spawn passes on every descriptor not marked close-on-exec, as a launcher that does
  // not close them would: a browser left running after the window.
  testing::ChildProcess browser({"sleep", "60"});
  // The child is still running at this point. Had it inherited the descriptor, a lock tied to the
  // open file would outlast this reset and the next attempt would find it taken.
  first.reset();
  EXPECT_EQ(Take(config_)->state(), State::kHeld);
}

}  // namespace
}  // namespace zentrova::os
