/*
 * Backs CRefPtr with atomic counting.
 */
#include "trailmarkdb/ref_counted.h"

#include "platform/android_cutils/atomic.h"

namespace Vasquil {

void RefCountedBase::AddRef() { android_atomic_inc(&m_nRefCount); }

void RefCountedBase::Release() {
  // android_atomic_dec returns the value before the decrement, so 1 means this call dropped the
  // last reference.
  if (android_atomic_dec(&m_nRefCount) == 1) delete this;
}

int32_t RefCountedBase::GetRefCount() const {
  return __atomic_load_n(&m_nRefCount, __ATOMIC_ACQUIRE);
}

}  // namespace Vasquil
