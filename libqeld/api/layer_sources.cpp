#include "libqeld/api/layer_sources.h"

#include <string>

#include "libqeld/api/input_message.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType ReadFollowedObject(InputMessage* request, AbstractManagedObject** object) {
  *object = nullptr;
  InputMessage::String path;
  ErrorType error_ck = request->ReadChar(',');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = request->ReadInstancePath(&path);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  RootObject* root = Qeld::GetInstanceRoot();
  AbstractManagedObject* found =
      root != nullptr ? root->FindObject(std::string(path.GetText(), path.GetByteLength())) : nullptr;
  if (found == nullptr) return kErrNotFound;
  *object = found;
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
