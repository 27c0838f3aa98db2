// HighlightFlagsLayer: the map view's layer of flags on highlighted
// settlements ("L"), areas ("A"), house numbers ("H"; those on a road
// element), postal codes ("Z") and crossings ("X", at the crossing's own
// node). It has no operation of its own on the wire:
// the map view's "Highlight" flags an item (kErrAlreadyExists the second
// time) and GetItemBBox boxes it (the flag when flagged, else one map unit
// around the item). Pick adds nothing.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_HIGHLIGHT_FLAGS_LAYER_H_
#define LIBQELD_API_HIGHLIGHT_FLAGS_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/proxy/highlight_flags_layer_proxy.h"

namespace libqeld {
namespace api {

class HighlightFlagsLayer : public BaseLayer<proxy::HighlightFlagsLayerProxy, HighlightFlagsLayer> {
 public:
  HighlightFlagsLayer() : BaseLayer(0, 0) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  bool AcceptsItemType(uint32_t type) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_HIGHLIGHT_FLAGS_LAYER_H_
