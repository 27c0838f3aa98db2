/*
 * Resolves the comma and instance path by which a request names an object to follow, looking the
 * path up from the root object.
 */
#include "libqeld/api/layer_sources.h"

#include <string>

#include "libqeld/api/input_message.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"

namespace libqeld {
namespace api {

ErrorType ReadFollowedObject(InputMessage* request, AbstractManagedObject** object, FollowedPart* refused) {
  *object = nullptr;
  *refused = FollowedPart::kNone;
  InputMessage::String path;
  ErrorType error_ck = request->ReadChar(',');
  if (error_ck != kErrNone) {
    *refused = FollowedPart::kComma;
    return error_ck;
  }
  error_ck = request->ReadInstancePath(&path);
  if (error_ck != kErrNone) {
    *refused = FollowedPart::kPath;
    return error_ck;
  }
  RootObject* root = Qeld::GetInstanceRoot();
  // The string is built from the byte length, so it needs no terminator. A root that does not
  // exist yet gives the same kErrNotFound as an unknown path.
  AbstractManagedObject* found =
      root != nullptr ? root->FindObject(std::string(path.GetText(), path.GetByteLength())) : nullptr;
  // By now the comma and path are consumed; the read position is not put back.
  if (found == nullptr) return kErrNotFound;
  *object = found;
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
