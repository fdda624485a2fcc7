/*
 * Cuts one piece per step off the front of the remaining text, the first already on construction.
 */
#include "platform/text/split.h"

namespace zentrova::text {

SplitIterator::SplitIterator(std::string_view text, char separator)
    : rest_(text), separator_(separator) {
  TakePiece();
}

SplitIterator& SplitIterator::operator++() {
  // The last piece must still be seen, so the end comes one step later: "a," gives "a", "", then
  // done.
  if (last_) {
    done_ = true;
  } else {
    TakePiece();
  }
  return *this;
}

SplitIterator SplitIterator::operator++(int) {
  SplitIterator before = *this;
  ++*this;
  return before;
}

void SplitIterator::TakePiece() {
  const std::size_t end = rest_.find(separator_);
  last_ = end == std::string_view::npos;
  piece_ = rest_.substr(0, end);
  rest_.remove_prefix(last_ ? rest_.size() : end + 1);
}

}  // namespace zentrova::text
