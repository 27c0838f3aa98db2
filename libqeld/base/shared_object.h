// SharedObject: the older intrusive reference count, still the base of the
// graphics materials. Like RcBase the count starts at 0, AddRef takes a
// reference and the Release that drops the last one deletes the object; the
// count is plain arithmetic, so an object belongs to one thread at a time.
// Destroying an object that still has references is logged ("Invalid
// reference count on object destruction") and destruction goes on.
//
// Besides the count the object carries two values for its derived classes:
// an identifier that starts as -1 (none yet) and an order value that starts
// as the largest signed 32-bit value (sorts after everything else).
#ifndef LIBQELD_BASE_SHARED_OBJECT_H_
#define LIBQELD_BASE_SHARED_OBJECT_H_

#include <cstdint>

#include "libqeld/base/non_copyable.h"
#include "libqeld/debug/assertion.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace base {

class SharedObject : public libcommon::base::Base<>, private NonCopyable {
 public:
  static constexpr int32_t kNoIdentifier = -1;
  static constexpr int32_t kLastOrder = INT32_MAX;

  SharedObject() : reference_count_(0), identifier_(kNoIdentifier), order_(kLastOrder) {}
  virtual ~SharedObject() {
    QELD_ASSERT(reference_count_ == 0, "Invalid reference count on object destruction");
  }

  void AddRef() { ++reference_count_; }
  // Drops one reference; the last one deletes the object.
  void Release() {
    QELD_ASSERT_FATAL(reference_count_ > 0, "zero reference count object being released");
    if (--reference_count_ == 0) delete this;
  }
  int32_t GetReferenceCount() const { return reference_count_; }

 protected:
  int32_t identifier() const { return identifier_; }
  void set_identifier(int32_t identifier) { identifier_ = identifier; }
  int32_t order() const { return order_; }
  void set_order(int32_t order) { order_ = order; }

 private:
  int32_t reference_count_;
  int32_t identifier_;
  int32_t order_;
};

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_SHARED_OBJECT_H_
