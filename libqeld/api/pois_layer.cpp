/*
 * Connects the client's requests and the map view's picking to the POI state held by the layer's
 * proxy. Construct exports the two operations and derives the initial maximum scale from the
 * display settings. Pick turns the proxy's POIs into items, and Highlight and GetItemBBox take
 * such items back and pass their element ids to the proxy. The two request handlers parse the
 * whole of their entries into local variables first and call the proxy afterwards, so a malformed
 * entry changes nothing.
 */
#include "libqeld/api/pois_layer.h"

#include <cstring>
#include <utility>

#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace api {

namespace {

// Length and bytes must both match, so neither "def" nor "defaults" passes for "default".
bool KeyIs(const InputMessage::String& key, const char* name) {
  return key.GetByteLength() == std::strlen(name) && std::memcmp(key.GetText(), name, key.GetByteLength()) == 0;
}

// A category key: every capital T dropped, decimal digits left (none: 0),
// taken modulo 2^32. False for any other character.
bool CategoryOfKey(const InputMessage::String& key, uint32_t* category) {
  uint32_t value = 0;
  const char* text = key.GetText();
  for (uint32_t i = 0; i < key.GetByteLength(); ++i) {
    // The letter is skipped wherever it stands: "T12" and "1T2" both give 12.
    if (text[i] == 'T') continue;
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  *category = value;
  return true;
}

// After blanks and tabs, one or more decimal digits (modulo 2^32);
// kErrEmpty when no digit stands there (the position then stays).
ErrorType ReadDigits(InputMessage* request, uint32_t* out) {
  const char* text = request->GetArguments();
  const uint32_t length = request->GetArgumentsLength();
  uint32_t at = 0;
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  const uint32_t first = at;
  uint32_t value = 0;
  while (at < length && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    ++at;
  }
  if (at == first) return kErrEmpty;
  // Only a successful read moves the request. For "  24," the digits start at 2 and end at 4, so
  // the position advances by 4 and the comma is left for the caller's ReadChar.
  request->SetPosition(request->GetPosition() + at);
  *out = value;
  return kErrNone;
}

}  // namespace

// The logged line numbers and the items between their brackets are fixed:
// each line names the step that failed, whatever the layout of this file.
ErrorType PoisLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                               proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 42);
    return error_ck;
  }
  error_ck = ExportOperation("SetCategoriesVisibility", &PoisLayer::SetCategoriesVisibility);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 45);
    return error_ck;
  }
  error_ck = ExportOperation("SetIconSizes", &PoisLayer::SetIconSizes);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 46);
    return error_ck;
  }
  // The largest class maximum, read once.
  const map::DisplayScheme* settings = map_proxy != nullptr ? map_proxy->GetDisplaySettings() : nullptr;
  // Without a map proxy or settings, the maximum scale stays as the base class left it.
  if (settings != nullptr) {
    // Starting from 0 keeps the result from going negative. Class maxima of 200, 600 and 400 would
    // give 600.
    float max_scale = 0;
    for (uint32_t c = proxy::PoisLayerProxy::kFirstClass; c <= proxy::PoisLayerProxy::kLastClass; ++c) {
      const float value = settings->GetFirst(map::DisplayScheme::kPoiRanges, static_cast<int32_t>(c));
      if (value >= max_scale) max_scale = value;
    }
    SetMaxScaleDirectly(max_scale);
  }
  return kErrNone;
}

bool PoisLayer::AcceptsItemType(uint32_t type) { return type == ItemIdentifier::kPoi; }

ErrorType PoisLayer::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  std::vector<proxy::PoisLayerProxy::PoiDisplayData> picked;
  // The POIs are fetched into a local list first, so a failed pick adds nothing to the caller's
  // items.
  ErrorType error_ck = proxy()->GetPickedPois(x, y, &picked);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 60);
    return error_ck;
  }
  for (const proxy::PoisLayerProxy::PoiDisplayData& poi : picked) {
    // The new items are appended to what the list already holds and are left to the caller;
    // nothing here deletes them.
    auto* item = new GenericMapItemIdentifier(ItemIdentifier::kPoi);
    if (item == nullptr) {
      // Written twice: once for the allocation, once for the pick.
      QELD_ERROR_LINE_AT(libqeld::kErrNoMemory, 65);
      QELD_ERROR_LINE_AT(libqeld::kErrNoMemory, 65);
      return kErrNoMemory;
    }
    // An id of 0x0012000000000345 gives map id 0x12. The element id keeps the whole value, map
    // bits included, because Highlight and GetItemBBox hand it back to the proxy.
    item->SetMapId(static_cast<uint16_t>(poi.id >> 48));
    item->SetElementId(poi.id);
    items->push_back(item);
  }
  return kErrNone;
}

ErrorType PoisLayer::Highlight(ItemIdentifier* item) {
  // The cast below is unchecked. It relies on an item of kind kPoi being a
  // GenericMapItemIdentifier, which is how Pick creates them.
  QELD_ASSERT_FATAL_AT(77, item != nullptr && item->GetType() == ItemIdentifier::kPoi, "Invalid type");
  return proxy()->HighlightPoi(static_cast<GenericMapItemIdentifier*>(item)->GetElementId());
}

ErrorType PoisLayer::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  // The message of this check has always carried a leading blank.
  QELD_ASSERT_FATAL_AT(86, item != nullptr && item->GetType() == ItemIdentifier::kPoi, " Invalid type");
  return proxy()->GetPoiBBox(static_cast<GenericMapItemIdentifier*>(item)->GetElementId(), box);
}

ErrorType PoisLayer::SetCategoriesVisibility(InputMessage* request) {
  // Everything is read before anything is applied.
  std::vector<std::pair<uint32_t, bool>> entries;
  ErrorType status = request->ReadChar('{');
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 117);
    return SendStatusMessage(kErrEmpty, request);
  }
  for (;;) {
    InputMessage::String key;
    // A missing key or colon is no error by itself: the loop ends, and the check for the closing
    // brace decides whether the dictionary is accepted.
    if (request->ReadIdentifier(&key) != kErrNone || request->ReadChar(':') != kErrNone) break;
    uint32_t category = 0;
    // Entries gathered so far are dropped with the local vector; none has reached the proxy yet.
    if (!CategoryOfKey(key, &category)) return SendStatusMessage(kErrArgument, request);
    bool shown = false;
    status = request->ReadBoolean(&shown);
    if (status != kErrNone) {
      QELD_ERROR_LINE_AT(status, 125);
      return SendStatusMessage(kErrEmpty, request);
    }
    entries.emplace_back(category, shown);
    if (request->ReadChar(',') != kErrNone) break;
  }
  status = request->ReadChar('}');
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 135);
    return SendStatusMessage(kErrEmpty, request);
  }
  for (const auto& entry : entries) {
    // The first refusal stops the loop and becomes the reply's code, but entries applied before it
    // stay in effect. An empty dictionary leaves status at kErrNone from the closing brace.
    status = proxy()->SetCategoryVisibility(entry.first, entry.second);
    if (status != kErrNone) {
      QELD_ERROR_LINE_AT(status, 139);
      break;
    }
  }
  // The proxy's result goes to the client in the reply, while the return value only tells how
  // sending that reply went.
  const ErrorType error_ck = SendStatusMessage(status, request);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 143);
  return error_ck;
}

ErrorType PoisLayer::SetIconSizes(InputMessage* request) {
  // Starting from the current sizes lets an omitted key keep its value: with 24 and 32 in force,
  // {highlight:48} ends in SetIconSizes(24, 48).
  uint32_t sizes[2] = {proxy()->GetDefaultIconSize(), proxy()->GetHighlightedIconSize()};
  ErrorType rv = request->ReadChar('{');
  if (rv != kErrNone) {
    QELD_ERROR_LINE_AT(rv, 159);
    return SendStatusMessage(kErrEmpty, request);
  }
  for (;;) {
    InputMessage::String key;
    if (request->ReadIdentifier(&key) != kErrNone || request->ReadChar(':') != kErrNone) break;
    int slot = -1;
    if (KeyIs(key, "default")) slot = 0;
    if (KeyIs(key, "highlight")) slot = 1;
    if (slot < 0) return SendStatusMessage(kErrInvalidDictionaryKey, request);
    // Writes only the local copy, so an error in a later entry still leaves both sizes in force.
    // If a key is repeated, its last number counts.
    rv = ReadDigits(request, &sizes[slot]);
    if (rv != kErrNone) {
      if (slot == 0) {
        QELD_ERROR_LINE_AT(rv, 163);
      } else {
        QELD_ERROR_LINE_AT(rv, 165);
      }
      return SendStatusMessage(rv, request);
    }
    if (request->ReadChar(',') != kErrNone) break;
  }
  // What follows the last entry is not examined.
  rv = proxy()->SetIconSizes(sizes[0], sizes[1]);
  if (rv != kErrNone) QELD_ERROR_LINE_AT(rv, 176);
  const ErrorType error_ck = SendStatusMessage(rv, request);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 179);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
