// SlotMgr<Slot, Lock>: hands out small integer slot numbers and takes them
// back (the data cache numbers its shared file streams with it). Fresh slots
// come first, counting up from 0 to one below the limit (the slot type with
// every bit set, which is never a slot); only when they are used up are
// released slots handed out again, in the order in which they were released.
//
// Threads: with MutexLock Get and Release hold the manager's mutex; with
// NoLock the owner serialises use.
#ifndef LIBQELD_CONTAINER_SLOT_MGR_H_
#define LIBQELD_CONTAINER_SLOT_MGR_H_

#include <cstdint>
#include <type_traits>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class Slot, class Lock = threading::NoLock>
class SlotMgr : public threading::Lockable<Lock> {
  static_assert(std::is_unsigned<Slot>::value, "slots are unsigned integers");

 public:
  // The value with every bit set: never a slot, the answer of a failed Get.
  static constexpr Slot kLimit = static_cast<Slot>(~Slot{0});
  static constexpr Slot kStep = 1;

  SlotMgr() = default;

  ErrorType Construct() override {
    ErrorType error_ck = threading::Lockable<Lock>::Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = released_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // A free slot; kErrOutOfResources (and kLimit in `slot`) when none is left.
  ErrorType Get(Slot* slot) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    if (next_ < kLimit) {
      *slot = next_;
      next_ = static_cast<Slot>(next_ + kStep);
      return kErrNone;
    }
    if (released_.IsEmpty()) {
      *slot = kLimit;
      return kErrOutOfResources;
    }
    auto* first = released_.First();
    *slot = first->element;
    released_.Unlink(first);
    return kErrNone;
  }

  // Gives a slot back for reuse; kLimit is ignored. kErrNoMemory (error
  // line) when the slot cannot be kept: it is then lost for reuse.
  ErrorType Release(Slot slot) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    if (slot == kLimit) return kErrNone;
    ErrorType error_ck = released_.PushBack(slot);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Slots released and not yet handed out again.
  uint32_t ReleasedCount() {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return released_.Count();
  }

 private:
  Slot next_ = 0;
  List<Slot> released_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_SLOT_MGR_H_
