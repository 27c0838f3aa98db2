// StoreLayer: the store map with the states of its countries; hidden in the
// map view's "default" mode. Its items are countries ("C"): Pick gives the
// country under a point, Highlight highlights one, GetItemBBox boxes it
// (nothing found: the box stays as given).
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_STORE_LAYER_H_
#define LIBQELD_API_STORE_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/proxy/store_layer_proxy.h"

namespace libqeld {
namespace api {

class StoreLayer : public BaseLayer<proxy::StoreLayerProxy, StoreLayer> {
 public:
  StoreLayer() : BaseLayer(0, 0) {}
  bool AcceptsItemType(uint32_t type) override { return type == ItemIdentifier::kCountry; }
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_STORE_LAYER_H_
