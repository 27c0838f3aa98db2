// Stack<T, Compare, Allocator, Lock>: last in, first out, on a List whose
// first element is the top. With MutexLock every public operation holds the
// stack's mutex; with NoLock the owner serialises use. Callers that need an
// error for an empty stack turn Pop's false into kErrEmpty.
#ifndef LIBQELD_CONTAINER_STACK_H_
#define LIBQELD_CONTAINER_STACK_H_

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
class Stack : public LockedList<T, Compare, Allocator, Lock> {
  using Base = LockedList<T, Compare, Allocator, Lock>;

 public:
  // kErrNoMemory (stack unchanged) when no node can be had.
  ErrorType Push(const T& element) {
    typename Base::Guard hold(*this);
    ErrorType error_ck = this->list_.PushFront(element);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // False on an empty stack (nothing changed); else the top element is moved
  // to `out` and its node freed.
  bool Pop(T* out) { return this->TakeFirst(out); }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_STACK_H_
