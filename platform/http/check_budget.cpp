/*
 * Keeps the running total of a check's held bytes; Charge goes through TryCharge, so both refuse
 * at the same point.
 */
#include "platform/http/check_budget.h"

#include <algorithm>

namespace zentrova::http {

ECheckTooLarge::ECheckTooLarge(std::size_t limit)
    : EResponseTooLarge(
          "Update check too large: the server's answers take more than the limit of " +
          SizeText(limit) + " for the whole check.") {}

void CheckBudget::Charge(std::size_t bytes) {
  if (!TryCharge(bytes)) throw ECheckTooLarge(limit_);
}

bool CheckBudget::TryCharge(std::size_t bytes) {
  // Compared with what is left, because held_ + bytes could wrap for a huge `bytes`.
  if (bytes > available()) return false;
  held_ += bytes;
  return true;
}

void CheckBudget::Release(std::size_t bytes) { held_ -= std::min(bytes, held_); }

}  // namespace zentrova::http
