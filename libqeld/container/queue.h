// Queue<T, Compare, Allocator, Lock>: first in, first out, on a List:
// elements enter at the back and leave at the front. With MutexLock every
// public operation holds the queue's mutex, so any thread may enqueue and
// dequeue (the task queues are built on it); with NoLock the owner
// serialises use.
#ifndef LIBQELD_CONTAINER_QUEUE_H_
#define LIBQELD_CONTAINER_QUEUE_H_

#include <cstdint>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/list.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class T, class Compare = compare::Less, class Allocator = memory::DefaultAllocator,
          class Lock = threading::NoLock>
class Queue : public threading::Lockable<Lock> {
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

  // Appends at the back; kErrNoMemory (queue unchanged) when no node can be
  // had.
  ErrorType Enqueue(const T& element) {
    Guard hold(*this);
    ErrorType error_ck = list_.Insert(element, list_.Zero());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // False when empty; else the front element is moved to `out` and its node
  // freed.
  bool Dequeue(T* out) {
    Guard hold(*this);
    if (list_.IsEmpty()) return false;
    auto* front = list_.First();
    *out = std::move(front->element);
    list_.Unlink(front);
    return true;
  }

  bool IsEmpty() const {
    Guard hold(*this);
    return list_.IsEmpty();
  }

  uint32_t Count() const {
    Guard hold(*this);
    return list_.Count();
  }

  // Frees every queued element.
  void Clear() {
    Guard hold(*this);
    list_.Clear();
  }

 private:
  List<T, Compare, Allocator, NodeAllocator<Allocator>::kFreesSingly> list_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_QUEUE_H_
