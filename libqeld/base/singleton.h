// Singleton<T>: base of the process-wide managers (the road-graph manager,
// the texture manager, the geometry manager). GetInstance creates the one T on
// first use and keeps it until DestroyInstance, which the engine's shutdown
// calls; a later GetInstance makes a fresh one. T derives from Singleton<T>
// and makes Singleton<T> a friend when its constructor is not public.
//
// Threads: GetInstance may be called from any thread; creation happens once
// under a process-wide lock, so racing first calls share one instance.
// DestroyInstance is called by the thread that stops the engine, when nobody
// uses the instance any more. T is created with new: an engine class (Base)
// draws it from the memory manager, and GetInstance answers null when the
// budget refuses it.
#ifndef LIBQELD_BASE_SINGLETON_H_
#define LIBQELD_BASE_SINGLETON_H_

#include <atomic>
#include <mutex>

#include "libqeld/base/non_copyable.h"

namespace libqeld {
namespace base {

template <class T>
class Singleton : private NonCopyable {
 public:
  static T* GetInstance() {
    T* instance = instance_.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    std::lock_guard<std::mutex> hold(creation_mutex_);
    instance = instance_.load(std::memory_order_relaxed);
    if (instance == nullptr) {
      instance = new T();
      instance_.store(instance, std::memory_order_release);
    }
    return instance;
  }

  static bool HasInstance() { return instance_.load(std::memory_order_acquire) != nullptr; }

  static void DestroyInstance() {
    std::lock_guard<std::mutex> hold(creation_mutex_);
    delete instance_.exchange(nullptr, std::memory_order_acq_rel);
  }

 protected:
  Singleton() = default;
  ~Singleton() = default;

 private:
  static std::atomic<T*> instance_;
  static std::mutex creation_mutex_;
};

template <class T>
std::atomic<T*> Singleton<T>::instance_{nullptr};
template <class T>
std::mutex Singleton<T>::creation_mutex_;

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_SINGLETON_H_
