// Queue<T, Compare, Allocator, Lock>: first in, first out, on a List:
// elements enter at the back and leave at the front. With MutexLock every
// public operation holds the queue's mutex, so any thread may enqueue and
// dequeue (the task queues are built on it); with NoLock the owner
// serialises use.
#ifndef LIBQELD_CONTAINER_QUEUE_H_
#define LIBQELD_CONTAINER_QUEUE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/locked_list.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class T, class Compare = compare::Less, class Allocator = memory::DefaultAllocator,
          class Lock = threading::NoLock>
class Queue : public LockedList<T, Compare, Allocator, Lock> {
  using Base = LockedList<T, Compare, Allocator, Lock>;

 public:
  // Appends at the back; kErrNoMemory (queue unchanged) when no node can be
  // had.
  ErrorType Enqueue(const T& element) {
    typename Base::Guard hold(*this);
    ErrorType error_ck = this->list_.Insert(element, this->list_.Zero());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // False when empty; else the front element is moved to `out` and its node
  // freed.
  bool Dequeue(T* out) { return this->TakeFirst(out); }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_QUEUE_H_
