// Fuzz target: the buildings layer's pass (leaf set, buildings with their
// outlines and triangle indices, shaded meshes) over a buildings product
// written by the test kit in which one entry is replaced: the first input
// byte picks "header", "idx" or "data", the rest is its bytes. There is no
// GL: the meshes built fail to load and are dropped, which the pass must
// survive.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/building_load_fuzz.h"
#include "fuzz/layer_load.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/proxy/buildings_layer_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunLayerLoad<libqeld::proxy::BuildingsLayerProxy, libqeld::map::buildings::File>(
      "building_load_fuzz", data, size, fuzz::BuildingLoadProduct(),
      {std::begin(fuzz::kBuildingEntries), std::end(fuzz::kBuildingEntries)}, 3, 512, 512, {5.0, 8.0});
}
