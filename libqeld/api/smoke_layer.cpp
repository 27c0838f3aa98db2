#include "libqeld/api/smoke_layer.h"

#include "libqeld/api/map_layers.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The logged line numbers are fixed: each names the step that failed,
// whatever the layout of this file.
ErrorType SmokeLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                                proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 39);
    return error_ck;
  }
  error_ck = ExportOperation("SetSmokeColor", &SmokeLayer::SetSmokeColor);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 42);
  return error_ck;
}

ErrorType SmokeLayer::SetSmokeColor(InputMessage* request) {
  uint32_t color = 0;
  ErrorType rv = ReadColor(request, &color);
  if (rv != kErrNone) {
    QELD_ERROR_LINE_AT(rv, 86);
  } else {
    rv = proxy()->SetSmokeColor(color);
    if (rv != kErrNone) QELD_ERROR_LINE_AT(rv, 87);
  }
  return SendStatusMessage(rv, request);
}

}  // namespace api
}  // namespace libqeld
