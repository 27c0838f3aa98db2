// Listeners and listener lists.
//
// BaseNotification<Sender, Type>: what a listener receives: the sender, the
// notification type and a pointer to the notification's data, valid only
// during the call.
//
// AbstractListener<Notification>: the interface of a listener; the list calls
// ReceiveNotification.
//
// ListenerList<Notification, Allocator, Lock>: the listeners of one sender in
// registration order, compared by address. Registration, unregistration and
// notification each hold the list's lock (MutexLock) for the whole
// operation, the two hooks and the listeners' ReceiveNotification included:
// a listener must not register or unregister on the same list from inside
// ReceiveNotification. A derived list (the sender) overrides the hooks
// OnListenerRegistered and OnListenerUnregistered.
#ifndef LIBQELD_CONTAINER_LISTENER_LIST_H_
#define LIBQELD_CONTAINER_LISTENER_LIST_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/locked_list.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class Sender, class Type>
struct BaseNotification {
  Sender* sender;
  Type type;
  void* data;
};

template <class Notification>
class AbstractListener {
 public:
  virtual ~AbstractListener() = default;
  // The result is for the listener's own use; the list does not look at it.
  virtual ErrorType ReceiveNotification(const Notification& notification) = 0;
};

template <class Notification, class Allocator = memory::DefaultAllocator,
          class Lock = threading::MutexLock>
class ListenerList
    : public LockedList<AbstractListener<Notification>*, compare::Pointer, Allocator, Lock> {
  using Base = LockedList<AbstractListener<Notification>*, compare::Pointer, Allocator, Lock>;

 public:
  using Listener = AbstractListener<Notification>;
  using Guard = typename Base::Guard;

  // kErrAlreadyExists (no line) when present; kErrNoMemory when no node can
  // be had; else appends and returns the registration hook's result (the
  // listener stays registered when the hook fails).
  virtual ErrorType RegisterListener(Listener* listener) {
    Guard hold(*this);
    if (this->list_.Find(listener) != nullptr) return kErrAlreadyExists;
    ErrorType error_ck = this->list_.Insert(listener, this->list_.Zero());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = OnListenerRegistered(listener);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // kErrNotFound (no line) when absent; else removes it and returns the
  // unregistration hook's result.
  virtual ErrorType UnregisterListener(Listener* listener) {
    Guard hold(*this);
    auto* node = this->list_.Find(listener);
    if (node == nullptr) return kErrNotFound;
    this->list_.Unlink(node);
    ErrorType error_ck = OnListenerUnregistered(listener, this->list_.Count());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Calls every listener in registration order; their results are not looked
  // at.
  ErrorType NotifyListeners(const Notification& notification) {
    Guard hold(*this);
    for (Listener* listener : this->list_) listener->ReceiveNotification(notification);
    return kErrNone;
  }

  // Calls one listener under the list's lock.
  ErrorType NotifyListener(Listener* listener, const Notification& notification) {
    Guard hold(*this);
    listener->ReceiveNotification(notification);
    return kErrNone;
  }

  uint32_t ListenerCount() const { return this->Count(); }

 protected:
  // Called under the lock after a registration / an unregistration (with the
  // number of listeners left). The list's own versions do nothing.
  virtual ErrorType OnListenerRegistered(Listener* /*listener*/) { return kErrNone; }
  virtual ErrorType OnListenerUnregistered(Listener* /*listener*/, uint32_t /*count*/) {
    return kErrNone;
  }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_LISTENER_LIST_H_
