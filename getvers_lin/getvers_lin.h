// Version quads: four unsigned 16-bit components written as a dotted version text such
// as 1.0.0.12 (release, major, minor, build), how such a text is read and how two are
// compared. Pure functions: no state, no errors; malformed input reads as false.
#ifndef ZENTROVA_GETVERS_LIN_GETVERS_LIN_H_
#define ZENTROVA_GETVERS_LIN_GETVERS_LIN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova {

// Element 1 (index 0 here) is the leftmost number of the text, element 4 the rightmost.
using TVersionQuad = std::array<std::uint16_t, 4>;

// The first component, from the left, in which two quads differ. It says where they
// differ, not which one is greater.
enum TVersionCompare : int {
  vcEqual = 0,
  vcBuildDiffers = 1,
  vcMinorDiffers = 2,
  vcMajorDiffers = 3,
  vcReleaseDiffers = 4,
};

// Reads at most four dot-separated segments of `S` into `Quad` (always fully written,
// zeros after a failed segment). True exactly when three dots were consumed.
bool ExtractVersionQuad(std::string S, TVersionQuad& Quad);

TVersionCompare CompareVersionQuads(const TVersionQuad& Quad1, const TVersionQuad& Quad2);

// True when Q1 is newer than Q2 (left-to-right comparison of the components).
bool NewerVersion(const TVersionQuad& Q1, const TVersionQuad& Q2);

// True when both texts read successfully and V1 is newer than V2. V2 is not read when V1
// fails.
bool NewerVersion(const std::string& V1, const std::string& V2);

// One segment's number by the segment syntax (blanks, sign, $ x X 0x 0X % & prefixes,
// NUL ending the segment, range rules, low 32 bits); -1 when the segment does not follow
// it, which includes every value whose low 32 bits are all ones.
std::int32_t SegmentToNumber(std::string_view segment);

}  // namespace zentrova

#endif  // ZENTROVA_GETVERS_LIN_GETVERS_LIN_H_
