// ProductRegistryInterface: what a product file needs of the registry that
// owns it. The registry gives every registered product a 16-bit product id,
// builds it with File::Create and stores itself in the file (SetRegistry);
// when the last reference to the file goes, the file's destructor calls
// ReleaseProduct so that the registry drops its bookkeeping of the file,
// frees the product id and counts down the removal the file belonged to.
// After that call the registry no longer refers to the file.
//
// Implemented by the engine proxies' product registry, which serialises
// ReleaseProduct with its own lock; it may be called from whichever thread
// gives the file's last reference back.
#ifndef LIBQELD_PRODUCTS_PRODUCT_REGISTRY_INTERFACE_H_
#define LIBQELD_PRODUCTS_PRODUCT_REGISTRY_INTERFACE_H_

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace products {

class File;

class ProductRegistryInterface {
 public:
  virtual ~ProductRegistryInterface() = default;

  // `file` is being destroyed.
  virtual ErrorType ReleaseProduct(File* file) = 0;

 protected:
  ProductRegistryInterface() = default;
  ProductRegistryInterface(const ProductRegistryInterface&) = default;
  ProductRegistryInterface& operator=(const ProductRegistryInterface&) = default;
};

}  // namespace products
}  // namespace libqeld

#endif  // LIBQELD_PRODUCTS_PRODUCT_REGISTRY_INTERFACE_H_
