// Fuzz target: the per-leaf streams of a road map. The input is cut into
// four parts that become the "data" entries of the weights, maneuvers and
// navigation content and the fastest shortcut leaf of a road map built by
// the test kit with codebooks of several symbols; the per-leaf "loi" entries
// point every leaf 0-3 at the start of its part. The map is written to an
// in-memory file and opened; every per-leaf reader then reads leaves 0-3.
// Seeds: leaves written by the test kit's record writers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/road_leaf_parts.h"
#include "fuzz/road_map_common.h"
#include "platform/android/log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("road_leaf_fuzz");
  if (!started || size > 0x100000) return 0;
  const std::vector<uint8_t> product = fuzz::RoadLeafProduct(data, size);
  if (!input.Write(product.data(), product.size())) return 0;
  platform::android::LogCapture quiet(false);
  libqeld::map::MapFile* map = new libqeld::map::MapFile(6);
  if (map == nullptr) return 0;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone) {
    for (uint32_t leaf = 0; leaf < 4; ++leaf) fuzz::ReadLeafContent(map, leaf);
  }
  map->Release();
  return 0;
}
