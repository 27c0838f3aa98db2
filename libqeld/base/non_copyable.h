// NonCopyable: base of the classes whose objects must never be copied or
// assigned (holders of a unique resource: a mutex, a process-wide manager, a
// reference count). Deriving from it deletes the copy operations; it has no
// state and no virtual operations.
#ifndef LIBQELD_BASE_NON_COPYABLE_H_
#define LIBQELD_BASE_NON_COPYABLE_H_

namespace libqeld {
namespace base {

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_NON_COPYABLE_H_
