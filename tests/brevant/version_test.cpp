/*
 * Checks the ordering of dotted version texts and the reading of a player version as a number.
 * Malformed text has a defined result in both.
 */
#include "brevant/portable/version.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

TEST(VersionTest, IsVersionLower) {
  struct Case {
    const char* a;
    const char* b;
    bool lower;
  };
  // Parts compare as numbers, so 10 is above 9. An empty part counts as 0, which puts "1..2" below
  // "1.3". Both 99999999999 and 4294967295 end up at the 32-bit maximum, so neither is lower.
  const Case kCases[] = {
      {"1.2.10", "1.2.9", false},
      {"1.2.9", "1.2.10", true},
      {"2.0", "2.0", false},
      {"2.0.1", "2.0", false},
      // a running out of parts first: the missing part counts as 0.
      {"2.0", "2.0.1", true},
      {"2.0", "2.0.0", false},
      {"2.0.0", "2.0", false},
      {"", "1", true},
      {"1", "", false},
      {"1..2", "1.3", true},
      {".5", "5", false},
      {"3.0.0.26", "4.0.0.1", true},
      {"10", "9", false},
      // Parts past 32 bits saturate instead of wrapping.
      {"99999999999", "4294967295", false},
      {"4294967294", "99999999999", true},
      {"1.2a", "1.3", true},
      {"x", "0", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(IsVersionLower(c.a, c.b), c.lower);
  }
}

TEST(VersionTest, PlayerMajorMinor) {
  struct Case {
    const char* text;
    double value;
  };
  // Parts after the second are ignored, and text without a leading number reads as 0.
  const Case kCases[] = {
      {"12.0.7601.17514", 12.0}, {"10.00.00.4081", 10.0}, {"11", 11.0},
      {"10.5.1", 10.5},          {"", 0.0},               {"abc", 0.0},
      {"9.", 9.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ReadMajorMinor(c.text), c.value);
  }
  // Together these place the required version above 10.99 and no higher than 11.0.
  EXPECT_LT(ReadMajorMinor("10.99"), kRequiredPlayerVersion);
  EXPECT_GE(ReadMajorMinor("11.0.5721.5262"), kRequiredPlayerVersion);
}

}  // namespace
}  // namespace brevant
