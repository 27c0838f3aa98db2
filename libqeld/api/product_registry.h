// ProductRegistry: the service object "ProductRegistry" through which the
// client adds map product files by name and path ("AddProducts") and removes
// them by name ("RemoveProducts", answered once every removed file is
// destroyed). Its proxy is the engine's registry of open products.
//
// Owner: the root (children list). Threads: the network thread; the delayed
// removal reply may be sent from whichever thread destroys the last file.
#ifndef LIBQELD_API_PRODUCT_REGISTRY_H_
#define LIBQELD_API_PRODUCT_REGISTRY_H_

#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/proxy/product_registry_proxy.h"

namespace libqeld {
namespace api {

class ProductRegistry : public ProxyManagedObject<proxy::ProductRegistryProxy, ProductRegistry> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;

  ErrorType AddProducts(InputMessage* request);
  ErrorType RemoveProducts(InputMessage* request);
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_PRODUCT_REGISTRY_H_
