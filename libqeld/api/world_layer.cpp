#include "libqeld/api/world_layer.h"

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The logged line number is fixed, whatever the layout of this file.
ErrorType WorldLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  ErrorType error_ck = AppendCountryItem(proxy()->Pick(x, y), proxy::WorldLayerProxy::kNoCountry, items);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 45);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
