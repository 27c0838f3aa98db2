// Callable<R()>: a copyable function object without arguments, the work and
// the completion of a task. It holds the target in place (up to
// kStorageSize bytes, checked when the program is built), so posting a task
// costs no allocation besides the queue's node and never touches the
// platform heap. Tasks are usually lambdas that bind an object and its
// arguments:
//
//   thread->PostTask([this] { return NotifyListeners() == kErrNone; });
//
// An empty Callable (default-constructed, or made from a null function
// pointer) tests false; calling one is the caller's error (the task queues
// check before they call). A Callable is used by one thread at a time; the
// target's copy and destruction must not throw.
#ifndef LIBQELD_THREADING_CALLABLE_H_
#define LIBQELD_THREADING_CALLABLE_H_

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace libqeld {
namespace threading {

template <class Signature>
class Callable;

template <class R>
class Callable<R()> {
 public:
  // In bytes, the same on 32- and 64-bit builds, so a task that fits on the
  // host fits on the phone: the largest bound state the tasks have is an
  // object pointer with a rectangle and its integer viewport (40 bytes on
  // 64-bit, 36 on 32-bit), or an object pointer with a member-function
  // pointer and a few words of arguments.
  static constexpr size_t kStorageSize = 48;

  Callable() = default;

  template <class F, class = typename std::enable_if<
                         !std::is_same<typename std::decay<F>::type, Callable>::value>::type>
  Callable(F&& function) {  // NOLINT: implicit, so lambdas convert where a task is expected
    using Target = typename std::decay<F>::type;
    static_assert(sizeof(Target) <= kStorageSize, "the task's bound state is too large");
    static_assert(alignof(Target) <= alignof(std::max_align_t), "over-aligned task target");
    if (IsNull(function)) return;
    new (storage_) Target(std::forward<F>(function));
    ops_ = &kOps<Target>;
  }

  Callable(const Callable& other) { CopyFrom(other); }
  Callable& operator=(const Callable& other) {
    if (this != &other) {
      Reset();
      CopyFrom(other);
    }
    return *this;
  }
  ~Callable() { Reset(); }

  explicit operator bool() const { return ops_ != nullptr; }

  R operator()() const { return ops_->invoke(storage_); }

  // Destroys the target; the callable is empty afterwards.
  void Reset() {
    if (ops_ != nullptr) ops_->destroy(storage_);
    ops_ = nullptr;
  }

 private:
  struct Ops {
    R (*invoke)(void* target);
    void (*copy)(void* to, const void* from);
    void (*destroy)(void* target);
  };

  template <class Target>
  static R Invoke(void* target) {
    return (*static_cast<Target*>(target))();
  }
  template <class Target>
  static void Copy(void* to, const void* from) {
    new (to) Target(*static_cast<const Target*>(from));
  }
  template <class Target>
  static void Destroy(void* target) {
    static_cast<Target*>(target)->~Target();
  }
  template <class Target>
  static constexpr Ops kOps = {&Invoke<Target>, &Copy<Target>, &Destroy<Target>};

  template <class F>
  static bool IsNull(const F& function) {
    if constexpr (std::is_pointer<F>::value || std::is_member_pointer<F>::value) {
      return function == nullptr;
    } else {
      return false;
    }
  }

  void CopyFrom(const Callable& other) {
    if (other.ops_ == nullptr) return;
    other.ops_->copy(storage_, other.storage_);
    ops_ = other.ops_;
  }

  alignas(std::max_align_t) mutable unsigned char storage_[kStorageSize];
  const Ops* ops_ = nullptr;
};

}  // namespace threading
}  // namespace libqeld

#endif  // LIBQELD_THREADING_CALLABLE_H_
