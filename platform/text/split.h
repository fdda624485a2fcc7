// The pieces of a text between the occurrences of one separator byte, as views into the text,
// made one at a time: a split of a server's 16 MiB answer holds no copy and no list of pieces.
#ifndef ZENTROVA_PLATFORM_TEXT_SPLIT_H_
#define ZENTROVA_PLATFORM_TEXT_SPLIT_H_

#include <cstddef>
#include <iterator>
#include <string_view>

namespace zentrova::text {

// Walks the pieces of a text in order; equal to std::default_sentinel after the last one.
class SplitIterator {
 public:
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;

  SplitIterator() = default;
  SplitIterator(std::string_view text, char separator);

  std::string_view operator*() const { return piece_; }
  SplitIterator& operator++();
  SplitIterator operator++(int);
  bool operator==(std::default_sentinel_t /*end*/) const { return done_; }

 private:
  // Takes the next piece from rest_.
  void TakePiece();

  std::string_view rest_;   // what follows the current piece's separator
  std::string_view piece_;  // the current piece
  char separator_ = '\0';
  bool last_ = false;  // the current piece ends the text: no separator follows it
  bool done_ = false;  // past the last piece
};

// The pieces of `text` between `separator`s: one more than there are separators, empty ones
// included. "a,,b" gives "a", "", "b"; "a," gives "a", ""; "" gives one empty piece. Each is
// a view into `text`, which must outlive the loop. Never throws.
class SplitView {
 public:
  SplitView(std::string_view text, char separator) : text_(text), separator_(separator) {}

  SplitIterator begin() const { return {text_, separator_}; }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text_;
  char separator_;
};

}  // namespace zentrova::text

#endif  // ZENTROVA_PLATFORM_TEXT_SPLIT_H_
