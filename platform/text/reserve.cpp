/*
 * Grows a string's capacity by doubling, held to a cap.
 */
#include "platform/text/reserve.h"

#include <algorithm>

namespace zentrova::text {

void ReserveAtMost(std::string& text, std::size_t needed, std::size_t cap) {
  if (needed <= text.capacity()) return;
  // Capacity 600, needed 700, cap 1000: min(1200, 1000) asks for 1000.
  text.reserve(std::min(std::max(needed, 2 * text.capacity()), std::max(needed, cap)));
}

}  // namespace zentrova::text
