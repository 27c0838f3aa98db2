// RealNavigationLayer: a default layer of every map view on the plain layer
// proxy; it draws nothing and has no items, and the map view's stack anchors
// the route layer group on it. Its attribute "orientation" (an identifier,
// "North") is kept for the client: nothing in the engine reads it.
//
// Threads: as BaseLayer.
#ifndef LIBQELD_API_REAL_NAVIGATION_LAYER_H_
#define LIBQELD_API_REAL_NAVIGATION_LAYER_H_

#include "libqeld/api/base_layer.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace api {

class RealNavigationLayer : public BaseLayer<proxy::BaseLayerProxy, RealNavigationLayer> {
 public:
  RealNavigationLayer() : BaseLayer(0, 0) {}
  ErrorType Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                      proxy::MapProxyST* map_proxy) override;
  using BaseLayer::Construct;

 private:
  IdentifierAttribute orientation_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_REAL_NAVIGATION_LAYER_H_
