// PoisLayer: the map view's layer of point-of-interest icons (one per map
// view, among its default layers, under the name "PoisLayer"). Its proxy
// keeps the POI state: the shown main categories, the highlighted POIs and
// the two icon sizes. On the wire:
//
//   "SetCategoriesVisibility" {T<category>:yes|no,...}: the letter "T" may
//     be left out (every capital T of a key is dropped; an empty rest is
//     category 0, any other character kErrArgument). Nothing is applied
//     before the whole dictionary has been read; entries take effect in
//     order, so the last one for a category wins.
//   "SetIconSizes" {default:<pixels>,highlight:<pixels>}: either key may be
//     left out; another key kErrInvalidDictionaryKey, a missing number
//     kErrEmpty, both changing nothing. Nothing after the last entry is
//     examined.
//
// Its items are POIs ("P", the map id being the top 16 bits of the element
// id): Pick gives the icons under a point, Highlight highlights one,
// GetItemBBox boxes its icon. "max_scale" starts as the largest maximum of
// the view's POI class ranges (600 with the built-in settings).
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_POIS_LAYER_H_
#define LIBQELD_API_POIS_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/proxy/pois_layer_proxy.h"

namespace libqeld {
namespace api {

class PoisLayer : public BaseLayer<proxy::PoisLayerProxy, PoisLayer> {
 public:
  PoisLayer() : BaseLayer(AbstractLayer::kTypePois, 4) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  bool AcceptsItemType(uint32_t type) override;
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;

  ErrorType SetCategoriesVisibility(InputMessage* request);
  ErrorType SetIconSizes(InputMessage* request);
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_POIS_LAYER_H_
