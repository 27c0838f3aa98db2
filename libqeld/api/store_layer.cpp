/*
 * Forwards picking, highlighting and boxing of countries to the layer's proxy, which works in
 * country ids: a picked id goes to AppendCountryItem along with the proxy's "no country" value,
 * and an incoming item is reduced to its id.
 */
#include "libqeld/api/store_layer.h"

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The logged line numbers are fixed: each names the step that failed,
// whatever the layout of this file.
ErrorType StoreLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  ErrorType error_ck = AppendCountryItem(proxy()->Pick(x, y), proxy::StoreLayerProxy::kNoCountry, items);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 45);
  return error_ck;
}

ErrorType StoreLayer::Highlight(ItemIdentifier* item) {
  // The type check has to precede the cast: static_cast verifies nothing at run time, so another
  // kind of item would be read as a CountryItemIdentifier.
  QELD_ASSERT_FATAL_AT(57, item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  ErrorType error_ck = proxy()->HighlightCountry(static_cast<CountryItemIdentifier*>(item)->GetCountryId());
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 61);
  return error_ck;
}

ErrorType StoreLayer::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  QELD_ASSERT_FATAL_AT(68, item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  return proxy()->GetCountryBBox(static_cast<CountryItemIdentifier*>(item)->GetCountryId(), box);
}

}  // namespace api
}  // namespace libqeld
