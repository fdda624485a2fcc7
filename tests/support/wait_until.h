// Waiting for something another process or thread does that has no event of its own to wait
// on (a file appearing, a process ending, a window mapped): the condition is looked at again
// and again until it holds or a deadline passes.
#ifndef ZENTROVA_TESTS_SUPPORT_WAIT_UNTIL_H_
#define ZENTROVA_TESTS_SUPPORT_WAIT_UNTIL_H_

#include <chrono>
#include <functional>
#include <thread>

namespace zentrova::testing {

// How long to pause between two looks: short against the waits of a test, long enough not to
// take a core from what is waited for.
constexpr std::chrono::milliseconds kWaitStep{20};

// Calls `condition` until it returns true or `timeout` has passed; it is called at least once,
// and the last call comes after the deadline. Between calls, `pause(step)` when given (a Qt test
// keeps its event loop running so), else a plain sleep. Whether the condition held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      const std::function<void(int ms)>& pause = {},
                      std::chrono::milliseconds step = kWaitStep) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (pause) {
      pause(static_cast<int>(step.count()));
    } else {
      std::this_thread::sleep_for(step);
    }
  }
}

inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  return WaitUntil(condition, std::chrono::milliseconds(timeout_ms));
}

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_WAIT_UNTIL_H_
