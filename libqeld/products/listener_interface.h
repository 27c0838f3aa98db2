// ListenerInterface: how the components that read map products learn that a
// product was added or is about to go. The product registry calls Load for
// every product it adds (after File::Create succeeded), replays Load for the
// products already registered when a listener registers, and calls Unload
// for every product it removes, before it releases the file. A listener that
// fails Load ends the series; the registry passes the code on.
//
// The base versions do nothing and answer kErrNone, so an implementer
// overrides only what it needs. Listeners are called on the registry's
// thread, under the registry's lock; a listener that keeps the file takes
// its own reference (AddRef) and gives it back in Unload.
#ifndef LIBQELD_PRODUCTS_LISTENER_INTERFACE_H_
#define LIBQELD_PRODUCTS_LISTENER_INTERFACE_H_

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace products {

class File;

class ListenerInterface {
 public:
  virtual ~ListenerInterface() = default;

  // A product was added.
  virtual ErrorType Load(File* /*file*/) { return kErrNone; }
  // A product is about to be removed.
  virtual ErrorType Unload(File* /*file*/) { return kErrNone; }

 protected:
  ListenerInterface() = default;
  ListenerInterface(const ListenerInterface&) = default;
  ListenerInterface& operator=(const ListenerInterface&) = default;
};

}  // namespace products
}  // namespace libqeld

#endif  // LIBQELD_PRODUCTS_LISTENER_INTERFACE_H_
