#include "platform/text/reserve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zentrova::text {
namespace {

TEST(ReserveTest, DoublesUpToTheCap) {
  const struct {
    std::size_t capacity;  // made ahead, at least
    std::size_t needed;
    std::size_t cap;
    std::size_t least;  // the capacity after, at least
    std::size_t most;   // and at most
    const char* why;
  } kCases[] = {
      {1000, 1001, 1 << 20, 2000, 1 << 20, "doubles while under the cap"},
      {1000, 5000, 1 << 20, 5000, 1 << 20, "more than twice: what is needed"},
      {1000, 1500, 1600, 1600, 1600, "doubling would pass the cap: the cap"},
      {1000, 1600, 1600, 1600, 1600, "needed at the cap: the cap"},
      {1000, 1601, 1600, 1601, 1601, "needed past the cap: exactly what is needed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::string text = "abc";
    text.reserve(c.capacity);
    const std::size_t before = text.capacity();
    ReserveAtMost(text, c.needed, c.cap);
    EXPECT_GE(text.capacity(), std::max(c.least, std::min(2 * before, c.cap)));
    // A library may round any growth up to twice the old capacity (libstdc++ does), so the
    // cap bounds only what is asked beyond that.
    EXPECT_LE(text.capacity(), std::max(c.most, 2 * before));
    EXPECT_EQ(text, "abc");
  }
}

TEST(ReserveTest, EnoughRoomChangesNothing) {
  std::string text;
  text.reserve(4096);
  const std::size_t before = text.capacity();
  const char* const data = text.data();
  ReserveAtMost(text, before, before + 1);
  ReserveAtMost(text, 10, 20);
  EXPECT_EQ(text.capacity(), before);
  EXPECT_EQ(text.data(), data) << "no new allocation";
}

}  // namespace
}  // namespace zentrova::text
