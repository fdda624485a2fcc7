// The deadline for the whole check, on a clock the test moves by hand in milliseconds: the
// limit each wait gets, and when the deadline ends the check. And the one place where such a
// limit becomes poll()'s milliseconds.
#include "platform/http/check_deadline.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/http/http_errors.h"

namespace zentrova::http {
namespace {

using std::chrono::milliseconds;
constexpr Clock::time_point kNoEnd = Clock::time_point::max();
constexpr Clock::duration kNoSilenceLimit = Clock::duration::max();

class CheckDeadlineTest : public ::testing::Test {
 protected:
  Clock::time_point At(int ms) const { return start_ + milliseconds(ms); }

  const Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
  Clock::time_point now_ = start_;
  CheckDeadline deadline_{[this] { return now_; }};
};

TEST_F(CheckDeadlineTest, EachWaitIsCutToWhatTheDeadlineLeaves) {
  deadline_.Start(120000);
  const struct {
    int now_ms;
    int timeout_ms;
    Clock::time_point whole_until;
  } kCases[] = {
      {0, 30000, At(30000)},        // the wait's own time-out comes first
      {100000, 30000, At(120000)},  // the deadline comes first
      {90000, 30000, At(120000)},   // both at once
      {119999, 30000, At(120000)},  // one millisecond left
      {5000, 0, At(120000)},        // no time-out of its own
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now_ms);
    now_ = At(c.now_ms);
    const WaitLimit whole = deadline_.WholeWait(c.timeout_ms);
    EXPECT_EQ(whole.until, c.whole_until);
    EXPECT_EQ(whole.longest_silence, kNoSilenceLimit);
    // Silence is counted on its own; the whole read or write still ends at the deadline.
    const WaitLimit each = deadline_.LongestSilence(c.timeout_ms);
    EXPECT_EQ(each.until, At(120000));
    EXPECT_EQ(each.longest_silence,
              c.timeout_ms > 0 ? Clock::duration(milliseconds(c.timeout_ms)) : kNoSilenceLimit);
    EXPECT_FALSE(deadline_.Passed());
  }
}

TEST_F(CheckDeadlineTest, PassedDeadlineEndsTheCheckWithItsLimitInSeconds) {
  const struct {
    int timeout_ms;
    const char* seconds;
  } kCases[] = {{120000, "120"}, {1500, "2"}, {1, "1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.timeout_ms);
    CheckDeadline deadline([this] { return now_; });
    now_ = start_;
    deadline.Start(c.timeout_ms);
    now_ = At(c.timeout_ms);
    EXPECT_TRUE(deadline.Passed());
    const std::string expected = std::string("Update check timed out: the server took longer ") +
                                 "than the limit of " + c.seconds + " seconds for the whole check.";
    for (const auto& wait : {+[](const CheckDeadline& d) { d.WholeWait(30000); },
                             +[](const CheckDeadline& d) { d.LongestSilence(30000); }}) {
      try {
        wait(deadline);
        ADD_FAILURE() << "a wait was allowed past the deadline";
      } catch (const ECheckTimedOut& error) {
        EXPECT_EQ(error.what(), expected);
      }
    }
  }
}

TEST_F(CheckDeadlineTest, StartsOnceAndOnlyWithATimeout) {
  deadline_.Start(0);  // no deadline: waits keep their own limits
  now_ = At(1000000);
  EXPECT_EQ(deadline_.WholeWait(0).until, kNoEnd);
  EXPECT_EQ(deadline_.WholeWait(30000).until, At(1030000));
  EXPECT_FALSE(deadline_.Passed());

  deadline_.Start(120000);  // the first request starts it ...
  now_ = At(1100000);
  deadline_.Start(120000);  // ... and later requests leave it where it is
  EXPECT_EQ(deadline_.WholeWait(0).until, At(1120000));
  now_ = At(1120000);
  EXPECT_TRUE(deadline_.Passed());
}

// Each check is timed on its own: a restart starts the deadline anew, even one that has
// passed, and 0 takes it away.
TEST_F(CheckDeadlineTest, RestartTimesTheNextCheckAgain) {
  deadline_.Start(120000);
  now_ = At(130000);
  EXPECT_TRUE(deadline_.Passed());
  deadline_.Restart(120000);
  EXPECT_FALSE(deadline_.Passed());
  EXPECT_EQ(deadline_.WholeWait(0).until, At(250000));
  deadline_.Start(120000);  // a request of the new check leaves it where it is
  EXPECT_EQ(deadline_.WholeWait(0).until, At(250000));
  deadline_.Restart(0);
  now_ = At(10000000);
  EXPECT_FALSE(deadline_.Passed());
  EXPECT_EQ(deadline_.WholeWait(0).until, kNoEnd);
}

// The deadline's clock reaches poll(): on the test's clock, a wait whose end has passed is
// over, however ready the descriptor is, and one whose end is ahead sees it ready.
TEST_F(CheckDeadlineTest, PollReadsTheDeadlinesClock) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  deadline_.Start(1000);
  const struct {
    int now_ms;
    int ready;
  } kCases[] = {{0, 1}, {999, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now_ms);
    now_ = At(c.now_ms);
    const WaitLimit limit = deadline_.LongestSilence(30000);
    EXPECT_EQ(PollOne(fds[0], POLLIN, limit), c.ready);
    now_ = At(1000);  // the deadline passes while the limit is held
    EXPECT_EQ(PollOne(fds[0], POLLIN, limit), 0);
    EXPECT_TRUE(limit.Passed());
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PollMsTest, LimitBecomesPollMilliseconds) {
  const Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  const struct {
    const char* why;
    WaitLimit limit;
    int ms;
  } kCases[] = {
      {"no limit", {}, -1},
      {"only silence", {.longest_silence = milliseconds(30000)}, 30000},
      {"only an end", {.until = now + milliseconds(1200)}, 1200},
      {"the end comes first", {now + milliseconds(700), milliseconds(30000)}, 700},
      {"silence comes first", {now + milliseconds(90000), milliseconds(30000)}, 30000},
      // Rounded up: a wait that times out has reached its end, and does not spin before it.
      {"part of a millisecond left", {.until = now + std::chrono::microseconds(300)}, 1},
      {"the end has passed", {.until = now - milliseconds(5)}, 0},
      {"exactly at the end", {.until = now}, 0},
      {"too far for poll()", {.until = now + std::chrono::hours(24 * 365)}, INT_MAX},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PollMs(c.limit, now), c.ms) << c.why;
  }
}

}  // namespace
}  // namespace zentrova::http
