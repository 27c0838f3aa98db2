/*
 * Translates between item identifiers and the plain records of the layer's proxy: picked edges
 * become newly allocated edge items, and items to highlight or box become road or edge records.
 * Highlight and GetItemBBox assert that AcceptsItemType holds and then cast statically by the
 * item's type, so the type must match the object's class. Fewer types can be boxed than
 * highlighted.
 */
#include "libqeld/api/geo_layer.h"

#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The logged line numbers are fixed: each names the step that failed,
// whatever the layout of this file.
ErrorType GeoLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                              proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 38);
    return error_ck;
  }
  // Set only once the base is constructed; a failed construction returns before this.
  SetMaxScaleDirectly(kDetailMaxScale);
  return kErrNone;
}

bool GeoLayer::AcceptsItemType(uint32_t type) {
  return type == ItemIdentifier::kStreet || type == ItemIdentifier::kHouseNumber ||
         type == ItemIdentifier::kCrossing || type == ItemIdentifier::kEdge;
}

// Appends one heap item per picked edge and keeps no pointer to it, so releasing the items falls
// to the caller. If an allocation fails, the items appended before it stay in the list.
ErrorType GeoLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  std::vector<proxy::GeoLayerProxy::PickedEdge> picked;
  ErrorType error_ck = proxy()->GetPickedEdges(x, y, &picked);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 57);
    return error_ck;
  }
  for (const proxy::GeoLayerProxy::PickedEdge& edge : picked) {
    auto* item = new EdgeItemIdentifier();
    if (item == nullptr) {
      // Written twice: once for the allocation, once for the pick.
      QELD_ERROR_LINE_AT(libqeld::kErrNoMemory, 62);
      QELD_ERROR_LINE_AT(libqeld::kErrNoMemory, 62);
      return kErrNoMemory;
    }
    item->SetMapId(edge.mapId);
    item->SetElementId(edge.edgeId);
    item->SetPosition(edge.position);
    // The side is signed in the proxy's record and unsigned in the item; GetItemBBox casts it back
    // the other way.
    item->SetSide(static_cast<uint32_t>(edge.side));
    items->push_back(item);
  }
  return kErrNone;
}

namespace {

proxy::GeoLayerProxy::PickedRoad RoadOf(const GenericMapItemIdentifier& street) {
  proxy::GeoLayerProxy::PickedRoad road;
  road.mapId = street.GetMapId();
  // Roads are keyed by 32 bits here, so only the low half of the element id is passed on.
  road.roadId = static_cast<uint32_t>(street.GetElementId());
  return road;
}

}  // namespace

ErrorType GeoLayer::Highlight(ItemIdentifier* item) {
  // The null test stands first so that GetType is not called on a null item.
  QELD_ASSERT_FATAL_AT(81, item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  ErrorType error_ck = kErrNotSupported;
  switch (item->GetType()) {
    case ItemIdentifier::kStreet:
      error_ck = proxy()->AddAndHighlightRoad(RoadOf(*static_cast<GenericMapItemIdentifier*>(item)));
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 92);
      return error_ck;
    case ItemIdentifier::kHouseNumber: {
      auto* number = static_cast<HouseNumberItemIdentifier*>(item);
      // An address point belongs to no street drawn here.
      if (number->GetHouseNumberKind() == 3) return kErrNone;
      error_ck = proxy()->AddAndHighlightRoad(RoadOf(number->road));
      // Several house numbers can share one street, so finding it already highlighted counts as
      // success. Other errors are returned without a log line, unlike in the street case.
      return error_ck == kErrAlreadyExists ? kErrNone : error_ck;
    }
    case ItemIdentifier::kCrossing:
      error_ck = proxy()->AddAndHighlightRoad(RoadOf(static_cast<CrossingItemIdentifier*>(item)->secondRoad));
      return error_ck == kErrAlreadyExists ? kErrNone : error_ck;
    case ItemIdentifier::kEdge: {
      auto* edge = static_cast<EdgeItemIdentifier*>(item);
      proxy::GeoLayerProxy::HighlightedEdge record;
      record.mapId = edge->GetMapId();
      record.edgeId = edge->GetElementId();
      error_ck = proxy()->AddAndHighlightEdge(record);
      if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 107);
      return error_ck;
    }
    default:
      return kErrNotSupported;
  }
}

ErrorType GeoLayer::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  QELD_ASSERT_FATAL_AT(178, item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  if (item->GetType() == ItemIdentifier::kStreet) {
    return proxy()->GetRoadBBox(RoadOf(*static_cast<GenericMapItemIdentifier*>(item)), box);
  }
  if (item->GetType() == ItemIdentifier::kEdge) {
    auto* edge = static_cast<EdgeItemIdentifier*>(item);
    // Boxing takes the picked form of the record, with position and side, where highlighting
    // passes only the map and edge ids.
    proxy::GeoLayerProxy::PickedEdge record;
    record.mapId = edge->GetMapId();
    record.edgeId = edge->GetElementId();
    record.position = edge->GetPosition();
    record.side = static_cast<int32_t>(edge->GetSide());
    return proxy()->GetEdgeBBox(record, box);
  }
  // House numbers and crossings satisfy the assertion but end here, as only streets and edges have
  // a box in this layer.
  return kErrNotSupported;
}

}  // namespace api
}  // namespace libqeld
