#include "libqeld/api/real_navigation_layer.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The logged line numbers are fixed: each names the step that failed,
// whatever the layout of this file.
ErrorType RealNavigationLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                                         proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 37);
    return error_ck;
  }
  error_ck = orientation_.Construct(this, "orientation", libutils::VornString<>("North"));
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 40);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
