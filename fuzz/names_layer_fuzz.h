// The road map of names_layer_fuzz: the test kit's street grid (4 x 4
// nodes 300 units apart, four named streets of class 0 and unnamed roads of
// class 2), the entries the street-names layer reads that the input may
// replace, and the engine services it needs: the system's DejaVu font in
// both font slots and a textures product with the road-name triangle.
#ifndef FUZZ_NAMES_LAYER_FUZZ_H_
#define FUZZ_NAMES_LAYER_FUZZ_H_

#include <cstdint>
#include <vector>

#include "tools/testkit/map/map_set_builder.h"
#include "tools/formats/pvr_writer.h"

namespace fuzz {

// The edges and their strands, the street names and their words, and the
// code books they are read with.
constexpr const char* kNamesLayerEntries[] = {
    "complex/data",
    "search/strandsedge",
    "search/strandsdata",
    "search/streetnames",
    "search/streetnamesarray",
    "search/worddicionary",
    "search/worddicionaryarray",
    "search/codebook/streetnames.tccb",
    "search/codebook/names.fgcb",
    "search/codebook/worddicionary.chcb",
    "search/codebook/worddicionary.fgcb",
    "search/codebook/strands.sicb",
    "search/codebook/strands.sniccb",
    "search/codebook/strands.saicb",
};

constexpr const char* kNamesLayerFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline testkit::MapSetBuilder NamesLayerSet() { return testkit::MapSetBuilder(4, 4, 300); }

// The centre of the grid, where the camera looks.
inline void NamesLayerCentre(double* x, double* y) {
  const testkit::MapSetBuilder set = NamesLayerSet();
  const formats::PointModel low = set.NodeAt(testkit::MapSetBuilder::kP, 0, 0);
  const formats::PointModel high = set.NodeAt(testkit::MapSetBuilder::kP, 3, 3);
  *x = (low.x + high.x) / 2.0;
  *y = (low.y + high.y) / 2.0;
}

inline formats::ProductBuilder NamesLayerTextures() {
  return formats::TexturesProduct("textures",
                                  "1,Map.SetTextureResources {road_name_triangle_day:[\"triangle.pvr\",[0,0,8,6,0,0]],"
                                  "road_name_triangle_night:[\"triangle.pvr\",[0,0,8,6,0,0]]}",
                                  {{"triangle.pvr", formats::SolidRgbaImage(8, 8, 200)}});
}

}  // namespace fuzz

#endif  // FUZZ_NAMES_LAYER_FUZZ_H_
