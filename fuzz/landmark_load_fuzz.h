// The landmark product of landmark_load_fuzz and its seed writer: two
// landmarks of one triangle each with a small RGBA texture, in one leaf.
#ifndef FUZZ_LANDMARK_LOAD_FUZZ_H_
#define FUZZ_LANDMARK_LOAD_FUZZ_H_

#include <cstdint>
#include <vector>

#include "tools/formats/content_products.h"
#include "tools/formats/pvr_writer.h"

namespace fuzz {

// The entries the first input byte picks from.
constexpr const char* kLandmarkEntries[] = {"header", "idx", "data", "landmarks"};

inline formats::ProductBuilder LandmarkLoadProduct() {
  formats::LandmarksProductBuilder builder(4096, 4096, 0, 0, 1, 1);
  formats::LandmarksHeaderValues header;
  header.max_texture_bytes = 256;
  header.max_vertices = 8;
  header.max_indices = 8;
  builder.Header(header);
  std::vector<formats::LandmarkRecord> sights;
  for (int32_t at : {100, 300}) {
    formats::LandmarkRecord record;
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
    record.model.texture = formats::WritePvr(formats::SolidRgbaImage(4, 4, 220));
    sights.push_back(record);
  }
  builder.Leaf(0, 0, "", 1, sights);
  return builder.Product("sights");
}

}  // namespace fuzz

#endif  // FUZZ_LANDMARK_LOAD_FUZZ_H_
