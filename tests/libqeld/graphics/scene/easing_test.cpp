// The easing table of the map view's animation types, checked as
// properties: every curve starts at b and ends at b + c, each "out" curve is
// the mirror image of its "in" curve, and each "in-out" curve is the "in"
// curve over the first half and the "out" curve over the second, both
// scaled to half the change.
#include <gtest/gtest.h>

#include "libqeld/graphics/scene/animator.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

struct Family {
  const char* name;
  uint32_t out;
  uint32_t in;
  uint32_t in_out;
};

constexpr Family kFamilies[] = {
    {"quadratic", 3, 4, 5},   {"cubic", 6, 7, 8},         {"quartic", 9, 10, 11},   {"quintic", 12, 13, 14},
    {"sine", 15, 16, 17},     {"exponential", 18, 19, 20}, {"circular", 21, 22, 23},
};

TEST(EasingTest, TableHoldsCurvesExceptImmediateAndFlight) {
  EXPECT_EQ(nullptr, GetEasing(0));
  EXPECT_EQ(nullptr, GetEasing(2));
  EXPECT_EQ(nullptr, GetEasing(kEasingCount));
  EXPECT_EQ(nullptr, GetEasing(0xFFFFFFFFu));
  for (uint32_t type = 1; type < kEasingCount; ++type) {
    if (type == 2) continue;
    Easing f = GetEasing(type);
    ASSERT_NE(nullptr, f) << type;
    for (float b : {-3.0f, 0.0f, 7.5f}) {
      for (float c : {-2.0f, 1.0f, 40.0f}) {
        EXPECT_EQ(b, f(0.0f, b, c)) << type;
        EXPECT_EQ(b, f(-0.5f, b, c)) << type;
        EXPECT_EQ(b + c, f(1.0f, b, c)) << type;
        EXPECT_EQ(b + c, f(1.5f, b, c)) << type;
      }
    }
  }
  EXPECT_FLOAT_EQ(0.25f, GetEasing(1)(0.25f, 0, 1));
}

TEST(EasingTest, OutMirrorsInAndInOutJoinsScaledHalves) {
  const float b = 2.0f;
  const float c = 10.0f;
  for (const Family& family : kFamilies) {
    Easing in = GetEasing(family.in);
    Easing out = GetEasing(family.out);
    Easing in_out = GetEasing(family.in_out);
    for (int i = 1; i < 100; ++i) {
      const float t = static_cast<float>(i) / 100.0f;
      // out(t) = b + c - (in(1 - t) - b)
      EXPECT_NEAR(b + c - (in(1 - t, b, c) - b), out(t, b, c), 1e-4f) << family.name << " t=" << t;
      const float expected = t < 0.5f ? in(2 * t, b, c / 2) : out(2 * t - 1, b + c / 2, c / 2);
      EXPECT_NEAR(expected, in_out(t, b, c), 1e-4f) << family.name << " t=" << t;
    }
    // "In" starts slowly: below the straight line in the first half.
    EXPECT_LT(in(0.25f, 0, 1), 0.25f) << family.name;
    EXPECT_GT(out(0.25f, 0, 1), 0.25f) << family.name;
  }
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
