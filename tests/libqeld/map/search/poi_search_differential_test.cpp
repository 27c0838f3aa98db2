// The nearest-POI search without a category against a plain scan of the
// same POIs (testkit::ScanNearest) on a generated POI product at a high
// latitude: points inside, on an edge of and far outside the leaves; radii
// from 1 to past the product, and radii a POI lies exactly on; equal
// distances within a leaf and across leaves; leaves without POIs; group
// masks; capacities from 1 to more than there are. Every query runs twice,
// the second on the records the first one kept, and from a shared count
// that already holds a place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "tests/libqeld/map/search/poi_fixture.h"
#include "tools/testkit/map/nearest_scan.h"

namespace libqeld {
namespace map {
namespace {

constexpr int32_t kLeaves = 8;
constexpr int32_t kCell = 1024;
constexpr int32_t kOriginX = 3000000;
// Far from the equator, so that the scale factor varies across the leaves.
constexpr int32_t kOriginY = 9000000;
constexpr uint16_t kMapId = 7;

class PoiSearchDifferentialTest : public testing::PoiFixture {
 protected:
  void SetUp() override {
    PoiFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
    std::mt19937 random(13);
    std::map<uint32_t, std::vector<formats::PoiPointModel>> leaves;
    for (uint32_t leaf = 1; leaf <= kLeaves; ++leaf) {
      const int32_t left = kOriginX + static_cast<int32_t>(leaf - 1) * kCell;
      // Leaf 4 holds none.
      const uint32_t count = leaf == 4 ? 0 : 1 + random() % 60;
      std::vector<formats::PoiPointModel>& pois = leaves[leaf];
      for (uint32_t i = 0; i < count; ++i) {
        // Groups in order: the first half group 1, the rest group 2.
        formats::PoiPointModel poi{i < count / 2 ? 1 : 2, 0, left + static_cast<int32_t>(random() % kCell),
                                   kOriginY + static_cast<int32_t>(random() % kCell)};
        // Ties: the previous one's position again, or the last of the leaf
        // before (outside this leaf's box).
        if (i > 0 && i % 7 == 0) {
          poi.x = pois.back().x;
          poi.y = pois.back().y;
        } else if (i == 0 && leaf > 1 && !leaves[leaf - 1].empty()) {
          poi.x = leaves[leaf - 1].back().x;
          poi.y = leaves[leaf - 1].back().y;
        }
        pois.push_back(poi);
        by_leaf_[leaf].push_back({MakePoiId(kMapId, leaf, i), poi.x, poi.y});
      }
    }
    file_ = OpenPois(formats::PoiSearchModel(), leaves, kMapId, kOriginX, kOriginY);
    ASSERT_NE(nullptr, file_);
  }

  static math::Aabb2D<int> Square(const units::Point2D& point, uint32_t radius) {
    auto clamp = [](int64_t v) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); };
    return math::Aabb2D<int>(clamp(int64_t{point.x} - radius), clamp(int64_t{point.y} - radius),
                             clamp(int64_t{point.x} + radius), clamp(int64_t{point.y} + radius));
  }

  // The plain scan over the POIs of the leaves the index gives for the
  // search's square, in that order.
  testkit::ScanSlots Scan(const units::Point2D& point, uint32_t radius, uint16_t mask, uint32_t capacity,
                          const testkit::ScanSlots& before) {
    pois::File::LeafList leaves;
    EXPECT_EQ(kErrNone, leaves.Construct());
    EXPECT_EQ(kErrNone, file_->GetLeafSet(Square(point, radius), &leaves, mask));
    std::vector<testkit::ScanPlace> listed;
    for (auto leaf = leaves.begin(); leaf != leaves.end(); ++leaf) {
      const auto found = by_leaf_.find((*leaf).id);
      if (found != by_leaf_.end()) listed.insert(listed.end(), found->second.begin(), found->second.end());
    }
    testkit::ScanSlots slots = before;
    testkit::ScanNearest(listed, point.x, point.y, radius, capacity, &slots);
    return slots;
  }

  testkit::ScanSlots Search(const units::Point2D& point, uint32_t radius, uint16_t mask, uint32_t capacity,
                            const testkit::ScanSlots& before) {
    std::vector<pois::PoiRecord> records(capacity);
    std::vector<uint64_t> distances(capacity, 0);
    uint32_t count = static_cast<uint32_t>(before.ids.size());
    for (uint32_t i = 0; i < count; ++i) {
      records[i].identifier = before.ids[i];
      distances[i] = before.distances[i];
    }
    EXPECT_EQ(kErrNone, file_->FindPoiCandidates(map_, point, radius, mask, records.data(), capacity, &count, nullptr,
                                                 0, distances.data()));
    testkit::ScanSlots slots;
    for (uint32_t i = 0; i < count; ++i) {
      slots.ids.push_back(records[i].identifier);
      slots.distances.push_back(distances[i]);
    }
    return slots;
  }

  pois::File* file_ = nullptr;
  std::map<uint32_t, std::vector<testkit::ScanPlace>> by_leaf_;
};

TEST_F(PoiSearchDifferentialTest, SameSlotsAsThePlainScan) {
  const testkit::ScanPlace& some = by_leaf_.begin()->second.front();
  const testkit::ScanPlace& other = std::prev(by_leaf_.end())->second.back();
  const int32_t middle_x = kOriginX + kLeaves * kCell / 2;
  const int32_t middle_y = kOriginY + kCell / 2;
  struct Point {
    const char* name;
    units::Point2D at;
  };
  const Point points[] = {
      {"middle", {middle_x, middle_y}},
      {"on a POI", {some.x, some.y}},
      {"beside a POI", {other.x - 300, other.y}},
      {"on a leaf edge", {kOriginX + 3 * kCell, middle_y}},
      {"above the leaves", {middle_x, kOriginY + 3 * kCell}},
      {"outside", {kOriginX - 2000, kOriginY - 700}},
      {"far away", {-2000000, 12000000}},
  };
  std::vector<uint32_t> radii = {1, 100, 400, 1500, 5000, 40000000, UINT32_MAX};
  // Radii that POIs lie exactly on: points level with them.
  for (const auto& leaf : by_leaf_) {
    for (const testkit::ScanPlace& s : leaf.second) {
      units::Point2D delta{0, 0};
      const bool scaled = true;
      units::GetDeltaVector(&delta, points[2].at, units::Point2D{s.x, s.y}, &scaled);
      if (delta.y == 0 && delta.x != 0) radii.push_back(static_cast<uint32_t>(std::abs(delta.x)));
    }
  }
  ASSERT_GT(radii.size(), 7u);
  const uint16_t masks[] = {0xFFFF, 1u << 2, 1u << 5};
  const uint32_t capacities[] = {1, 3, 25, 1000};
  int compared = 0;
  for (const Point& point : points) {
    for (uint32_t radius : radii) {
      for (uint16_t mask : masks) {
        for (uint32_t capacity : capacities) {
          for (int shared = 0; shared < 2; ++shared) {
            SCOPED_TRACE(::testing::Message() << point.name << " radius " << radius << " mask " << mask
                                              << " capacity " << capacity << " shared " << shared);
            // A shared count: a place from another file, at a middling distance.
            testkit::ScanSlots before;
            if (shared == 1) {
              before.ids.push_back(MakePoiId(9, 1, 0));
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
