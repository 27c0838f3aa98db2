// Shared by the overview map fuzz target and its seed writer: the fixed
// store map and world map products the test kit builds (several leaves,
// every polygon kind, levels 0 to 3, lines, named points, names in several
// languages), and the input layout: byte 0 picks the product (even: store
// map, odd: world map), byte 1 the entry (modulo the product's entry
// count), the rest replaces that entry's bytes.
#ifndef FUZZ_OVERVIEW_MAPS_H_
#define FUZZ_OVERVIEW_MAPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/formats/world_map_builder.h"

namespace fuzz {

inline formats::ProductBuilder OverviewStoreMap() {
  formats::StoreMapBuilder store("store", 1000, 1000, -2000, -2000, 4, 4);
  const std::vector<formats::StarCountry> countries =
      formats::GenerateStarCountries(3, 1000, -2000, -2000, 4, 4, 6);
  for (const formats::StarCountry& c : countries) {
    store.AddPolygon(c.column, c.row, c.id, c.kind, formats::TriangulateStar(c.centre, c.outline, c.kind));
    store.AddLine(c.column, c.row, c.outline);
  }
  return store.Product();
}

inline formats::ProductBuilder OverviewWorldMap() {
  formats::WorldMapBuilder world("world");
  for (int32_t layer = 0; layer < 2; ++layer) {
    world.LayerAt(layer).Grid(1000, 1000, -2000, -2000, 4, 4);
    if (layer == 1) {
      for (uint32_t d = 0; d < formats::WorldMapBuilder::kDescriptorCount; ++d) {
        world.LayerAt(layer).SetDescriptor(d, {3, 5, 24});
      }
    }
    const std::vector<formats::StarCountry> countries =
        formats::GenerateStarCountries(5 + layer, 1000, -2000, -2000, 4, 4, 6);
    for (const formats::StarCountry& c : countries) {
      const formats::MapPoints points = formats::TriangulateStar(c.centre, c.outline, c.kind);
      world.LayerAt(layer)
          .AddPolygon(c.column, c.row, 0, 0, c.kind, points)
          .AddPolygon(c.column, c.row, 1, c.id, c.kind, points)
          .AddPolygon(c.column, c.row, 2, 0, formats::kPolygonFan, points)
          .AddLine(c.column, c.row, 1, c.outline)
          .AddLine(c.column, c.row, 3, c.outline)
          .AddPoint(c.column, c.row, 0, 1, c.id % 4, c.centre)
          .AddPoint(c.column, c.row, 2, 3, c.id % 3, c.outline[0]);
    }
  }
  world.AddName(0, {{27, "Zero"}, {0xFFFF, "Z"}})
      .AddName(1, {{37, "Eins"}, {27, "One"}, {33, "Un"}})
      .AddName(3, {{33, "Trois"}, {33, "Tres"}});
  return world.Product();
}

// The product of `data`: the fixed one with the chosen entry replaced.
inline std::vector<uint8_t> OverviewProduct(const uint8_t* data, size_t size, bool* world) {
  *world = size > 0 && (data[0] & 1) != 0;
  static const formats::ProductBuilder kStore = OverviewStoreMap();
  static const formats::ProductBuilder kWorld = OverviewWorldMap();
  formats::ProductBuilder product = *world ? kWorld : kStore;
  if (size >= 2) {
    const std::vector<std::string> names = product.EntryNames();
    product.SetEntry(names[data[1] % names.size()], std::vector<uint8_t>(data + 2, data + size));
  }
  return product.Build();
}

}  // namespace fuzz

#endif  // FUZZ_OVERVIEW_MAPS_H_
