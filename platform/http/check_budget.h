// What one update check holds at once, counted in one place: every holder of a server's bytes
// (the cookie store, an answer's body, its document text, the request on its way out) charges
// the client's budget, and the check ends with one error when the whole would not fit.
#ifndef ZENTROVA_PLATFORM_HTTP_CHECK_BUDGET_H_
#define ZENTROVA_PLATFORM_HTTP_CHECK_BUDGET_H_

#include <cstddef>
#include <string>

#include "platform/http/http_errors.h"

namespace zentrova::http {

// The most resident memory the program may reach, whatever the server sends.
inline constexpr std::size_t kProgramMemoryBytes = 256 * 1024 * 1024;
// What the program holds beside the check: its libraries, the GUI library with its display
// connection and fonts, the window, and the allocator's slack. A run that ends with the
// error box at once peaks near 32 MiB.
inline constexpr std::size_t kProgramReserveBytes = 32 * 1024 * 1024;
// The check's share. Each piece keeps its own smaller limit (a body and its text at 64 MiB
// each, the cookie store at kMaxCookies and kMaxCookieBytes); this one bounds their sum, so
// that pieces at their limits together cannot take the program past kProgramMemoryBytes.
inline constexpr std::size_t kCheckBudgetBytes = kProgramMemoryBytes - kProgramReserveBytes;

// The check would hold more than its budget.
class ECheckTooLarge : public EResponseTooLarge {
 public:
  explicit ECheckTooLarge(std::size_t limit);
};

class CheckBudget {
 public:
  explicit CheckBudget(std::size_t limit = kCheckBudgetBytes) : limit_(limit) {}
  CheckBudget(const CheckBudget&) = delete;
  CheckBudget& operator=(const CheckBudget&) = delete;

  // Counts `bytes` more as held. Throws ECheckTooLarge, counting nothing, when the total would
  // pass the limit: for what the check cannot do without (a body, its text, the request).
  void Charge(std::size_t bytes);
  // Counts `bytes` more when they fit and returns true; false, counting nothing, when they do
  // not: for what may be dropped instead (a cookie).
  bool TryCharge(std::size_t bytes);
  // Counts `bytes` fewer; never below nothing.
  void Release(std::size_t bytes);

  std::size_t held() const { return held_; }
  std::size_t limit() const { return limit_; }
  // How many more bytes fit.
  std::size_t available() const { return limit_ - held_; }

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
};

// A charge held while this object lives, or until Release: for what is held only for a while
// (a request on its way out).
class ScopedCharge {
 public:
  // Charges `bytes` to `budget` as Charge does, throwing when they do not fit.
  ScopedCharge(CheckBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {
    budget_.Charge(bytes_);
  }
  ~ScopedCharge() { Release(); }
  ScopedCharge(const ScopedCharge&) = delete;
  ScopedCharge& operator=(const ScopedCharge&) = delete;

  void Release() {
    budget_.Release(bytes_);
    bytes_ = 0;
  }

 private:
  CheckBudget& budget_;
  std::size_t bytes_;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_CHECK_BUDGET_H_
