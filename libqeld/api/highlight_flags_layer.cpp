/*
 * Flags and boxes items by copying their fields into one of three kinds of proxy record and
 * choosing the proxy call by item type. Highlight and GetItemBBox run the same dispatch, one to
 * add a flag and one to fetch a box, so a new item type needs a place in AcceptsItemType and in
 * both switches. The records are built by value, and the item itself is not handed to the proxy.
 */
#include "libqeld/api/highlight_flags_layer.h"

#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

using Proxy = proxy::HighlightFlagsLayerProxy;

// Serves settlements, areas and postal codes alike. The element id is cut to its low 32 bits, so
// 4294967297 would be passed as 1.
Proxy::GenericItemInfo GenericOf(const ItemIdentifier& item) {
  const auto& generic = static_cast<const GenericMapItemIdentifier&>(item);
  Proxy::GenericItemInfo info;
  info.mapId = generic.GetMapId();
  info.id = static_cast<uint32_t>(generic.GetElementId());
  return info;
}

Proxy::CrossroadInfo CrossroadOf(const ItemIdentifier& item) {
  // The crossing's own map and element ids are enough, so the cast stops at the generic base and
  // its roads stay unused.
  const auto& crossing = static_cast<const GenericMapItemIdentifier&>(item);
  Proxy::CrossroadInfo info;
  info.mapId = crossing.GetMapId();
  info.nodeId = crossing.GetElementId();
  return info;
}

Proxy::HouseNumberInfo HouseNumberOf(const ItemIdentifier& item) {
  // The item must really be a HouseNumberItemIdentifier: a BaseHouseNumberItemIdentifier carries
  // the same type but has no road or position.
  const auto& number = static_cast<const HouseNumberItemIdentifier&>(item);
  Proxy::HouseNumberInfo info;
  info.mapId = number.GetMapId();
  info.elementId = number.GetElementId();
  // Only the road's id is narrowed; the number's own element id above is passed without a cast.
  info.roadKey = static_cast<uint32_t>(number.road.GetElementId());
  // Numbers of kinds 2 and 3 that were read from text carry position -1, which is copied as it
  // stands beside their kind.
  info.position = number.GetPosition();
  info.houseNumber = number.GetHouseNumber();
  info.kind = number.GetHouseNumberKind();
  return info;
}

}  // namespace

// These five types must stay in step with the cases of both switches below.
bool HighlightFlagsLayer::AcceptsItemType(uint32_t type) {
  return type == ItemIdentifier::kSettlement || type == ItemIdentifier::kArea ||
         type == ItemIdentifier::kHouseNumber || type == ItemIdentifier::kPostalcode ||
         type == ItemIdentifier::kCrossing;
}

// The logged line numbers are fixed: each kind's proxy call reports at its
// own line, whatever the layout of this file.
ErrorType HighlightFlagsLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                                         proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 39);
  return error_ck;
}

// Errors of the proxy, an item flagged before included, are logged and returned. GeoLayer instead
// turns the already highlighted case into success for house numbers and crossings.
ErrorType HighlightFlagsLayer::Highlight(ItemIdentifier* item) {
  QELD_ASSERT_FATAL_AT(61, item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  ErrorType error_ck = kErrNotSupported;
  switch (item->GetType()) {
    case ItemIdentifier::kHouseNumber:
      error_ck = proxy()->AddAndHighlightHouseNumber(HouseNumberOf(*item));
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 76);
      return error_ck;
    case ItemIdentifier::kCrossing:
      error_ck = proxy()->AddAndHighlightCrossroad(CrossroadOf(*item));
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 88);
      return error_ck;
    case ItemIdentifier::kPostalcode:
      error_ck = proxy()->AddAndHighlightPostalCode(GenericOf(*item));
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 101);
      return error_ck;
    case ItemIdentifier::kArea:
      error_ck = proxy()->AddAndHighlightArea(GenericOf(*item));
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 114);
      return error_ck;
    case ItemIdentifier::kSettlement:
      error_ck = proxy()->AddAndHighlightSettlement(GenericOf(*item));
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 127);
      return error_ck;
    // The assertion admits just the five types handled above, so this matters only where execution
    // goes on after a failed assertion.
    default:
      return kErrNotSupported;
  }
}

// Filling the box is left to the proxy call; nothing is preset here, so callers should use it only
// after kErrNone.
ErrorType HighlightFlagsLayer::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  QELD_ASSERT_FATAL_AT(148, item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  ErrorType error_ck = kErrNotSupported;
  switch (item->GetType()) {
    case ItemIdentifier::kHouseNumber:
      error_ck = proxy()->GetHouseNumberBBox(HouseNumberOf(*item), box);
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 163);
      return error_ck;
    case ItemIdentifier::kCrossing:
      error_ck = proxy()->GetCrossroadBBox(CrossroadOf(*item), box);
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 175);
      return error_ck;
    case ItemIdentifier::kPostalcode:
      error_ck = proxy()->GetPostalCodeBBox(GenericOf(*item), box);
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 188);
      return error_ck;
    case ItemIdentifier::kArea:
      error_ck = proxy()->GetAreaBBox(GenericOf(*item), box);
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 201);
      return error_ck;
    case ItemIdentifier::kSettlement:
      error_ck = proxy()->GetSettlementBBox(GenericOf(*item), box);
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 214);
      return error_ck;
    default:
      return kErrNotSupported;
  }
}

}  // namespace api
}  // namespace libqeld
