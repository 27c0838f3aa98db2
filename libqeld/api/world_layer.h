// WorldLayer: the world overview. Pick gives the country under a point (as
// a "C" identifier); it highlights and boxes nothing: the store layer does.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_WORLD_LAYER_H_
#define LIBQELD_API_WORLD_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/proxy/world_layer_proxy.h"

namespace libqeld {
namespace api {

class WorldLayer : public BaseLayer<proxy::WorldLayerProxy, WorldLayer> {
 public:
  WorldLayer() : BaseLayer(0, 0) {}
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_WORLD_LAYER_H_
