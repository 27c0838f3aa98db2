// Lock policies of the engine containers and allocators. A container is
// instantiated with one of them (through Lockable, see lockable.h):
//
//   NoLock     locking does nothing; the owner guarantees that one thread at a
//              time uses the container.
//   MutexLock  a platform mutex (null until Create); a container with this
//              policy holds it for the whole of each public operation and
//              never across calls.
//
// A policy object belongs to the one container that embeds it. Create and
// Destroy are called by that container's Construct and destructor; Lock and
// Unlock from any thread between them. The mutex is not recursive: a
// container must not call back into its own public operations while it holds
// its lock.
#ifndef LIBQELD_THREADING_LOCKING_H_
#define LIBQELD_THREADING_LOCKING_H_

#include "libqeld/base/error_type.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace threading {

class NoLock {
 public:
  static constexpr bool kLocks = false;

  ErrorType Create() { return kErrNone; }
  void Destroy() {}
  void Lock() const {}
  void Unlock() const {}
};

class MutexLock {
 public:
  static constexpr bool kLocks = true;

  MutexLock() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() { Destroy(); }

  // Creates the mutex once; kErrNoMemory when the platform refuses.
  ErrorType Create() {
    if (mutex_ == nullptr) mutex_ = OsalMutexCreate();
    return mutex_ != nullptr ? kErrNone : kErrNoMemory;
  }
  void Destroy() {
    OsalMutexDestroy(mutex_);
    mutex_ = nullptr;
  }
  // Before Create (or after a failed one) these do nothing.
  void Lock() const { OsalMutexLock(mutex_); }
  void Unlock() const { OsalMutexUnlock(mutex_); }

  OsalMutex* Handle() const { return mutex_; }

 private:
  OsalMutex* mutex_ = nullptr;
};

}  // namespace threading
}  // namespace libqeld

#endif  // LIBQELD_THREADING_LOCKING_H_
