// Fixture of the world and store map tests: the product fixture plus
// opening builder products as their map files, a picking ray and the
// reading of every polygon of a leaf.
#ifndef TESTS_LIBQELD_MAP_WORLD_OVERVIEW_FIXTURE_H_
#define TESTS_LIBQELD_MAP_WORLD_OVERVIEW_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/store_map_file.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world_map_file.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/world_map_builder.h"

namespace libqeld {
namespace map {
namespace testing {

// A decoded record: its fields and points.
struct DecodedPolygon {
  int32_t id;
  int32_t kind;
  int32_t level;
  formats::MapPoints points;
  bool operator==(const DecodedPolygon& other) const {
    return id == other.id && kind == other.kind && level == other.level && points == other.points;
  }
};

inline formats::MapPoints PointsOf(const ::libqeld::geometry::Path<int32_t>& path) {
  formats::MapPoints points;
  for (uint32_t i = 0; i < path.GetPointCount(); ++i) points.push_back({path.GetPoint(i).x, path.GetPoint(i).y});
  return points;
}

inline std::ostream& operator<<(std::ostream& out, const DecodedPolygon& p) {
  out << "{id " << p.id << " kind " << p.kind << " level " << p.level << " points";
  for (const formats::MapPoint& q : p.points) out << " (" << q.x << "," << q.y << ")";
  return out << "}";
}

class OverviewFixture : public products::testing::ProductFixture {
 protected:
  template <class File>
  File* Open(const formats::ProductBuilder& product) {
    products::File* file = CreateOk(Write(product));
    File* map = dynamic_cast<File*>(file);
    EXPECT_NE(nullptr, map);
    if (map == nullptr && file != nullptr) file->Release();
    return map;
  }

  // The ray straight down onto (x, y).
  static math::Ray DownAt(double x, double y) {
    return math::Ray(math::Vector3D<float>(static_cast<float>(x), static_cast<float>(y), 10.0f),
                     math::Vector3D<float>(0.0f, 0.0f, -1.0f));
  }

  // Every record of an iterator after Begin, until it stops; `end` gets the
  // code that stopped it.
  template <class Iterator>
  static std::vector<DecodedPolygon> Drain(Iterator* iterator, world::Polygon* polygon, ErrorType* end) {
    std::vector<DecodedPolygon> out;
    for (int guard = 0; guard < 100000; ++guard) {
      *end = iterator->Next(polygon);
      if (*end != kErrNone) break;
      out.push_back({polygon->id, polygon->kind, polygon->level, PointsOf(*polygon)});
    }
    return out;
  }
};

}  // namespace testing
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_WORLD_OVERVIEW_FIXTURE_H_
