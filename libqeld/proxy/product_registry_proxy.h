// ProductRegistryProxy: the engine's registry of open product files, behind
// the "ProductRegistry" object. It opens each added file with a product id
// (1..1021 in order, then released ids in the order of their release), keeps
// it under the client's product name, tells every products listener when a
// file is added or is about to go, and answers a "RemoveProducts" request
// only once every file it removed has really been destroyed (a layer or a
// route may hold a file past its removal).
//
// Locks, in this order: listeners, products, removal, then the transport's
// (for the delayed reply). ReleaseProduct runs on whichever thread drops a
// file's last reference and takes only the removal lock.
#ifndef LIBQELD_PROXY_PRODUCT_REGISTRY_PROXY_H_
#define LIBQELD_PROXY_PRODUCT_REGISTRY_PROXY_H_

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/products/product_registry_interface.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace products {
class File;
}  // namespace products

namespace proxy {

class ProductRegistryProxy : public AbstractProxy,
                             public products::ProductRegistryInterface,
                             public products::ListenerRegistryInterface {
 public:
  // Product ids fit the 10-bit field of road-graph node identifiers.
  static constexpr uint16_t kFirstProductId = 1;
  static constexpr uint16_t kLastProductId = 1021;

  ProductRegistryProxy() = default;
  // Detaches and releases every file (they no longer call back), then drops
  // the removals in progress.
  ~ProductRegistryProxy() override;

  // Opens `path` (a regular file, read-only) as product `name`, then tells
  // the listeners. kErrAlreadyExists, kErrOutOfResources, kErrNotFound for a
  // path that is not a regular file, File::Create's error, or the first
  // listener's refusal (the file stays registered).
  ErrorType AddProduct(const std::string& name, const char* path);

  ErrorType RegisterListener(products::ListenerInterface* listener) override;
  ErrorType UnregisterListener(products::ListenerInterface* listener) override;

  // A removal group collects the names of one request.
  ErrorType BeginRemovalGroup(uint32_t request_number);
  ErrorType RemoveProduct(const std::string& name);
  // Unregisters the group's files (listeners first) and lets them go; the
  // reply goes out when the last one is destroyed.
  ErrorType EndRemovalGroup();
  // Drops the open group; its files are no longer marked as being removed
  // (they stay registered and can be removed later).
  ErrorType CancelRemovalGroup();

  ErrorType ReleaseProduct(products::File* file) override;

  // For tests and the demo.
  size_t GetProductCount();
  products::File* FindProduct(const std::string& name);

 private:
  struct Removal : public libcommon::base::Base<> {
    int32_t references = 1;  // the group's own, plus one per pending file
    int32_t pending = 0;
    uint32_t request_number = 0;
    // Set when the request was answered with an error: files destroyed later
    // send nothing more.
    bool answered = false;
    struct Entry {
      products::File* file;  // null for a name that was not removed
      ErrorType result;
      std::string name;
    };
    std::vector<Entry> results;  // request order
  };

  ErrorType TakeProductId(uint16_t* id);
  // Under the removal mutex.
  void ReleaseRemoval(Removal* removal);
  ErrorType SendRemovalMessage(Removal* removal);
  void FinishRemoval(Removal* removal);

  std::mutex listeners_mutex_;
  std::mutex products_mutex_;
  std::mutex removal_mutex_;
  std::vector<products::ListenerInterface*> listeners_;  // registration order
  std::map<std::string, products::File*> products_;      // one reference each
  std::map<products::File*, Removal*> being_removed_;
  std::vector<Removal*> removals_;  // in progress
  Removal* open_group_ = nullptr;
  // Guarded by products_mutex_ when handed out, removal_mutex_ when given
  // back: both under ids_mutex_.
  std::mutex ids_mutex_;
  uint16_t next_id_ = kFirstProductId;
  std::deque<uint16_t> released_ids_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_PRODUCT_REGISTRY_PROXY_H_
