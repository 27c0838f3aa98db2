#include "libqeld/proxy/world_layer_proxy.h"

#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

ErrorType WorldLayerProxy::Load(products::File* file) {
  if (file->GetProductType() != products::kProductTypeWorldMap) return kErrNone;
  MapProxyST* view = GetMap();
  products::File* world = view != nullptr && view->GetMapManager() != nullptr ? view->GetMapManager()->GetWorldMap()
                                                                               : nullptr;
  if (world == nullptr) {
    // The layer keeps working without a world map.
    QELD_ERROR_LINE(kErrGeneral);
    return kErrNone;
  }
  world_map_ = static_cast<map::WorldMapFile*>(world);
  return kErrNone;
}

ErrorType WorldLayerProxy::Unload(products::File* file) {
  if (file == world_map_) world_map_ = nullptr;
  return kErrNone;
}

uint32_t WorldLayerProxy::Pick(int32_t x, int32_t y) {
  MapProxyST* view = GetMap();
  if (world_map_ == nullptr || view == nullptr) return kNoCountry;
  const graphics::scene::CameraSceneNode* camera = view->GetCamera();
  double ground[3] = {0, 0, 0};
  if (camera->ScreenToWorld(x, y, ground) != kErrNone) return kNoCountry;
  const double kLimit = 2147483647.0;
  if (!(std::fabs(ground[0]) < kLimit) || !(std::fabs(ground[1]) < kLimit)) return kNoCountry;
  int32_t code = -1;
  if (world_map_->PickCountry(LayerIndexAt(camera->GetContext().z), static_cast<int32_t>(ground[0]),
                              static_cast<int32_t>(ground[1]), camera->GetWorldScreenRay(x, y), &code) != kErrNone) {
    return kNoCountry;
  }
  return static_cast<uint32_t>(code);
}

}  // namespace proxy
}  // namespace libqeld
