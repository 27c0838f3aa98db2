// SmokeLayer: the veil of one colour over the whole view, hidden at first;
// "SetSmokeColor" "#RRGGBB" or "#RRGGBBAA" (digits 0-9 and A-F) sets its
// colour, which the proxy keeps while the layer is hidden.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_SMOKE_LAYER_H_
#define LIBQELD_API_SMOKE_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/proxy/smoke_layer_proxy.h"

namespace libqeld {
namespace api {

class SmokeLayer : public BaseLayer<proxy::SmokeLayerProxy, SmokeLayer> {
 public:
  SmokeLayer() : BaseLayer(0, 0) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;
  ErrorType SetSmokeColor(InputMessage* request);
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_SMOKE_LAYER_H_
