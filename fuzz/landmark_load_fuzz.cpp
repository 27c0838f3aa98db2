// Fuzz target: the landmarks layer's pass (leaf set, landmark boxes, model
// data with vertices, indices and PVR texture) over a landmark product
// written by the test kit in which one entry is replaced: the first input
// byte picks "header", "idx", "data" or "landmarks", the rest is its bytes.
// There is no GL: decoded landmarks fail to be placed and are dropped,
// which the pass must survive.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/landmark_load_fuzz.h"
#include "fuzz/layer_load.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/proxy/landmarks_layer_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunLayerLoad<libqeld::proxy::LandmarksLayerProxy, libqeld::map::landmarks::File>(
      "landmark_load_fuzz", data, size, fuzz::LandmarkLoadProduct(),
      {std::begin(fuzz::kLandmarkEntries), std::end(fuzz::kLandmarkEntries)}, 4, 150, 150, {10.0, 20.0});
}
