#include "getvers_lin/getvers_lin.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace zentrova {
namespace {

TEST(ExtractVersionQuadTest, ReadsAsDocumented) {
  const struct {
    std::string text;
    bool result;
    TVersionQuad quad;
  } kCases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"1.2.3", false, {1, 2, 3, 0}},            // two dots only
      {"1.2.3.", true, {1, 2, 3, 0}},            // empty fourth segment fails, three dots count
      {"1.2..4", true, {1, 2, 0, 0}},            // reading stops at the empty segment
      {"1.2.3.4.5", false, {1, 2, 3, 4}},        // the dot behind the fourth segment counts
      {"1.2.3.4.", false, {1, 2, 3, 4}},         // likewise
      {"1.2.3.x", true, {1, 2, 3, 0}},           // failed last segment, dots still three
      {"1.2.x.4", true, {1, 2, 0, 0}},           // the failing segment's dot is counted
      {"1.x.3.4", false, {1, 0, 0, 0}},          // stops after two dots
      {".1.2.3", false, {0, 0, 0, 0}},           // empty first segment
      {"", false, {0, 0, 0, 0}},                 // empty text
      {" 1.2.3.4", true, {1, 2, 3, 4}},          // leading blank skipped
      {"1.2.3.4 ", true, {1, 2, 3, 0}},          // trailing blank fails the segment
      {"1.2.3.4\n", true, {1, 2, 3, 0}},         // trailing line feed fails it too
      {"\n1.2.3.4", false, {0, 0, 0, 0}},        // a line feed is not a blank
      {"1.2.3.70000", true, {1, 2, 3, 4464}},    // modulo 65536
      {"1.2.3.65536", true, {1, 2, 3, 0}},       // modulo 65536
      {"1.-1.3.4", false, {1, 0, 0, 0}},         // -1 fails
      {"1.-2.3.4", true, {1, 65534, 3, 4}},      // two's complement
      {"1.2.3.4294967295", true, {1, 2, 3, 0}},  // all ones in the low 32 bits
      {"1.2.3.4294967297", true, {1, 2, 3, 1}},  // low 32 bits
      {"1.2.3.+4", true, {1, 2, 3, 4}},          // plus sign
      {"1.2.3.007", true, {1, 2, 3, 7}},         // leading zeros
      {"1.2.3.$A", true, {1, 2, 3, 10}},         // hexadecimal with $
      {"1.2.3.0x1f", true, {1, 2, 3, 31}},       // hexadecimal with 0x, lower-case digits
      {"1.2.3.%101", true, {1, 2, 3, 5}},        // binary
      {"1.2.3.&17", true, {1, 2, 3, 15}},        // octal
      {"1.2.3.4a", true, {1, 2, 3, 0}},          // letter after decimal digits
      {std::string("1.2.3.4\0junk", 12), true, {1, 2, 3, 4}},  // NUL ends the segment
      {"\t1.\t2.3.4", true, {1, 2, 3, 4}},                     // tabs are blanks
  };
  for (const auto& c : kCases) {
    TVersionQuad quad = {9, 9, 9, 9};
    EXPECT_EQ(ExtractVersionQuad(c.text, quad), c.result) << "text: " << c.text;
    EXPECT_EQ(quad, c.quad) << "text: " << c.text;
  }
}

// The text is the caller's: it reads the same afterwards, whatever part of it was read. The
// strings are not const, so a version that took them by reference and consumed them would
// still compile and fail here.
TEST(ExtractVersionQuadTest, LeavesCallersStringAlone) {
  static_assert(
      std::is_invocable_r_v<bool, decltype(&ExtractVersionQuad), const std::string&, TVersionQuad&>,
      "a const text must be accepted");
  for (const char* original : {"1.2.3.4", " 10 . 20.x", "1.2.3.4.5", "..", ""}) {
    std::string text = original;
    TVersionQuad quad;
    ExtractVersionQuad(text, quad);
    EXPECT_EQ(text, original);
  }
}

TEST(SegmentToNumberTest, FollowsTheSegmentSyntax) {
  const struct {
    std::string segment;
    std::int32_t number;
  } kCases[] = {
      {"0", 0},
      {"  +12", 12},  // blanks then sign
      {"- 1", -1},    // blank between sign and digits fails
      {"+-1", -1},    // second sign fails
      {"1e3", -1},    // no exponent
      {"$", -1},      // prefix alone
      {"0x", -1},     // prefix alone
      {"X1F", 31},    // capital X prefix
      {"0XfF", 255},  // capital 0X prefix, mixed-case digits
      {"%2", -1},     // digit outside base 2
      {"&8", -1},     // digit outside base 8
      {"-", -1},      // sign alone
      {" ", -1},      // blanks alone
      {"\r1", -1},    // CR is not skipped
      {"1\r", -1},    // nor allowed behind the number
      {std::string("\0"
                   "5",
                   2),
       -1},  // NUL first: nothing before it
      {std::string("+\0"
                   "5",
                   3),
       -1},                              // NUL after the sign leaves only the sign
      {"-2", -2},                        // negative value kept
      {"$FFFFFFFF", -1},                 // all ones
      {"-4294967295", 1},                // negated, low 32 bits
      {"9223372036854775807", -1},       // largest decimal magnitude: low bits all ones
      {"9223372036854775806", -2},       // largest minus one
      {"9223372036854775808", -1},       // one past the decimal limit fails
      {"-9223372036854775808", 0},       // accepted with a minus sign
      {"-9223372036854775809", -1},      // one past it fails
      {"$FFFFFFFFFFFFFFFE", -2},         // hexadecimal up to 2^64 - 1 accepted
      {"$10000000000000000", -1},        // 2^64 fails
      {"$10000000000000001", -1},        // and stays failed, not wrapped
      {std::string(255, '0'), 0},        // at the length limit
      {std::string(256, '0'), -1},       // one past it
      {std::string(254, ' ') + "7", 7},  // blanks count towards the length
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SegmentToNumber(c.segment), c.number) << "segment: [" << c.segment << "]";
  }
}

TEST(CompareVersionQuadsTest, NamesFirstDifferingComponent) {
  EXPECT_EQ(vcEqual, 0);
  EXPECT_EQ(vcBuildDiffers, 1);
  EXPECT_EQ(vcMinorDiffers, 2);
  EXPECT_EQ(vcMajorDiffers, 3);
  EXPECT_EQ(vcReleaseDiffers, 4);
  const struct {
    TVersionQuad a;
    TVersionQuad b;
    TVersionCompare result;
  } kCases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, vcEqual},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, vcBuildDiffers},
      {{1, 2, 3, 4}, {1, 2, 9, 0}, vcMinorDiffers},
      {{1, 2, 3, 4}, {1, 0, 3, 4}, vcMajorDiffers},
      {{2, 0, 0, 0}, {1, 9, 9, 9}, vcReleaseDiffers},  // says where, not which is greater
      {{1, 9, 9, 9}, {2, 0, 0, 0}, vcReleaseDiffers},
      {{0, 65535, 0, 0}, {0, 0, 0, 0}, vcMajorDiffers},
  };
  for (const auto& c : kCases) EXPECT_EQ(CompareVersionQuads(c.a, c.b), c.result);
}

TEST(NewerVersionTest, QuadsCompareLeftToRightAsUnsigned) {
  EXPECT_TRUE(NewerVersion(TVersionQuad{1, 10, 0, 0}, TVersionQuad{1, 9, 0, 0}));
  EXPECT_TRUE(NewerVersion(TVersionQuad{0, 0, 0, 65535}, TVersionQuad{0, 0, 0, 1}));
  EXPECT_FALSE(NewerVersion(TVersionQuad{1, 2, 3, 4}, TVersionQuad{1, 2, 3, 4}));
  EXPECT_FALSE(NewerVersion(TVersionQuad{1, 0, 65535, 65535}, TVersionQuad{1, 1, 0, 0}));
}

TEST(NewerVersionTest, TextsAsDocumented) {
  const struct {
    std::string v1;
    std::string v2;
    bool result;
  } kCases[] = {
      {"1.2.3.4", "1.2.3.4", false},  // equal
      {"1.2.3.5", "1.2.3.4", true},
      {"1.2.3.4", "1.2.3.5", false},
      {"2.0.0.0", "1.9.9.9", true},
      {"0.9.9.9", "1.0.0.0", false},
      {"1.10.0.0", "1.9.0.0", true},      // numeric, not textual
      {"1.2.3", "1.2.3.4", false},        // V1 unreadable
      {"1.2.3.4", "", false},             // V2 unreadable
      {"1.2.3.5 ", "1.2.3.4", false},     // V1 reads as 1.2.3.0
      {"1.2.3.5", "1.2.3.4 ", true},      // V2 reads as 1.2.3.0
      {"1.2.3.65540", "1.2.3.5", false},  // 65540 is stored as 4
      {"", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NewerVersion(c.v1, c.v2), c.result) << c.v1 << " vs " << c.v2;
  }
}

}  // namespace
}  // namespace zentrova
