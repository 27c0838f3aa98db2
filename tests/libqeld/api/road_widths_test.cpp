// The road layers' width table and vertex budget, without GL: the widths
// of the display classes, lines and flagged borders at altitudes around
// their limits and resolutions, and the leaf counts a budget refuses.
#include <gtest/gtest.h>

#include <cstdint>

#include "libqeld/map/display_scheme.h"
#include "libqeld/map/line_layer.h"
#include "libqeld/proxy/geo_layer_proxy.h"

namespace libqeld {
namespace {

using map::DisplayScheme;
using map::LineLayer;
using proxy::GeoLayerProxy;

class RoadWidthsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kErrNone, scheme_.Construct()); }
  DisplayScheme scheme_;
  LineLayer widths_{&scheme_};
};

TEST_F(RoadWidthsTest, FillsFollowTheGroundWidthUntilThePointFloor) {
  // s = pt(4) = 4 at 72 dpi.
  struct Case {
    int32_t display_class;
    double altitude;
    float fill;
  };
  const double m = 33554432.0 / 40075016.0;
  const Case cases[] = {
      {0, 8, static_cast<float>(15 * m * 4 / 8)},   // 6.28 px
      {8, 8, static_cast<float>(4 * m * 4 / 8)},    // 1.67 px
      {0, 600, 1},                                  // pt(0.75) = 1
      {4, 200, 0},                                  // pt(0.25) = 0, 0.18 px
      {9, 8, 0},                                    // no such class
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display_class);
    const float fill = widths_.RoadFillPixels(c.display_class, c.altitude, 4);
    if (c.display_class == 4) {
      EXPECT_NEAR(11 * m * 4 / 200, fill, 1e-4);
    } else {
      EXPECT_NEAR(c.fill, fill, 1e-4);
    }
    // The casing adds pt(0.5) = 1 to a class's fill.
    if (c.display_class < 9) {
      EXPECT_NEAR(fill + 1, widths_.RoadCasingPixels(c.display_class, c.altitude, 4), 1e-4);
    }
  }
  // 144 dpi doubles the point sizes.
  scheme_.SetResolution(144);
  EXPECT_EQ(2.0f, widths_.RoadFillPixels(0, 600, 8));
  // Flagged borders: pt(1.2) below altitude 10, pt(0.8) from 10 up.
  scheme_.SetResolution(216);
  EXPECT_EQ(4.0f, widths_.FlaggedBorderPixels(9.99));
  EXPECT_EQ(2.0f, widths_.FlaggedBorderPixels(10));
  scheme_.SetResolution(72);
  EXPECT_EQ(1.0f, widths_.FerryPixels());
}

TEST_F(RoadWidthsTest, AltitudeLimitsAreInclusiveAndDetailIsBelowItsLimit) {
  EXPECT_TRUE(widths_.ClassShown(8, 10));
  EXPECT_FALSE(widths_.ClassShown(8, 10.01));
  EXPECT_TRUE(widths_.ClassShown(0, 600));
  EXPECT_FALSE(widths_.ClassNear(8, 10));
  EXPECT_TRUE(widths_.ClassNear(8, 9.99));
  // Lines: railways to 200, rivers to 100, the road overview from 600.
  EXPECT_TRUE(widths_.LineShown(0, 200));
  EXPECT_FALSE(widths_.LineShown(1, 101));
  EXPECT_FALSE(widths_.LineShown(2, 599));
  EXPECT_TRUE(widths_.LineShown(2, 40000));
  // Near and far widths of the road overview.
  EXPECT_EQ(1.0f, widths_.LinePixels(2, 7499));
  EXPECT_EQ(1.0f, widths_.LinePixels(2, 7500));  // pt(0.5) = 1
  EXPECT_EQ(3.0f, widths_.LinePixels(1, 10));    // pt(2.5) = 3
}

TEST(RoadBudgetTest, PointCountsThatDoNotAddUpAreABadStream) {
  GeoLayerProxy::Budget budget{};
  ASSERT_EQ(kErrNone, GeoLayerProxy::ClassBudget(100, 10, 20, &budget));
  EXPECT_EQ(700u, budget.casing);
  EXPECT_EQ(700u, budget.fill);
  EXPECT_EQ(40u, budget.ferry);
  EXPECT_EQ(160u, budget.flagged_border);
  EXPECT_EQ(240u, budget.flagged_fill);
  EXPECT_EQ(kErrBadStream, GeoLayerProxy::ClassBudget(10, 6, 5, &budget));
  // Sizes in 64 bits: the largest counts do not wrap.
  ASSERT_EQ(kErrNone, GeoLayerProxy::ClassBudget(UINT32_MAX, 0, UINT32_MAX, &budget));
  EXPECT_EQ(uint64_t{UINT32_MAX} * 12, budget.flagged_fill);
  EXPECT_EQ(kErrBadStream, GeoLayerProxy::ClassBudget(UINT32_MAX, UINT32_MAX, 1, &budget));
}

}  // namespace
}  // namespace libqeld
