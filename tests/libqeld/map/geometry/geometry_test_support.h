// Shared pieces of the road geometry tests: a fixture with its own memory
// manager and a captured log that builds an in-memory road layer from the
// test kit's writers.
#ifndef TESTS_LIBQELD_MAP_GEOMETRY_GEOMETRY_TEST_SUPPORT_H_
#define TESTS_LIBQELD_MAP_GEOMETRY_GEOMETRY_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/map/geometry/edges/edge.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/map/memory_road_layer.h"
#include "tools/formats/road_geometry_writer.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace testing {

class GeometryTest : public memory::testing::MemoryManagerFixture {
 protected:
  // A layer of `leaves` with `header`; the fixture keeps it.
  testkit::MemoryRoadLayer* Layer(const formats::GeometryHeaderWriter& header,
                                  const std::vector<formats::LeafModel>& leaves, int32_t origin_x = 0,
                                  int32_t origin_y = 0, uint16_t map_id = 7) {
    formats::RoadLayerWriter writer(header);
    for (const formats::LeafModel& leaf : leaves) writer.AddLeaf(leaf);
    layers_.emplace_back(new testkit::MemoryRoadLayer());
    EXPECT_EQ(kErrNone, layers_.back()->Construct(writer, origin_x, origin_y, map_id));
    return layers_.back().get();
  }

  void TearDown() override {
    layers_.clear();
    MemoryManagerFixture::TearDown();
  }

  platform::android::LogCapture log_;

 private:
  std::vector<std::unique_ptr<testkit::MemoryRoadLayer>> layers_;
};

// The points of an edge as "(x,y) (x,y)".
inline std::string PointsOf(const edges::Edge& edge) {
  std::string out;
  for (uint32_t i = 0; i < edge.GetPointCount(); ++i) {
    if (i != 0) out += ' ';
    out += "(" + std::to_string(edge.GetPoint(i).x) + "," + std::to_string(edge.GetPoint(i).y) + ")";
  }
  return out;
}

}  // namespace testing
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_GEOMETRY_GEOMETRY_TEST_SUPPORT_H_
