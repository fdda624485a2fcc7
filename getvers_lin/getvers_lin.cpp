#include "getvers_lin/getvers_lin.h"

#include <cstddef>

namespace zentrova {
namespace {

constexpr std::size_t kMaxSegmentLength = 255;
constexpr std::uint64_t kMaxDecimalMagnitude = 9223372036854775807ULL;  // 2^63 - 1
constexpr std::uint64_t kMaxUnsigned64 = 18446744073709551615ULL;       // 2^64 - 1

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::int32_t SegmentToNumber(std::string_view segment) {
  if (segment.size() > kMaxSegmentLength) return -1;
  // A NUL ends the segment; what stands before it must follow the syntax on its own.
  if (auto nul = segment.find('\0'); nul != std::string_view::npos)
    segment = segment.substr(0, nul);

  std::size_t i = 0;
  while (i < segment.size() && (segment[i] == ' ' || segment[i] == '\t')) ++i;
  bool negative = false;
  if (i < segment.size() && (segment[i] == '+' || segment[i] == '-')) {
    negative = segment[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < segment.size()) {
    char c = segment[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '0' && i + 1 < segment.size() &&
               (segment[i + 1] == 'x' || segment[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    }
  }
  if (i >= segment.size()) return -1;  // no digit at all

  const std::uint64_t limit =
      base == 10 ? kMaxDecimalMagnitude + (negative ? 1 : 0) : kMaxUnsigned64;
  std::uint64_t value = 0;
  for (; i < segment.size(); ++i) {
    const int digit = DigitValue(segment[i]);
    if (digit >= base) return -1;
    // Overflow past 64 bits is caught by the builtins, past the decimal limit by the compare.
    if (__builtin_mul_overflow(value, static_cast<std::uint64_t>(base), &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(digit), &value) || value > limit) {
      return -1;
    }
  }
  if (negative) value = ~value + 1;
  auto low32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return low32;  // -1 here means all ones: the segment fails, as documented
}

// S is taken by value as the interface promises; the body happens not to need the copy.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool ExtractVersionQuad(std::string S, TVersionQuad& Quad) {
  Quad = {0, 0, 0, 0};
  int step = 0;
  int dots = 0;
  bool valid = true;
  std::string_view rest = S;
  while (valid && !rest.empty() && step < 4) {
    const int index = step++;
    std::size_t p = rest.find('.');
    std::string_view segment = rest;
    if (p != std::string_view::npos) {
      ++dots;  // counted before the segment is converted, even when it fails
      segment = rest.substr(0, p);
      rest.remove_prefix(p + 1);
    } else {
      rest = {};
    }
    const std::int32_t number = SegmentToNumber(segment);
    valid = number != -1;
    if (valid) Quad[index] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number));
  }
  return dots == 3;
}

TVersionCompare CompareVersionQuads(const TVersionQuad& Quad1, const TVersionQuad& Quad2) {
  // The result for a difference at each position, from the left.
  static constexpr TVersionCompare kDiffersAt[4] = {vcReleaseDiffers, vcMajorDiffers,
                                                    vcMinorDiffers, vcBuildDiffers};
  for (std::size_t position = 0; position < 4; ++position) {
    if (Quad1[position] != Quad2[position]) return kDiffersAt[position];
  }
  return vcEqual;
}

bool NewerVersion(const TVersionQuad& Q1, const TVersionQuad& Q2) {
  const TVersionCompare compare = CompareVersionQuads(Q1, Q2);
  if (compare == vcEqual) return false;
  const std::size_t component = 4 - static_cast<std::size_t>(compare);  // vcReleaseDiffers -> 0
  return Q1[component] > Q2[component];
}

bool NewerVersion(const std::string& V1, const std::string& V2) {
  TVersionQuad q1;
  TVersionQuad q2;
  if (!ExtractVersionQuad(V1, q1)) return false;
  if (!ExtractVersionQuad(V2, q2)) return false;
  return NewerVersion(q1, q2);
}

}  // namespace zentrova
