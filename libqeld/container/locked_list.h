// LockedList<T, Compare, Allocator, Lock>: a List behind a lock policy, the
// common base of Stack, Queue and ListenerList. Construct creates the lock
// and the list; every public operation of it and of the derived containers
// holds the lock (MutexLock) for its whole run. With NoLock the owner
// serialises use.
#ifndef LIBQELD_CONTAINER_LOCKED_LIST_H_
#define LIBQELD_CONTAINER_LOCKED_LIST_H_

#include <cstdint>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/node_allocator.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/threading/lockable.h"

namespace libqeld {
namespace container {

template <class T, class Compare, class Allocator, class Lock>
class LockedList : public threading::Lockable<Lock> {
 public:
  using Guard = typename threading::Lockable<Lock>::Guard;

  // The lock, the node size and the zero node.
  ErrorType Construct() override {
    ErrorType error_ck = threading::Lockable<Lock>::Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = list_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  bool IsEmpty() const {
    Guard hold(*this);
    return list_.IsEmpty();
  }

  uint32_t Count() const {
    Guard hold(*this);
    return list_.Count();
  }

  // Frees every element.
  void Clear() {
    Guard hold(*this);
    list_.Clear();
  }

 protected:
  // Under the lock: false when empty, else the first element is moved to
  // `out` and its node freed.
  bool TakeFirst(T* out) {
    Guard hold(*this);
    if (list_.IsEmpty()) return false;
    auto* first = list_.First();
    *out = std::move(first->element);
    list_.Unlink(first);
    return true;
  }

  List<T, Compare, Allocator, NodeAllocator<Allocator>::kFreesSingly> list_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_LOCKED_LIST_H_
