// NewChild: allocates an API object and constructs it below its parent with
// the arguments of the class's Construct. A failed construction leaves no
// object behind: once the object joined the parent's children it is torn
// down and withdrawn before the parent's reference goes. The caller replies.
//
// Threads: those of the parent's creating operation.
#ifndef LIBQELD_API_NEW_CHILD_H_
#define LIBQELD_API_NEW_CHILD_H_

#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

template <class Object, class... Args>
ErrorType NewChild(Object** out, Args&&... args) {
  *out = nullptr;
  Object* object = new Object();
  if (object == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = object->Construct(std::forward<Args>(args)...);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    if (object->GetParent() != nullptr) {
      object->Destruct();
      object->Withdraw();
    }
    object->ReleaseParentReference();
    return error_ck;
  }
  *out = object;
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_NEW_CHILD_H_
