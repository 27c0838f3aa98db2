// Fuzz target: the landmarks layer's pass (leaf set, landmark boxes, model
// data with vertices, indices and PVR texture) over a landmark product
// written by the test kit in which one entry is replaced: the first input
// byte picks "header", "idx", "data" or "landmarks", the rest is its bytes.
// There is no GL: decoded landmarks fail to be placed and are dropped,
// which the pass must survive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/landmark_load_fuzz.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/proxy/landmarks_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "platform/android/log_capture.h"

namespace {

struct View {
  libqeld::proxy::MapProxyST map;
  libqeld::proxy::LandmarksLayerProxy landmarks;
  bool ok = false;

  View() {
    ok = map.Construct(nullptr) == libqeld::kErrNone && map.SetViewport(0, 0, 480, 800, true) == libqeld::kErrNone &&
         landmarks.Construct(nullptr, &map) == libqeld::kErrNone && landmarks.InitGraphics() == libqeld::kErrNone;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("landmark_load_fuzz");
  if (!started || size < 1 || size > 0x100000) return 0;
  platform::android::LogCapture quiet(false);
  static View* view = new View();
  if (!view->ok) return 0;
  testkit::ProductBuilder product = fuzz::LandmarkLoadProduct();
  product.SetEntry(fuzz::kLandmarkEntries[data[0] % 4], std::vector<uint8_t>(data + 1, data + size));
  const std::vector<uint8_t> bytes = product.Build();
  if (!input.Write(bytes.data(), bytes.size())) return 0;
  auto* file = new libqeld::map::landmarks::File(4);
  if (file == nullptr) return 0;
  if (file->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone &&
      view->map.GetMapManager()->Load(file) == libqeld::kErrNone) {
    view->landmarks.Load(file);
    for (double altitude : {10.0, 20.0}) {
      const double target[3] = {150, 150, altitude};
      view->map.SetupPositionAnimation(0, target, 0);
      view->map.Update();
      view->landmarks.Update();
    }
    view->landmarks.Unload(file);
    view->map.GetMapManager()->Unload(file);
  }
  file->Release();
  return 0;
}
