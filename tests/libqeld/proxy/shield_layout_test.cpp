/*
 * Checks the sizing arithmetic of road shields drawn from a graphic and of plain ones. Both layout
 * functions are plain calculations that return whether a layout exists and write it through an
 * output pointer, so the cases need no fixture or graphics. Refusals are checked together with the
 * output staying as it was.
 */
#include "libqeld/proxy/shield_layout.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace libqeld {
namespace proxy {
namespace {

// Rows are filled by position, so the field order must match the initialisers below.
struct GraphicCase {
  const char* what;
  ShieldGraphic graphic;
  int32_t rw, rh, tw, th, ascent;
  int32_t width, height, box_width, box_height;
  float text_x, text_y;
};

// Expected values worked by hand from the sizing rule.
TEST(ShieldLayoutTest, GraphicShieldSizes) {
  // In the first row textX is the scaled box offset plus half the spare width, 13 x 2 / 20 + (10 -
  // 8) / 2 = 2.3, and textY is 13 x 4 / 20 + 7 = 9.6. In the last row the box is 3 lower than the
  // number, which lifts the baseline by 1.5 to 5.5.
  const GraphicCase cases[] = {
      // Square graphic, the reference fits: W = 0.5 + 1.25 x 10, H = W.
      {"reference fits", {20, 20, 2, 4, 16, 12}, 10, 8, 8, 8, 7, 13, 13, 10, 8, 2.3f, 9.6f},
      // A number wider than the text box widens the shield; the height stays.
      {"number wider than box", {20, 20, 2, 4, 16, 12}, 10, 8, 24, 8, 7, 30, 13, 24, 8, 3.0f, 9.6f},
      // Flat graphic whose box is too low for the reference height.
      {"reference too high", {40, 10, 0, 0, 40, 5}, 10, 8, 8, 8, 7, 40, 10, 40, 5, 16.0f, 5.5f},
  };
  for (const GraphicCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShieldLayout layout;
    ASSERT_TRUE(LayoutGraphicShield(c.graphic, c.rw, c.rh, c.tw, c.th, c.ascent, &layout));
    EXPECT_EQ(c.width, layout.width);
    EXPECT_EQ(c.height, layout.height);
    EXPECT_EQ(c.box_width, layout.boxWidth);
    EXPECT_EQ(c.box_height, layout.boxHeight);
    EXPECT_NEAR(c.text_x, layout.textX, 1e-4);
    EXPECT_NEAR(c.text_y, layout.textY, 1e-4);
    // Only the width is guaranteed to hold the number; the last row's box height of 5 is below its
    // 8.
    EXPECT_GE(layout.boxWidth, c.tw);
  }
}

TEST(ShieldLayoutTest, GraphicWithoutAreaHasNoLayout) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    ShieldGraphic graphic;
    int32_t rw, rh;
  } cases[] = {
      {"zero width", {0, 20, 2, 4, 16, 12}, 10, 8},
      {"zero height", {20, 0, 2, 4, 16, 12}, 10, 8},
      {"zero text box width", {20, 20, 2, 4, 0, 12}, 10, 8},
      {"zero text box height", {20, 20, 2, 4, 16, 0}, 10, 8},
      {"negative width", {-20, 20, 2, 4, 16, 12}, 10, 8},
      {"not a number", {nan, 20, 2, 4, 16, 12}, 10, 8},
      {"infinite box", {20, 20, 2, 4, std::numeric_limits<float>::infinity(), 12}, 10, 8},
      {"empty reference", {20, 20, 2, 4, 16, 12}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShieldLayout layout;
    // A marker value, to show that a refused layout leaves the output unwritten.
    layout.width = 77;
    EXPECT_FALSE(LayoutGraphicShield(c.graphic, c.rw, c.rh, 8, 8, 7, &layout));
    EXPECT_EQ(77, layout.width);
  }
}

TEST(ShieldLayoutTest, PlainShield) {
  ShieldLayout layout;
  ASSERT_TRUE(LayoutPlainShield(20, 10, 2, 1, &layout));
  // The padding counts on both sides: 20 + 2 x 2 wide, 10 + 2 x 1 high.
  EXPECT_EQ(24, layout.width);
  EXPECT_EQ(12, layout.height);
  EXPECT_EQ(2.0f, layout.textX);
  EXPECT_EQ(1.0f, layout.textY);
  layout.width = 77;
  EXPECT_FALSE(LayoutPlainShield(0, 0, 0, 0, &layout));
  EXPECT_EQ(77, layout.width);
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
