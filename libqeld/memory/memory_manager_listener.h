// MemoryManagerListener: the interface of the components that hold memory
// they could give back (the data cache, the font server). The memory manager
// calls OnLowMemory on its own task thread when its free pages run short,
// and from MemoryManager::OnLowMemory when the application reports memory
// pressure; both under the manager's listener mutex, in registration order.
// A listener may free pages and blocks from OnLowMemory but must not
// register or unregister listeners there.
#ifndef LIBQELD_MEMORY_MEMORY_MANAGER_LISTENER_H_
#define LIBQELD_MEMORY_MEMORY_MANAGER_LISTENER_H_

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace memory {

class MemoryManagerListener {
 public:
  virtual ~MemoryManagerListener() = default;
  // kErrNone when the listener has given back what it could; any other code
  // stops the notification pass and leaves the notice pending.
  virtual ErrorType OnLowMemory() = 0;
};

}  // namespace memory
}  // namespace libqeld

#endif  // LIBQELD_MEMORY_MEMORY_MANAGER_LISTENER_H_
