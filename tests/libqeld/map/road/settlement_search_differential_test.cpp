// The nearest-settlement search against a plain scan of the same
// settlements (testkit::ScanNearest) on a generated map at a high
// latitude: points inside, on the edge of and far outside the map; radii
// from 1 to past the map, and radii a settlement lies exactly on; equal
// distances within a leaf and across leaves; missing and empty leaves;
// class masks; capacities from 1 to more than there are. Every query runs
// twice, the second on the positions the first one kept, and from a
// shared count that already holds a slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "libqeld/map/settlements/iterator.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/testkit/map/nearest_scan.h"
#include "tools/formats/settlements_writer.h"

namespace libqeld {
namespace map {
namespace {

constexpr int32_t kCell = 4096;
constexpr int32_t kCells = 6;
constexpr int32_t kOriginX = 3000000;
// Far from the equator, so that the scale factor varies across the map.
constexpr int32_t kOriginY = 9000000;

class SettlementSearchDifferentialTest : public testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    formats::SettlementsWriter writer(kCell, kCell, kOriginX, kOriginY, kCells, kCells);
    std::mt19937 random(11);
    uint32_t id = 1;
    for (int32_t row = 0; row < kCells; ++row) {
      for (int32_t column = 0; column < kCells; ++column) {
        if ((row * kCells + column) % 7 == 3) continue;  // no leaf
        formats::SettlementLeafModel leaf;
        leaf.column = column;
        leaf.row = row;
        leaf.id = static_cast<uint32_t>(row * kCells + column + 1);
        leaf.base_id = id;
        // Some leaves hold none, with class bits marked all the same.
        const uint32_t count = (row * kCells + column) % 5 == 1 ? 0 : 1 + random() % 30;
        if (count == 0) leaf.extra_mask = 1u << 3;
        for (uint32_t i = 0; i < count; ++i) {
          formats::SettlementModel settlement;
          settlement.display_class = i < count / 2 ? 3 : 6;
          settlement.x = kOriginX + column * kCell + static_cast<int32_t>(random() % kCell);
          settlement.y = kOriginY + row * kCell + static_cast<int32_t>(random() % kCell);
          // Ties: the previous one's position again, in this leaf, or the
          // last one of the leaf before (outside this leaf's box).
          if (i > 0 && i % 6 == 0) {
            settlement.x = leaf.settlements.back().x;
            settlement.y = leaf.settlements.back().y;
          } else if (i == 0 && column % 2 == 1 && !last_.empty()) {
            settlement.x = last_.back().x;
            settlement.y = last_.back().y;
          }
          leaf.settlements.push_back(settlement);
          by_id_[id] = {id, settlement.x, settlement.y};
          by_leaf_[leaf.id].push_back({id++, settlement.x, settlement.y});
        }
        if (!leaf.settlements.empty()) last_ = leaf.settlements;
        writer.Leaf(leaf);
      }
    }
    formats::RoadMapBuilder builder("differential");
    ASSERT_TRUE(writer.Apply(&builder));
    map_ = OpenMap(builder);
    ASSERT_NE(nullptr, map_);
  }
  void TearDown() override {
    if (map_ != nullptr) map_->Release();
    RoadMapFixture::TearDown();
  }

  // The plain scan over the settlements of the leaves the index gives for
  // the search's square, in that order.
  testkit::ScanSlots Scan(const units::Point2D& point, uint32_t radius, uint16_t mask, uint32_t capacity,
                          const testkit::ScanSlots& before) {
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); };
    const math::Aabb2D<int> box(clamp(int64_t{point.x} - radius), clamp(int64_t{point.y} - radius),
                                clamp(int64_t{point.x} + radius), clamp(int64_t{point.y} + radius));
    MapFile::SettlementLeafList leaves;
    EXPECT_EQ(kErrNone, leaves.Construct());
    EXPECT_EQ(kErrNone, map_->GetSettlementSet(box, &leaves, &mask));
    std::vector<testkit::ScanPlace> listed;
    for (const settlements::QuadtreeNode& leaf : leaves) {
      const auto found = by_leaf_.find(leaf.id);
      if (found != by_leaf_.end()) listed.insert(listed.end(), found->second.begin(), found->second.end());
    }
    testkit::ScanSlots slots = before;
    testkit::ScanNearest(listed, point.x, point.y, radius, capacity, &slots);
    return slots;
  }

  testkit::ScanSlots Search(const units::Point2D& point, uint32_t radius, uint16_t mask, uint32_t capacity,
                            const testkit::ScanSlots& before) {
    std::vector<settlements::Settlement> found(capacity);
    std::vector<uint64_t> distances(capacity + 1, 0);
    uint32_t count = static_cast<uint32_t>(before.ids.size());
    for (uint32_t i = 0; i < count; ++i) {
      found[i].id = static_cast<uint32_t>(before.ids[i]);
      distances[i] = before.distances[i];
    }
    EXPECT_EQ(kErrNone, map_->FindSettlementCandidates(point, &radius, mask, found.data(), &capacity, &count, nullptr,
                                                       distances.data()));
    testkit::ScanSlots slots;
    for (uint32_t i = 0; i < count; ++i) {
      slots.ids.push_back(found[i].id);
      slots.distances.push_back(distances[i]);
      // A slot the search filled holds the whole settlement.
      if (before.ids.empty() || found[i].id != before.ids.front()) {
        const auto known = by_id_.find(found[i].id);
        const bool same = known != by_id_.end() && known->second.x == found[i].x && known->second.y == found[i].y;
        EXPECT_TRUE(same) << found[i].id;
      }
    }
    return slots;
  }

  MapFile* map_ = nullptr;
  std::map<uint32_t, std::vector<testkit::ScanPlace>> by_leaf_;
  std::map<uint32_t, testkit::ScanPlace> by_id_;
  std::vector<formats::SettlementModel> last_;
};

TEST_F(SettlementSearchDifferentialTest, SameSlotsAsThePlainScan) {
  const testkit::ScanPlace& some = by_leaf_.begin()->second.front();
  const testkit::ScanPlace& other = std::prev(by_leaf_.end())->second.back();
  const int32_t middle = kCells * kCell / 2;
  struct Point {
    const char* name;
    units::Point2D at;
  };
  const Point points[] = {
      {"middle", {kOriginX + middle, kOriginY + middle}},
      {"on a settlement", {some.x, some.y}},
      {"beside a settlement", {other.x + 700, other.y}},
      {"on a leaf corner", {kOriginX + 2 * kCell, kOriginY + 3 * kCell}},
      {"west edge", {kOriginX, kOriginY + middle}},
      {"outside", {kOriginX - 5000, kOriginY - 3000}},
      {"far away", {-2000000, 12000000}},
  };
  std::vector<uint32_t> radii = {1, 200, 900, 2500, 6000, 20000, 40000000, UINT32_MAX};
  // Radii that settlements lie exactly on: points level with them.
  for (const auto& leaf : by_leaf_) {
    for (const testkit::ScanPlace& s : leaf.second) {
      units::Point2D delta{0, 0};
      const bool scaled = true;
      units::GetDeltaVector(&delta, points[2].at, units::Point2D{s.x, s.y}, &scaled);
      if (delta.y == 0 && delta.x != 0) radii.push_back(static_cast<uint32_t>(std::abs(delta.x)));
    }
  }
  ASSERT_GT(radii.size(), 8u);
  const uint16_t masks[] = {0xFFFF, 1u << 3, 1u << 6};
  const uint32_t capacities[] = {1, 3, 40, 2000};
  int compared = 0;
  for (const Point& point : points) {
    for (uint32_t radius : radii) {
      for (uint16_t mask : masks) {
        for (uint32_t capacity : capacities) {
          for (int shared = 0; shared < 2; ++shared) {
            SCOPED_TRACE(::testing::Message() << point.name << " radius " << radius << " mask " << mask
                                            << " capacity " << capacity << " shared " << shared);
            // A shared count: a slot from another map, at a middling distance.
            testkit::ScanSlots before;
            if (shared == 1) {
              before.ids.push_back(999999);
              before.distances.push_back(uint64_t{radius} * radius / 4);
            }
            const testkit::ScanSlots expected = Scan(point.at, radius, mask, capacity, before);
            for (int pass = 0; pass < 2; ++pass) {
              SCOPED_TRACE(pass == 0 ? "first pass" : "second pass");
              ASSERT_EQ(expected, Search(point.at, radius, mask, capacity, before));
            }
            compared += expected.ids.size() > before.ids.size() ? 1 : 0;
          }
        }
      }
    }
  }
  // Most queries find something.
  EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
