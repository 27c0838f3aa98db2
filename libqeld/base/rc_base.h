// RcBase: the intrusive reference count of the engine objects that several
// owners share (product files, road graphs of map leaves, API objects,
// removal groups). An object starts with a count of 0; whoever creates it
// takes the first reference with AddRef (or hands it to a holder), every
// sharer adds one, and the Release that drops the last reference deletes the
// object through its virtual deleting destructor. Objects are allocated
// through the memory manager (the allocation base Base).
//
// Threads: RcBase<true> changes the count with the platform's atomic add and
// subtract (full barriers), so references may be taken and dropped from any
// thread; RcBase<false> uses plain arithmetic and belongs to one thread at a
// time.
//
// Misuse is fatal: releasing an object whose count is already 0, and
// destroying an object that still has references.
#ifndef LIBQELD_BASE_RC_BASE_H_
#define LIBQELD_BASE_RC_BASE_H_

#include <cstdint>

#include "libqeld/base/non_copyable.h"
#include "libqeld/debug/assertion.h"
#include "osal/osal_atomic.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace base {

template <bool Atomic>
class RcBase : public libcommon::base::Base<>, private NonCopyable {
 public:
  RcBase() : reference_count_(0) {}
  virtual ~RcBase() {
    QELD_ASSERT_FATAL(GetReferenceCount() == 0, "Non zero reference count object being destroyed");
  }

  // Takes one reference.
  virtual void AddRef() {
    if constexpr (Atomic) {
      OsalAtomicAdd(&reference_count_, 1);
    } else {
      ++reference_count_;
    }
  }

  // Drops one reference; the last one deletes the object. The atomic count
  // is checked after its subtraction: a release at 0 would otherwise leave it
  // negative and the object could never be deleted.
  virtual void Release() {
    int32_t previous;
    if constexpr (Atomic) {
      previous = OsalAtomicSub(&reference_count_, 1);
    } else {
      previous = reference_count_;
    }
    QELD_ASSERT_FATAL(previous > 0, "zero reference count object being released");
    if constexpr (!Atomic) reference_count_ = previous - 1;
    if (previous == 1) delete this;
  }

  int32_t GetReferenceCount() const {
    if constexpr (Atomic) return OsalAtomicAdd(const_cast<volatile int32_t*>(&reference_count_), 0);
    return reference_count_;
  }

 private:
  volatile int32_t reference_count_;
};

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_RC_BASE_H_
