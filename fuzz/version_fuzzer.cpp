// Version texts: ExtractVersionQuad agrees with a slow reading written straight from the
// rules of the format (split at every dot first, then read the pieces), and NewerVersion
// is exactly a left-to-right comparison of two quads that both read successfully.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "getvers_lin/getvers_lin.h"

namespace {

using zentrova::TVersionQuad;

// A segment's number, or nothing (-1 stands for "fails", as all-ones values do too).
std::int64_t SlowSegment(std::string segment) {
  if (segment.size() > 255) return -1;
  if (const auto nul = segment.find('\0'); nul != std::string::npos) segment.resize(nul);
  std::size_t i = segment.find_first_not_of(" \t");
  if (i == std::string::npos) return -1;
  bool negative = false;
  if (segment[i] == '+' || segment[i] == '-') negative = segment[i++] == '-';
  unsigned base = 10;
  const std::string after = segment.substr(i);
  if (after.rfind("0x", 0) == 0 || after.rfind("0X", 0) == 0) {
    base = 16, i += 2;
  } else if (!after.empty() && (after[0] == '$' || after[0] == 'x' || after[0] == 'X')) {
    base = 16, i += 1;
  } else if (!after.empty() && after[0] == '%') {
    base = 2, i += 1;
  } else if (!after.empty() && after[0] == '&') {
    base = 8, i += 1;
  }
  const std::string digits = segment.substr(i);
  if (digits.empty()) return -1;
  const unsigned __int128 limit = base == 10
                                      ? (static_cast<unsigned __int128>(1) << 63) - 1 + negative
                                      : (static_cast<unsigned __int128>(1) << 64) - 1;
  unsigned __int128 value = 0;
  static const std::string kDigits = "0123456789abcdef";
  for (char c : digits) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t d = kDigits.find(lower);
    if (d == std::string::npos || d >= base) return -1;
    value = value * base + d;
    if (value > limit) return -1;
  }
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  if (negative) bits = 0 - bits;
  const auto low = static_cast<std::uint32_t>(bits);
  if (low == 0xFFFFFFFFu) return -1;
  return low;  // 0 .. 2^32-2 here; the caller keeps the low 16 bits
}

bool SlowQuad(const std::string& text, TVersionQuad& quad) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '.') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  quad = {0, 0, 0, 0};
  int dots = 0;
  for (std::size_t i = 0; i < 4 && i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    if (last && pieces[i].empty()) break;  // nothing left to read
    if (!last) ++dots;                     // the dot behind the piece is consumed with it
    const std::int64_t number = SlowSegment(pieces[i]);
    if (number < 0) break;
    quad[i] = static_cast<std::uint16_t>(number);
  }
  return dots == 3;
}

std::string QuadText(const TVersionQuad& q) {
  return std::to_string(q[0]) + "." + std::to_string(q[1]) + "." + std::to_string(q[2]) + "." +
         std::to_string(q[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zentrova::fuzz::FuzzInput in(data, size);
  const std::string v1 = in.Until('\xff');
  const std::string v2 = in.Rest();

  TVersionQuad q1, q2, s1, s2;
  const bool ok1 = zentrova::ExtractVersionQuad(v1, q1);
  const bool ok2 = zentrova::ExtractVersionQuad(v2, q2);
  ZENTROVA_FUZZ_CHECK(ok1 == SlowQuad(v1, s1) && q1 == s1, v1,
                      QuadText(q1) + " vs " + QuadText(s1));
  ZENTROVA_FUZZ_CHECK(ok2 == SlowQuad(v2, s2) && q2 == s2, v2,
                      QuadText(q2) + " vs " + QuadText(s2));

  // The segment reader on its own: the same number as the slow reading.
  const std::int64_t slow = SlowSegment(v1);
  const std::int32_t fast = zentrova::SegmentToNumber(v1);
  ZENTROVA_FUZZ_CHECK(
      (slow < 0 && fast == -1) || (slow >= 0 && static_cast<std::uint32_t>(fast) == slow), v1,
      std::to_string(fast) + " vs " + std::to_string(slow));

  // Where two quads differ, and which is newer, is a plain left-to-right comparison.
  int first_difference = 4;
  for (int i = 3; i >= 0; --i) {
    if (q1[i] != q2[i]) first_difference = i;
  }
  const auto compare = zentrova::CompareVersionQuads(q1, q2);
  ZENTROVA_FUZZ_CHECK(static_cast<int>(compare) == 4 - first_difference, QuadText(q1),
                      QuadText(q2));
  ZENTROVA_FUZZ_CHECK(zentrova::NewerVersion(q1, q2) == (q1 > q2), QuadText(q1), QuadText(q2));
  ZENTROVA_FUZZ_CHECK(!(zentrova::NewerVersion(q1, q2) && zentrova::NewerVersion(q2, q1)),
                      QuadText(q1), QuadText(q2));
  ZENTROVA_FUZZ_CHECK(zentrova::NewerVersion(v1, v2) == (ok1 && ok2 && q1 > q2), v1, v2);
  // A quad written back as text reads as itself.
  TVersionQuad again;
  ZENTROVA_FUZZ_CHECK(zentrova::ExtractVersionQuad(QuadText(q1), again) && again == q1,
                      QuadText(q1));
  return 0;
}
