// Helpers shared by the fuzz targets: cutting the fuzzer's bytes into the pieces a target
// needs, and stopping with a readable message when an invariant does not hold.
#ifndef ZENTROVA_FUZZ_FUZZ_INPUT_H_
#define ZENTROVA_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zentrova::fuzz {

// Reads the fuzzer's bytes front to back.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // One byte, 0 when nothing is left.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The bytes up to the next `separator` (which is dropped), or all that is left.
  std::string Until(char separator) {
    const std::size_t at = rest_.find(separator);
    std::string piece(rest_.substr(0, at));
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return piece;
  }

  std::string Rest() {
    std::string piece(rest_);
    rest_ = {};
    return piece;
  }

  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Prints `what` with the offending values escaped, then aborts so that libFuzzer keeps the
// input as a crash.
[[noreturn]] inline void Fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  auto print = [](std::string_view s) {
    for (unsigned char c : s.substr(0, 400)) {
      if (c >= 32 && c < 127 && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", c);
      }
    }
    if (s.size() > 400) std::fprintf(stderr, "...(%zu bytes)", s.size());
  };
  std::fprintf(stderr, "invariant broken: %s\n  a: ", what);
  print(a);
  std::fprintf(stderr, "\n  b: ");
  print(b);
  std::fprintf(stderr, "\n");
  std::abort();
}

#define ZENTROVA_FUZZ_CHECK(condition, ...)                                          \
  do {                                                                               \
    if (!(condition)) ::zentrova::fuzz::Fail(#condition __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

}  // namespace zentrova::fuzz

#endif  // ZENTROVA_FUZZ_FUZZ_INPUT_H_
