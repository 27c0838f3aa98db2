// WorldLayerProxy: the engine side of the world overview, read from the
// "worldmap" product: its detailed layer (index 0) below 40000 altitude,
// its simplified layer (index 1) from there on. It picks the country under
// a screen point. The product's map comes with its Load and goes with its
// Unload, so nothing of a removed product is read afterwards.
//
// The world overview is not drawn by this proxy yet.
//
// Owned by the world layer. The map view's thread (the GL thread whenever
// graphics are live).
#ifndef LIBQELD_PROXY_WORLD_LAYER_PROXY_H_
#define LIBQELD_PROXY_WORLD_LAYER_PROXY_H_

#include <cstdint>

#include "libqeld/map/world_map_file.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace proxy {

class WorldLayerProxy : public BaseLayerProxy {
 public:
  static constexpr uint32_t kNoCountry = 0xFFFFFFFF;
  static constexpr double kSimplifiedAltitude = 40000.0;

  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // 0 below kSimplifiedAltitude, else 1.
  static int32_t LayerIndexAt(double altitude) { return altitude < kSimplifiedAltitude ? 0 : 1; }
  // The country under the screen point in the layer of the camera's
  // altitude, or kNoCountry.
  uint32_t Pick(int32_t x, int32_t y);
  bool HasWorldMap() const { return world_map_ != nullptr; }

 private:
  map::WorldMapFile* world_map_ = nullptr;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_WORLD_LAYER_PROXY_H_
