// ListenerRegistryInterface: where products listeners sign up (the product
// registry). A new listener first gets Load for every product registered
// already (the replay), then every later Load and Unload.
#ifndef LIBQELD_PRODUCTS_LISTENER_REGISTRY_INTERFACE_H_
#define LIBQELD_PRODUCTS_LISTENER_REGISTRY_INTERFACE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/products/listener_interface.h"

namespace libqeld {
namespace products {

class ListenerRegistryInterface {
 public:
  virtual ~ListenerRegistryInterface() = default;
  virtual ErrorType RegisterListener(ListenerInterface* listener) = 0;
  virtual ErrorType UnregisterListener(ListenerInterface* listener) = 0;
};

}  // namespace products
}  // namespace libqeld

#endif  // LIBQELD_PRODUCTS_LISTENER_REGISTRY_INTERFACE_H_
