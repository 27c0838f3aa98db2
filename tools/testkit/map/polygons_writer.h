// PolygonsWriter: the area polygons of a road layer for tests, written from
// the stored layouts: "polygons/header" (the four counts, the point, delta
// and count group descriptors, the ring-count codebook of the symbols
// 0 .. 15), "polygons/idx" (the quadtree index with a 64-bit class mask per
// node, low word first) and "polygons/data" (per leaf the table of class
// bit positions, the end position and the polygons of each class).
//
// A leaf's mask is its classes' bits plus the cover bits given; an inner
// node's mask is the OR of its children's unless set with Inner (give cover
// bits of inner nodes that way). Polygons are given in absolute map units.
//
// Test-kit class: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_MAP_POLYGONS_WRITER_H_
#define TOOLS_TESTKIT_MAP_POLYGONS_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/road_map_builder.h"

namespace testkit {

using PolygonPoint = std::pair<int32_t, int32_t>;
// Rings: the exterior ring first, then the holes.
using PolygonModel = std::vector<std::vector<PolygonPoint>>;

struct PolygonLeafModel {
  int32_t column = 0;
  int32_t row = 0;
  std::string path;
  uint32_t id = 0;
  uint64_t cover_bits = 0;                           // bits 20 + c
  std::map<uint32_t, std::vector<PolygonModel>> classes;  // by class
  bool zero_first_position = false;                  // a hostile table
};

class PolygonsWriter {
 public:
  PolygonsWriter(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
                 int32_t rows);

  PolygonsWriter& Leaf(const PolygonLeafModel& leaf);
  PolygonsWriter& Inner(int32_t column, int32_t row, const std::string& path, uint64_t mask);

  // Writes the three entries under `prefix` ("complex/" or "simplex/");
  // false when a writer failed.
  bool Apply(formats::RoadMapBuilder* builder, const std::string& prefix) const;
  std::vector<uint8_t> HeaderBytes() const;

  // Header counts; 0 means computed from the leaves.
  uint32_t max_rings = 0;
  uint32_t max_ring_points = 0;
  uint32_t max_polygon_points = 0;
  formats::MultiBitLayout point_groups{8, 8, 16};
  formats::MultiBitLayout delta_groups{6, 10, 16};
  formats::MultiBitLayout count_groups{4, 8, 20};

 private:
  struct Inner_ {
    int32_t column;
    int32_t row;
    std::string path;
    uint64_t mask;
  };
  int32_t cell_width_;
  int32_t cell_height_;
  int32_t origin_x_;
  int32_t origin_y_;
  int32_t columns_;
  int32_t rows_;
  std::vector<PolygonLeafModel> leaves_;
  std::vector<Inner_> inners_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_POLYGONS_WRITER_H_
