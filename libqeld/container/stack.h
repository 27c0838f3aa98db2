// Stack<T, Compare, Allocator, Lock>: last in, first out, on a List whose
// first element is the top. With MutexLock every public operation holds the
// stack's mutex; with NoLock the owner serialises use. Callers that need an
// error for an empty stack turn Pop's false into kErrEmpty.
#ifndef LIBQELD_CONTAINER_STACK_H_
#define LIBQELD_CONTAINER_STACK_H_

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
class Stack : public threading::Lockable<Lock> {
 public:
  using Guard = typename threading::Lockable<Lock>::Guard;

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

  // kErrNoMemory (stack unchanged) when no node can be had.
  ErrorType Push(const T& element) {
    Guard hold(*this);
    ErrorType error_ck = list_.PushFront(element);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // False on an empty stack (nothing changed); else the top element is moved
  // to `out` and its node freed.
  bool Pop(T* out) {
    Guard hold(*this);
    if (list_.IsEmpty()) return false;
    auto* top = list_.First();
    *out = std::move(top->element);
    list_.Unlink(top);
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

  void Clear() {
    Guard hold(*this);
    list_.Clear();
  }

 private:
  List<T, Compare, Allocator, NodeAllocator<Allocator>::kFreesSingly> list_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_STACK_H_
