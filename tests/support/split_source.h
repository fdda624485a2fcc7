// A byte source of canned bytes for feeding the response reader from memory.
#ifndef ZENTROVA_TESTS_SUPPORT_SPLIT_SOURCE_H_
#define ZENTROVA_TESTS_SUPPORT_SPLIT_SOURCE_H_

#include <algorithm>
#include <string>
#include <vector>

#include "platform/http/byte_source.h"

namespace zentrova::testing {

// Hands out canned bytes, stopping at each of the given cut positions, then the end.
class SplitSource : public http::ByteSource {
 public:
  explicit SplitSource(std::string data, std::vector<std::size_t> cuts = {})
      : data_(std::move(data)), cuts_(std::move(cuts)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t limit = data_.size();
    for (std::size_t cut : cuts_) {
      if (cut > at_) {
        limit = std::min(limit, cut);
        break;
      }
    }
    const std::size_t count = std::min(size, limit - at_);
    std::copy_n(data_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }
  bool WaitReadable(int) override { return true; }

 private:
  std::string data_;
  std::vector<std::size_t> cuts_;
  std::size_t at_ = 0;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_SPLIT_SOURCE_H_
