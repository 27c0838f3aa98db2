// GeoLayer: the road network, casings, fills, ferries, flagged edges, arrows
// and map lines of the road maps the map view holds. Its items are streets
// ("R"), house numbers ("H"), crossings ("X") and edges ("E"): Pick gives
// the edges under a point, Highlight highlights a street (a house number's
// or a crossing's second street: already highlighted is no error for them;
// a house number of an address point highlights nothing) or an edge,
// GetItemBBox boxes streets and edges.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_GEO_LAYER_H_
#define LIBQELD_API_GEO_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/proxy/geo_layer_proxy.h"

namespace libqeld {
namespace api {

class GeoLayer : public BaseLayer<proxy::GeoLayerProxy, GeoLayer> {
 public:
  GeoLayer() : BaseLayer(0, 1) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  bool AcceptsItemType(uint32_t type) override;
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_GEO_LAYER_H_
