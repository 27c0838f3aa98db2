// What the layer load fuzz targets share: a map view proxy with one content
// layer proxy on it (no GL), and one input run: the target's product with
// the entry the first input byte picks replaced by the rest of the input,
// opened, filed in the view's registry, told to the layer, passed over at
// a few altitudes and taken out again.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     return fuzz::RunLayerLoad<Layer, File>("my_fuzz", data, size, product, entries, id, x, y, altitudes);
//   }
#ifndef FUZZ_LAYER_LOAD_H_
#define FUZZ_LAYER_LOAD_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fuzz/road_map_common.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "platform/android/log_capture.h"
#include "tools/formats/product_builder.h"

namespace fuzz {

template <class Layer>
struct LayerLoadView {
  libqeld::proxy::MapProxyST map;
  Layer layer;
  bool ok = false;

  LayerLoadView() {
    ok = map.Construct(nullptr) == libqeld::kErrNone && map.SetViewport(0, 0, 480, 800, true) == libqeld::kErrNone &&
         map.InitGraphics() == libqeld::kErrNone && layer.Construct(nullptr, &map) == libqeld::kErrNone && layer.InitGraphics() == libqeld::kErrNone;
  }
};

// `entries` are the entry names the first byte picks from (modulo their
// count); the camera looks at (x, y) from each of `altitudes`. `services`,
// when given, runs once after the engine memory is made and before the
// view: the engine services the layer draws on (fonts, textures).
template <class Layer, class File>
int RunLayerLoad(const char* name, const uint8_t* data, size_t size, formats::ProductBuilder product,
                 const std::vector<const char*>& entries, uint16_t id, double x, double y,
                 std::initializer_list<double> altitudes, bool (*services)() = nullptr) {
  static RoadMapInput input;
  static const bool started = input.Start(name) && (services == nullptr || services());
  if (!started || size < 1 || size > 0x100000 || entries.empty()) return 0;
  platform::android::LogCapture quiet(false);
  static LayerLoadView<Layer>* view = new LayerLoadView<Layer>();
  if (!view->ok) return 0;
  product.SetEntry(entries[data[0] % entries.size()], std::vector<uint8_t>(data + 1, data + size));
  const std::vector<uint8_t> bytes = product.Build();
  if (!input.Write(bytes.data(), bytes.size())) return 0;
  auto* file = new File(id);
  if (file == nullptr) return 0;
  if (file->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone &&
      view->map.GetMapManager()->Load(file) == libqeld::kErrNone) {
    view->layer.Load(file);
    view->map.Load(file);
    for (double altitude : altitudes) {
      const double target[3] = {x, y, altitude};
      view->map.SetupPositionAnimation(0, target, 0);
      view->map.Update();
      view->layer.Update();
    }
    view->layer.Unload(file);
    view->map.GetMapManager()->Unload(file);
    view->map.Unload(file);
  }
  file->Release();
  return 0;
}

}  // namespace fuzz

#endif  // FUZZ_LAYER_LOAD_H_
