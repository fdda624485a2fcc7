// The daily check's state file: the reader takes any bytes without reading past them and says
// why it refuses a file; what it accepts lies inside the limits and reads the same after it is
// written again; and any state the writer is given reads back as itself exactly when it lies
// inside the limits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/os/user_state.h"

namespace {

using zentrova::os::kMaxShownVersionLength;
using zentrova::os::kMaxUserStateFileSize;
using zentrova::os::kUserStateClockSlack;
using zentrova::os::ParseUserState;
using zentrova::os::SerializeUserState;
using zentrova::os::UserState;

// 2026-01-01 00:00:00 UTC: a fixed clock, so that the seed files mean the same every run.
constexpr std::int64_t kNow = 1'767'225'600;
constexpr std::int64_t kLatest = kNow + kUserStateClockSlack;

bool WithinLimits(const UserState& s) {
  for (const std::int64_t time : {s.last_success, s.last_alert, s.newest_timestamp}) {
    if (time < 0 || time > kLatest) return false;
  }
  return s.shown_version.size() <= kMaxShownVersionLength;
}

// A time from eight of the fuzzer's bytes: as they are (mostly far out of range), or, when the
// lowest bit is set, folded onto -1 .. the latest time a file may hold.
std::int64_t TimeFrom(std::string_view bytes, std::size_t at) {
  std::uint64_t raw = 0;
  if (at + sizeof raw <= bytes.size()) std::memcpy(&raw, bytes.data() + at, sizeof raw);
  if ((raw & 1) == 0) return static_cast<std::int64_t>(raw);
  return static_cast<std::int64_t>((raw >> 1) % static_cast<std::uint64_t>(kLatest + 2)) - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as a file.
  std::string reason;
  if (const auto read = ParseUserState(bytes, kNow, &reason)) {
    ZENTROVA_FUZZ_CHECK(bytes.size() <= kMaxUserStateFileSize, bytes);
    ZENTROVA_FUZZ_CHECK(WithinLimits(*read), bytes, SerializeUserState(*read));
    const std::string written = SerializeUserState(*read);
    ZENTROVA_FUZZ_CHECK(written.size() <= kMaxUserStateFileSize, bytes, written);
    ZENTROVA_FUZZ_CHECK(ParseUserState(written, kNow) == read, bytes, written);
  } else {
    ZENTROVA_FUZZ_CHECK(!reason.empty(), bytes);
  }

  // The bytes as a state to write: three times, then the version text.
  UserState state;
  state.last_success = TimeFrom(bytes, 0);
  state.last_alert = TimeFrom(bytes, 8);
  state.newest_timestamp = TimeFrom(bytes, 16);
  if (bytes.size() > 24) state.shown_version = bytes.substr(24);
  const std::string written = SerializeUserState(state);
  const auto again = ParseUserState(written, kNow);
  ZENTROVA_FUZZ_CHECK(again.has_value() == WithinLimits(state), written);
  ZENTROVA_FUZZ_CHECK(!again || *again == state, written, SerializeUserState(*again));
  return 0;
}
