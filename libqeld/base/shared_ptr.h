// SharedPtr: a non-intrusive shared reference to an engine object. The count
// lives in a separate 4-byte counter shared by every copy of the pointer; the
// copy that drops the count to 0 destroys the object through the Deleter
// policy and frees the counter. The counter is allocated through the memory
// manager's current entries, so it counts against the budget.
//
// Threads: with Atomic true the shared count changes by the platform's atomic
// operations, so copies of one pointer may be made and dropped on different
// threads (the outgoing messages of the API transport); each SharedPtr object
// itself is used by one thread at a time. With Atomic false every copy belongs
// to one thread.
//
// When Reset cannot allocate a counter it logs "Out-of-memory during SharedPtr
// allocation", destroys the object it was given (ownership passed with the
// call), keeps what it held before and answers kErrNoMemory.
#ifndef LIBQELD_BASE_SHARED_PTR_H_
#define LIBQELD_BASE_SHARED_PTR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_atomic.h"

namespace libqeld {
namespace base {

// Deleter policy: destroys the object through its virtual deleting destructor.
template <class T>
struct DeletingScalar {
  static void Delete(T* object) { delete object; }
};

template <class T, class Deleter = DeletingScalar<T>, bool Atomic = false>
class SharedPtr {
 public:
  SharedPtr() : object_(nullptr), counter_(nullptr) {}
  SharedPtr(const SharedPtr& other) : object_(other.object_), counter_(other.counter_) {
    AddReference();
  }
  SharedPtr& operator=(const SharedPtr& other) {
    if (counter_ != other.counter_) {
      Release();
      object_ = other.object_;
      counter_ = other.counter_;
      AddReference();
    }
    return *this;
  }
  ~SharedPtr() { Release(); }

  // Takes `object` with a new counter of 1 and drops what was held before. A
  // null object just drops the old reference.
  ErrorType Reset(T* object) {
    if (object == nullptr) {
      Release();
      return kErrNone;
    }
    void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(int32_t));
    QELD_ASSERT(block != nullptr, "Out-of-memory during SharedPtr allocation");
    if (block == nullptr) {
      Deleter::Delete(object);
      return kErrNoMemory;
    }
    Release();
    counter_ = static_cast<volatile int32_t*>(block);
    *counter_ = 1;
    object_ = object;
    return kErrNone;
  }

  // Drops this copy's reference; the last one destroys the object and frees
  // the counter. The pointer is empty afterwards.
  void Release() {
    if (counter_ != nullptr) {
      int32_t previous;
      if constexpr (Atomic) {
        previous = OsalAtomicSub(counter_, 1);
      } else {
        previous = *counter_;
        *counter_ = previous - 1;
      }
      if (previous == 1) {
        Deleter::Delete(object_);
        memory::MemoryManager::GetInstance()->Free(const_cast<int32_t*>(counter_));
      }
    }
    object_ = nullptr;
    counter_ = nullptr;
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Copies sharing the object (0 for an empty pointer).
  int32_t UseCount() const {
    if (counter_ == nullptr) return 0;
    if constexpr (Atomic) return OsalAtomicAdd(counter_, 0);
    return *counter_;
  }

 private:
  void AddReference() {
    if (counter_ == nullptr) return;
    if constexpr (Atomic) {
      OsalAtomicAdd(counter_, 1);
    } else {
      *counter_ = *counter_ + 1;
    }
  }

  T* object_;
  volatile int32_t* counter_;
};

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_SHARED_PTR_H_
