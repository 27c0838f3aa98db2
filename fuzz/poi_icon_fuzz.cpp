// Fuzz target: the POI layer's icon loader (GetTextureForPoi: the icon's
// place in the POI resources, its bytes, the PNG or JPEG decoder, the
// power-of-two texture) over a POI resources product written by the test
// kit whose one map icon is the input. No GL: the texture is only built.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/road_map_common.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/pois_layer_proxy.h"
#include "libqeld/resources/poi_file.h"
#include "platform/android/log_capture.h"
#include "tools/formats/poi_resources_builder.h"

namespace {

struct View {
  libqeld::proxy::MapProxyST map;
  libqeld::proxy::PoisLayerProxy pois;
  bool ok = false;

  View() { ok = map.Construct(nullptr) == libqeld::kErrNone && pois.Construct(nullptr, &map) == libqeld::kErrNone; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("poi_icon_fuzz");
  if (!started || size > 0x100000) return 0;
  platform::android::LogCapture quiet(false);
  static View* view = new View();
  if (!view->ok) return 0;
  formats::PoiResourcesBuilder resources;
  resources.Category(0, 1, 0, "icon.png", "icon_map.png");
  resources.Icon("map", 20, "icon_map.png", std::vector<uint8_t>(data, data + size));
  const std::vector<uint8_t> product = resources.Product("icons").Build();
  if (!input.Write(product.data(), product.size())) return 0;
  auto* file = new libqeld::resources::PoiFile(9);
  if (file == nullptr) return 0;
  if (file->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone &&
      view->map.GetMapManager()->Load(file) == libqeld::kErrNone) {
    libqeld::proxy::PoisLayerProxy::IconImage image;
    if (view->pois.GetTextureForPoi(1, 20, &image) == libqeld::kErrNone) image.texture->Release();
    view->map.GetMapManager()->Unload(file);
  }
  file->Release();
  return 0;
}
