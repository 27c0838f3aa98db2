// RcSingleton<T>: process-wide holder of one reference-counted object (the
// root API object). GetInstance creates the object on first use and the
// holder keeps one reference on it; ReleaseInstance, at engine shutdown, drops
// that reference, which deletes the object. Other owners must have given
// their references back by then: any reference besides the holder's is a
// fatal error ("invalid reference count object being released"). An empty
// holder ignores ReleaseInstance.
//
// T derives from RcBase. The holder is used by the thread that starts and
// stops the engine (GetInstance from other threads only while the object
// exists).
#ifndef LIBQELD_BASE_RC_SINGLETON_H_
#define LIBQELD_BASE_RC_SINGLETON_H_

#include "libqeld/debug/assertion.h"

namespace libqeld {
namespace base {

template <class T>
class RcSingleton {
 public:
  RcSingleton() = delete;

  // The held object, created (with the holder's reference) on first use;
  // null when it cannot be allocated.
  static T* GetInstance() {
    if (instance_ == nullptr) {
      T* created = new T();
      if (created == nullptr) return nullptr;
      created->AddRef();
      instance_ = created;
    }
    return instance_;
  }

  static bool HasInstance() { return instance_ != nullptr; }

  static void ReleaseInstance() {
    if (instance_ == nullptr) return;
    // The logged line number is fixed: tools that read the log match on it.
    QELD_ASSERT_FATAL_AT(64, instance_->GetReferenceCount() == 1,
                         "invalid reference count object being released");
    T* held = instance_;
    instance_ = nullptr;
    held->Release();
  }

 private:
  static T* instance_;
};

template <class T>
T* RcSingleton<T>::instance_ = nullptr;

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_RC_SINGLETON_H_
