// Fuzz target: the geo layer's pass (leaf set, edge decoding with its point
// budget, tessellation of casings, fills, ferries, flagged edges and
// arrows) over a road map built by the test kit whose complex-layer "data"
// entry is the input. There is no GL: every node fails to be placed and is
// dropped, which the pass must survive. The view is set at altitudes that
// ask for arrows (4), for fills (80) and for casings alone (300).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/geo_layer_fuzz.h"
#include "fuzz/road_map_common.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/proxy/geo_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "platform/android/log_capture.h"

namespace {

struct View {
  libqeld::proxy::MapProxyST map;
  libqeld::proxy::GeoLayerProxy geo;
  bool ok = false;

  View() {
    libqeld::graphics::scene::GeometryManager* geometry = libqeld::graphics::scene::GeometryManager::GetInstance();
    ok = geometry != nullptr && geometry->Construct() == libqeld::kErrNone &&
         map.Construct(nullptr) == libqeld::kErrNone && map.SetViewport(0, 0, 480, 800, true) == libqeld::kErrNone &&
         map.InitGraphics() == libqeld::kErrNone && geo.Construct(nullptr, &map) == libqeld::kErrNone && geo.InitGraphics() == libqeld::kErrNone;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("geo_layer_fuzz");
  if (!started || size > 0x100000) return 0;
  platform::android::LogCapture quiet(false);
  static View* view = new View();
  if (!view->ok) return 0;
  // The product's other entries are written once.
  static formats::ProductBuilder* base = new formats::ProductBuilder(fuzz::GeoLayerMap().Product());
  base->SetEntry("complex/data", std::vector<uint8_t>(data, data + size));
  const std::vector<uint8_t> product = base->Build();
  if (!input.Write(product.data(), product.size())) return 0;
  libqeld::map::MapFile* map = new libqeld::map::MapFile(6);
  if (map == nullptr) return 0;
  // Filed in the view's registry and told to the layer, then the view's
  // scratch geometry grows to it, as the map view does.
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone &&
      view->map.GetMapManager()->Load(map) == libqeld::kErrNone && view->geo.Load(map) == libqeld::kErrNone &&
      view->map.Load(map) == libqeld::kErrNone) {
    for (double altitude : {4.0, 80.0, 300.0}) {
      const double target[3] = {fuzz::kGeoCentre, fuzz::kGeoCentre, altitude};
      view->map.SetupPositionAnimation(0, target, 0);
      view->map.Update();
      view->geo.Update();
    }
    view->geo.Unload(map);
  }
  if (view->map.GetMapManager()->Unload(map) == libqeld::kErrNone) view->map.Unload(map);
  map->Release();
  return 0;
}
