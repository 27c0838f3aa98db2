// Fixture of the road map tests: the product fixture plus opening a
// RoadMapBuilder product as a MapFile, and small road leaves.
#ifndef TESTS_LIBQELD_MAP_ROAD_ROAD_MAP_FIXTURE_H_
#define TESTS_LIBQELD_MAP_ROAD_ROAD_MAP_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "libqeld/map/map_file.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"

namespace libqeld {
namespace map {
namespace testing {

class RoadMapFixture : public products::testing::ProductFixture {
 protected:
  // The builder's product created and opened; null after a failed
  // expectation.
  MapFile* OpenMap(const formats::RoadMapBuilder& builder, uint16_t product_id = 1) {
    const formats::ProductBuilder product = builder.Product();
    products::File* file = CreateOk(Write(product), product_id);
    MapFile* map = dynamic_cast<MapFile*>(file);
    EXPECT_NE(nullptr, map);
    if (map == nullptr && file != nullptr) file->Release();
    return map;
  }
  // File::Create's code for the builder's product, which must fail.
  ErrorType OpenFails(const formats::RoadMapBuilder& builder) {
    return CreateFails(Write(builder.Product()), Out::kNull);
  }


 public:
  // A leaf of two nodes joined by one edge of `level`, in a box of 2^10 at
  // (x, y) from the origin.
  static formats::LeafModel TwoNodeLeaf(uint32_t id, uint32_t x, uint32_t y, uint8_t level = 0) {
    formats::LeafModel leaf(id);
    leaf.Box(x, y, 10, 10)
        .Node(static_cast<int32_t>(x) + 10, static_cast<int32_t>(y) + 10)
        .Node(formats::NodeModel::At(static_cast<int32_t>(x) + 300, static_cast<int32_t>(y) + 20).Level(level))
        .Edge(formats::EdgeModel::InLeaf(0, 1).Level(level));
    return leaf;
  }
};

}  // namespace testing
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_ROAD_ROAD_MAP_FIXTURE_H_
