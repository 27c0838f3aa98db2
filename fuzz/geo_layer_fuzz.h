// The road map of geo_layer_fuzz: roads of every display class, one-way
// roads, a ferry and a flagged edge in one complex-layer leaf, whose "data"
// entry the input replaces.
#ifndef FUZZ_GEO_LAYER_FUZZ_H_
#define FUZZ_GEO_LAYER_FUZZ_H_

#include <cstdint>
#include <vector>

#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"

namespace fuzz {

constexpr int32_t kGeoCentre = 1 << 15;

inline formats::RoadMapBuilder GeoLayerMap() {
  formats::LeafModel leaf(0);
  leaf.Box(0, 0, 16, 16);
  const uint8_t directions[3] = {'B', 'F', 'T'};
  const uint8_t extras[3] = {0, 0x10, 0x80};
  uint32_t node = 0;
  for (uint8_t level = 0; level < 9; ++level) {
    const int32_t y = kGeoCentre - 400 + 100 * level;
    leaf.Node(formats::NodeModel::At(kGeoCentre - 300, y).Level(level));
    leaf.Node(formats::NodeModel::At(kGeoCentre + 300, y).Level(level));
    formats::EdgeModel edge = formats::EdgeModel::InLeaf(node, node + 1)
                                  .Level(level)
                                  .Direction(directions[level % 3])
                                  .Shape({{kGeoCentre, y + 40}});
    edge.extra.flags = extras[level % 3];
    leaf.Edge(edge);
    node += 2;
  }
  formats::RoadMapBuilder builder("geo layer fuzz");
  builder.Grid(formats::RoadMapBuilder::kComplex, 1 << 16, 1 << 16, 0, 0, 1, 1);
  builder.Leaf(formats::RoadMapBuilder::kComplex, 0, 0, "", leaf);
  return builder;
}

}  // namespace fuzz

#endif  // FUZZ_GEO_LAYER_FUZZ_H_
