// The products of content_entry_fuzz and its seed writer: a buildings and a
// landmarks product made by the test kit's builders, and the input form that
// replaces one entry of one of them.
//
// Input: byte 0 chooses the product (even: buildings, odd: landmarks),
// byte 1 the entry (its index modulo the entry count, in the order the
// builder added them); the remaining bytes are the entry's new content.
#ifndef FUZZ_CONTENT_ENTRY_H_
#define FUZZ_CONTENT_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/testkit/content_products.h"
#include "tools/testkit/product_builder.h"
#include "tools/testkit/pvr_writer.h"

namespace fuzz {

// Two leaves of houses: a square one and an L-shaped one.
inline testkit::ProductBuilder ContentBuildings() {
  testkit::BuildingsProductBuilder builder(1024, 1024, 0, 0, 2, 1);
  testkit::BuildingsHeaderValues header;
  header.max_outline_points = 6;
  header.max_triangles = 12;
  builder.Header(header);
  testkit::BuildingRecord house;
  house.height = 40;
  house.outline_deltas = {{412, 412}, {200, 0}, {0, 200}, {-200, 0}};
  house.indices = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 2, 5, 2, 1};
  testkit::BuildingRecord tower = house;
  tower.height = 120;
  tower.outline_deltas = {{100, 100}, {50, 0}, {0, 50}, {-50, 0}};
  builder.Leaf(0, 0, "", 1, {house, tower});
  builder.Leaf(1, 0, "", 2, {house});
  return builder.Product("houses");
}

// One leaf of two textured triangles.
inline testkit::ProductBuilder ContentLandmarks() {
  testkit::LandmarksProductBuilder builder(4096, 4096, 0, 0, 1, 1);
  testkit::LandmarksHeaderValues header;
  header.max_texture_bytes = 256;
  header.max_vertices = 8;
  header.max_indices = 8;
  builder.Header(header);
  std::vector<testkit::LandmarkRecord> sights;
  for (int32_t at : {100, 300}) {
    testkit::LandmarkRecord record;
    record.box_dx = at;
    record.box_dy = at;
    record.width = 20;
    record.height = 20;
    record.anchor_dx = 10;
    record.anchor_dy = 10;
    record.model.vertices = {{{-5 * 65536, -5 * 65536, 0}, {0, 0, 65536}, {0, 0}},
                             {{5 * 65536, -5 * 65536, 0}, {0, 0, 65536}, {65536, 0}},
                             {{0, 5 * 65536, 0}, {0, 0, 65536}, {0, 65536}}};
    record.model.index_deltas = {0, 1, 1};
    record.model.texture = testkit::WritePvr(testkit::SolidRgbaImage(4, 4, 220));
    sights.push_back(record);
  }
  builder.Leaf(0, 0, "", 1, sights);
  return builder.Product("sights");
}

// The product of an input, with the chosen entry replaced; false for an
// input shorter than its two choice bytes.
inline bool ContentEntryProduct(const uint8_t* data, size_t size, testkit::ProductBuilder* out) {
  if (size < 2) return false;
  *out = (data[0] % 2 == 0) ? ContentBuildings() : ContentLandmarks();
  const std::vector<std::string> names = out->EntryNames();
  if (names.empty()) return false;
  out->SetEntry(names[data[1] % names.size()], std::vector<uint8_t>(data + 2, data + size));
  return true;
}

}  // namespace fuzz

#endif  // FUZZ_CONTENT_ENTRY_H_
