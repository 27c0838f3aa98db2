// Display scheme: every default pair at the byte place the map view's layers
// read it from, pairs without a row zero, and the resolution in the middle
// of the block. The expected table is typed here group by group; the block
// offsets are summed from the group sizes, not taken from the scheme.
#include "libqeld/map/display_scheme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace map {
namespace {

using Pair = std::pair<float, float>;
constexpr float kAny = 3495248.0f;

struct Group {
  uint32_t pairs;           // pairs the group holds
  uint32_t first_named;     // index of its first row (1 where pair 0 has none)
  std::vector<Pair> values; // the rows, from first_named on
};

std::vector<Pair> Repeat(Pair value, int count) { return std::vector<Pair>(count, value); }

std::vector<Pair> Join(std::vector<std::vector<Pair>> parts) {
  std::vector<Pair> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Groups 1 to 28 in storage order.
std::vector<Group> ExpectedGroups() {
  const std::vector<Pair> road_limits = {{600, 0}, {600, 0}, {400, 0}, {250, 0}, {200, 0},
                                         {100, 0}, {50, 0},  {20, 0},  {10, 0}};
  return {
      {9, 0, road_limits},
      {9, 0, Join({{{0.75f, 0}, {0.75f, 0}, {0.5f, 0}, {0.5f, 0}}, Repeat({0.25f, 0}, 5)})},
      {9, 0, Repeat({0.5f, 0}, 9)},
      {20, 0, {{kAny, 0}, {kAny, 0}, {40000, 0}, {600, 0}, {40000, 0}, {40000, 0}, {40000, 0},
               {100, 0}, {200, 0}, {250, 0}, {200, 0}, {200, 0}, {250, 0}, {200, 0},
               {100, 0}, {10, 0}, {200, 0}, {200, 0}, {200, 0}, {10, 0}}},
      {3, 0, {{200, 0}, {100, 0}, {40000, 600}}},
      {9, 0, road_limits},
      {4, 0, {{kAny, 1}, {0, 0}, {40000, 1}, {100000, 1}}},
      {4, 0, Repeat({0.4f, 0}, 4)},
      {5, 0, {{100000, 600}, {40000, 600}, {100000, 600}, {kAny, 100000}, {kAny, 1}}},
      {6, 0, Join({Repeat({kAny, 600}, 3), Repeat({40000, 600}, 3)})},
      {6, 0, {{7, 6}, {6, 6}, {6, 6}, {5, 6}, {5, 6}, {5, 6}}},
      {6, 0, Repeat({kAny, 40000}, 6)},
      {6, 0, {{6, 6}, {6, 6}, {6, 6}, {5, 6}, {5, 6}, {5, 6}}},
      {6, 0, {{kAny, 1}, {40000, 1}, {40000, 1}, {40000, 1}, {600, 1}, {600, 1}}},
      {6, 0, {{7, 5}, {6, 5}, {6, 5}, {6, 5}, {5, 5}, {5, 5}}},
      {5, 0, {{8, 0}, {8, 0}, {7, 0}, {9, 0}, {7, 0}}},
      {9, 0, Join({Repeat({6, 0}, 6), Repeat({5, 0}, 3)})},
      {9, 0, Repeat({5, 0}, 9)},
      {13, 1, Join({Repeat({7, 0}, 3), Repeat({6, 0}, 5), Repeat({5, 0}, 4)})},
      {13, 1, Join({Repeat({40000, 0}, 7), {{15000, 0}, {7500, 0}, {10000, 0}, {400, 0}, {250, 0}}})},
      {16, 1, Join({Repeat({600, 0}, 5), {{250, 0}, {200, 0}, {100, 0}, {50, 0}},
                    Repeat({20, 0}, 3), Repeat({10, 0}, 3)})},
      {1, 0, {{10, 0}}},
      {1, 0, {{27500, 0}}},
      // the resolution follows here
      {3, 0, {{1, 1}, {2.5f, 2.5f}, {1, 0.5f}}},
      {3, 0, Repeat({7500, 0}, 3)},
      {1, 0, {{20, 0}}},
      {1, 0, {{50, 0}}},
      {1, 0, {{10, 0}}},
  };
}

float FloatAt(const uint8_t* block, uint32_t offset) {
  float value;
  std::memcpy(&value, block + offset, 4);
  return value;
}

using DisplaySchemeTest = memory::testing::MemoryManagerFixture;

TEST_F(DisplaySchemeTest, EveryDefaultPairLiesWhereTheLayersReadIt) {
  DisplayScheme scheme;
  ASSERT_EQ(kErrNone, scheme.Construct());
  const uint8_t* block = scheme.GetBlock();
  const std::vector<Group> groups = ExpectedGroups();
  ASSERT_EQ(28u, groups.size());

  uint32_t rows = 0;
  uint32_t offset = 0;
  std::vector<uint32_t> group_offsets;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g == 23) {  // the resolution sits between groups 23 and 24
      uint32_t resolution;
      std::memcpy(&resolution, block + offset, 4);
      EXPECT_EQ(1400u, offset);
      EXPECT_EQ(72u, resolution);
      offset += 4;
    }
    group_offsets.push_back(offset);
    const Group& group = groups[g];
    ASSERT_EQ(group.pairs, group.first_named + group.values.size()) << "group " << g + 1;
    for (uint32_t i = 0; i < group.pairs; ++i) {
      SCOPED_TRACE(::testing::Message() << "group " << g + 1 << " pair " << i << " at " << offset + 8 * i);
      Pair expected(0, 0);  // pairs without a row stay zero
      if (i >= group.first_named) {
        expected = group.values[i - group.first_named];
        ++rows;
      }
      EXPECT_EQ(expected.first, FloatAt(block, offset + 8 * i));
      EXPECT_EQ(expected.second, FloatAt(block, offset + 8 * i + 4));
      EXPECT_EQ(expected.first, scheme.GetFirst(static_cast<int32_t>(offset), static_cast<int32_t>(i)));
      EXPECT_EQ(expected.second, scheme.GetSecond(static_cast<int32_t>(offset), static_cast<int32_t>(i)));
    }
    offset += 8 * group.pairs;
  }
  EXPECT_EQ(181u, rows);
  EXPECT_EQ(1476u, offset);
  EXPECT_EQ(DisplayScheme::kSize, offset);
  EXPECT_EQ(sizeof(DisplayScheme), static_cast<size_t>(offset));
  // The places the map view's layers name.
  EXPECT_EQ(376u, group_offsets[4]);
  EXPECT_EQ(904u, group_offsets[16]);
  EXPECT_EQ(1404u, group_offsets[23]);
  EXPECT_EQ(1468u, group_offsets[27]);
}

TEST_F(DisplaySchemeTest, ResolutionConvertsPointsToPixels) {
  DisplayScheme scheme;
  EXPECT_EQ(72u, scheme.GetResolution());  // before Construct already
  struct Case {
    uint32_t resolution;
    float points;
    uint32_t pixels;
  };
  const Case cases[] = {
      {72, 0.75f, 1},   // 0.75 + 0.5 truncated
      {72, 1.5f, 2},
      {160, 0.75f, 2},  // 1.667 + 0.5
      {160, 1.5f, 3},   // 3.333 + 0.5
      {320, 1.5f, 7},   // 6.667 + 0.5
      {240, 0.75f, 3},  // 2.5 + 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.resolution << " dpi, " << c.points << " pt");
    scheme.SetResolution(c.resolution);
    EXPECT_EQ(c.pixels, scheme.PointsToPixels(c.points));
  }
  ASSERT_EQ(kErrNone, scheme.Construct());
  EXPECT_EQ(240u, scheme.GetResolution());  // Construct leaves the resolution alone
}

}  // namespace
}  // namespace map
}  // namespace libqeld
