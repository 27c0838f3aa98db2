// Lockable<Lock>: the base of the lockable containers and allocators. It
// embeds one lock policy (NoLock or MutexLock, see locking.h): Construct
// creates the policy's mutex (kErrNoMemory when it cannot be had; NoLock
// always succeeds) and the destructor destroys it.
//
// Derived classes take the lock for the whole of a public operation with a
// Guard:
//
//   ErrorType Queue::Enqueue(const T& element) {
//     typename threading::Lockable<Lock>::Guard hold(*this);
//     ...
//   }
//
// Lock and Unlock may be called from any thread once Construct succeeded.
#ifndef LIBQELD_THREADING_LOCKABLE_H_
#define LIBQELD_THREADING_LOCKABLE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace threading {

template <class LockPolicy>
class Lockable {
 public:
  // Holds the lock of one Lockable for the lifetime of the guard.
  class Guard {
   public:
    explicit Guard(const Lockable& lockable) : lockable_(lockable) { lockable_.Lock(); }
    ~Guard() { lockable_.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    const Lockable& lockable_;
  };

  Lockable() = default;
  Lockable(const Lockable&) = delete;
  Lockable& operator=(const Lockable&) = delete;
  virtual ~Lockable() { lock_.Destroy(); }

  // Creates the mutex (MutexLock); kErrNoMemory after an error line when the
  // platform refuses.
  virtual ErrorType Construct() {
    ErrorType error_ck = lock_.Create();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  void Lock() const { lock_.Lock(); }
  void Unlock() const { lock_.Unlock(); }

 protected:
  const LockPolicy& LockObject() const { return lock_; }

 private:
  mutable LockPolicy lock_;
};

}  // namespace threading
}  // namespace libqeld

#endif  // LIBQELD_THREADING_LOCKABLE_H_
