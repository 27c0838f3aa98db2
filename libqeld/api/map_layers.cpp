#include "libqeld/api/map_layers.h"

#include <string>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ErrorType RealNavigationLayer::ConstructKind() {
  return orientation_.Construct(this, "orientation", libutils::VornString<>("North"));
}

ErrorType SearchLayer::ConstructKind() {
  return display_mode_.Construct(this, "display_mode", libutils::VornString<>("default"));
}

ErrorType ReadColor(InputMessage* request, uint32_t* out) {
  const char* text = request->GetArguments();
  const uint32_t length = request->GetArgumentsLength();
  uint32_t at = 0;
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (length - at < 7 || text[at] != '#') return kErrEmpty;
  uint32_t value = 0;
  uint32_t digits = 0;
  for (uint32_t i = at + 1; i < length && digits <= 8; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
    ++digits;
  }
  if (digits == 6) {
    value = value * 256 + 255;
  } else if (digits != 8) {
    return kErrSyntax;
  }
  request->SetPosition(request->GetPosition() + at + 1 + digits);
  *out = value;
  return kErrNone;
}

namespace {

// Appends a country identifier unless the code says none.
ErrorType AppendCountry(uint32_t code, uint32_t none, std::vector<ItemIdentifier*>* items) {
  if (code == none) return kErrNone;
  auto* country = new CountryItemIdentifier();
  if (country == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  country->SetCountryId(code);
  items->push_back(country);
  return kErrNone;
}

}  // namespace

ErrorType WorldLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  return AppendCountry(proxy()->Pick(x, y), proxy::WorldLayerProxy::kNoCountry, items);
}

ErrorType StoreLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  return AppendCountry(proxy()->Pick(x, y), proxy::StoreLayerProxy::kNoCountry, items);
}

ErrorType StoreLayer::Highlight(ItemIdentifier* item) {
  QELD_ASSERT_FATAL(item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  ErrorType error_ck = proxy()->HighlightCountry(static_cast<CountryItemIdentifier*>(item)->GetCountryId());
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType StoreLayer::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  QELD_ASSERT_FATAL(item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  return proxy()->GetCountryBBox(static_cast<CountryItemIdentifier*>(item)->GetCountryId(), box);
}

ErrorType GeoLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                              proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  SetMaxScaleDirectly(kDetailMaxScale);
  return kErrNone;
}

bool GeoLayer::AcceptsItemType(uint32_t type) {
  return type == ItemIdentifier::kStreet || type == ItemIdentifier::kHouseNumber ||
         type == ItemIdentifier::kCrossing || type == ItemIdentifier::kEdge;
}

ErrorType GeoLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  std::vector<proxy::GeoLayerProxy::PickedEdge> picked;
  ErrorType error_ck = proxy()->GetPickedEdges(x, y, &picked);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (const proxy::GeoLayerProxy::PickedEdge& edge : picked) {
    auto* item = new EdgeItemIdentifier();
    if (item == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    item->SetMapId(edge.mapId);
    item->SetElementId(edge.edgeId);
    item->SetPosition(edge.position);
    item->SetSide(static_cast<uint32_t>(edge.side));
    items->push_back(item);
  }
  return kErrNone;
}

namespace {

proxy::GeoLayerProxy::PickedRoad RoadOf(const GenericMapItemIdentifier& street) {
  proxy::GeoLayerProxy::PickedRoad road;
  road.mapId = street.GetMapId();
  road.roadId = static_cast<uint32_t>(street.GetElementId());
  return road;
}

}  // namespace

ErrorType GeoLayer::Highlight(ItemIdentifier* item) {
  QELD_ASSERT_FATAL(item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  ErrorType error_ck = kErrNotSupported;
  switch (item->GetType()) {
    case ItemIdentifier::kStreet:
      error_ck = proxy()->AddAndHighlightRoad(RoadOf(*static_cast<GenericMapItemIdentifier*>(item)));
      if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
      return error_ck;
    case ItemIdentifier::kHouseNumber: {
      auto* number = static_cast<HouseNumberItemIdentifier*>(item);
      // An address point belongs to no street drawn here.
      if (number->GetHouseNumberKind() == 3) return kErrNone;
      error_ck = proxy()->AddAndHighlightRoad(RoadOf(number->road));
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
      if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    default:
      return kErrNotSupported;
  }
}

ErrorType GeoLayer::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  QELD_ASSERT_FATAL(item != nullptr && AcceptsItemType(item->GetType()), "Invalid type");
  if (item->GetType() == ItemIdentifier::kStreet) {
    return proxy()->GetRoadBBox(RoadOf(*static_cast<GenericMapItemIdentifier*>(item)), box);
  }
  if (item->GetType() == ItemIdentifier::kEdge) {
    auto* edge = static_cast<EdgeItemIdentifier*>(item);
    proxy::GeoLayerProxy::PickedEdge record;
    record.mapId = edge->GetMapId();
    record.edgeId = edge->GetElementId();
    record.position = edge->GetPosition();
    record.side = static_cast<int32_t>(edge->GetSide());
    return proxy()->GetEdgeBBox(record, box);
  }
  return kErrNotSupported;
}

ErrorType SmokeLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                                proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = ExportOperation("SetSmokeColor", &SmokeLayer::SetSmokeColor);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SmokeLayer::SetSmokeColor(InputMessage* request) {
  uint32_t color = 0;
  ErrorType status = ReadColor(request, &color);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
  } else {
    status = proxy()->SetSmokeColor(color);
    if (status != kErrNone) QELD_ERROR_LINE(status);
  }
  return SendStatusMessage(status, request);
}

}  // namespace api
}  // namespace libqeld
