// The map view's operations on map items: "Pick" (the items of the layers
// under a screen point, then the point's own coordinate) and "Highlight"
// (each identifier offered to the layers that accept its kind).
#include <cmath>
#include <vector>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/api/map.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace api {

namespace {

// Owns the identifiers it holds.
struct ItemList {
  ~ItemList() {
    for (ItemIdentifier* item : items) delete item;
  }
  std::vector<ItemIdentifier*> items;
};

// "[", the identifiers separated by ",", "]" and the line end.
int PutItems(OutputMessage* message, const std::vector<ItemIdentifier*>& items) {
  int written = message->PutChar('[');
  for (size_t i = 0; i < items.size() && written == libcommon::parsing::kParseDone; ++i) {
    if (i > 0) written = message->PutChar(',');
    if (written == libcommon::parsing::kParseDone && items[i]->Write(message) != kErrNone) {
      written = libcommon::parsing::kParseNoMemory;
    }
  }
  if (written == libcommon::parsing::kParseDone) written = message->PutRaw("]\n");
  return written;
}

}  // namespace

ErrorType Map::ParseItemIdentifiers(InputMessage* request, std::vector<ItemIdentifier*>* items) {
  ErrorType error_ck = request->ReadChar('[');
  if (error_ck != kErrNone) return error_ck;
  for (;;) {
    ItemIdentifier* item = nullptr;
    if (ItemIdentifier::GetObject(request, &item) != kErrNone) {
      // The object of a token that failed to read is still ours.
      delete item;
      break;
    }
    items->push_back(item);
    if (request->ReadChar(',') != kErrNone) break;
  }
  return request->ReadChar(']');
}

ErrorType Map::Pick(InputMessage* request) {
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return Reply(kErrNoMemory, request);
  int32_t x = 0;
  int32_t y = 0;
  ErrorType status = ReadPoint(request, &x, &y);
  ItemList picked;
  const float scale = GetProxy()->GetScale();
  // From the top layer down.
  for (auto it = layers_.rbegin(); status == kErrNone && it != layers_.rend(); ++it) {
    AbstractLayer* layer = *it;
    if (!layer->IsVisible(scale) || layer->GetGraphicsState() != AbstractLayer::kGraphicsInitialised) continue;
    status = layer->Pick(x, y, &picked.items);
  }
  double world[3] = {0, 0, 0};
  const graphics::scene::CameraSceneNode* camera = GetProxy()->GetCamera();
  if (status == kErrNone && camera != nullptr && camera->ScreenToWorld(x, y, world) == kErrNone) {
    // The coordinate of the whole map unit under the point.
    map::WgsPoint2D wgs;
    status = proxy::MapProxyST::UnitsToWgs(world[0], world[1], &wgs.lon, &wgs.lat);
    if (status == kErrNone && map::units::IsValidMercatorWgsPoint(wgs)) {
      auto* coordinate = new CoordinateItemIdentifier();
      if (coordinate == nullptr) status = kErrNoMemory;
      if (coordinate != nullptr) {
        coordinate->SetCoordinate(wgs.lon, wgs.lat);
        picked.items.push_back(coordinate);
      }
    }
  }
  if (status != kErrNone) {
    delete message;
    return Reply(status, request);
  }
  const int written = PutItems(message, picked.items);
  if (written != libcommon::parsing::kParseDone) {
    delete message;
    return Reply(PutResult(written), request);
  }
  return SendMessage(message);
}

ErrorType Map::Highlight(InputMessage* request) {
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return Reply(kErrNoMemory, request);
  ItemList items;
  const ErrorType status = ParseItemIdentifiers(request, &items.items);
  if (status != kErrNone) {
    delete message;
    return Reply(status, request);
  }
  int written = message->PutChar('[');
  for (size_t i = 0; i < items.items.size() && written == libcommon::parsing::kParseDone; ++i) {
    ItemIdentifier* item = items.items[i];
    // The first layer's answer that is not kErrNotSupported stands, unless
    // it was a success that a later layer's failure replaces.
    ErrorType item_status = kErrNotSupported;
    for (AbstractLayer* layer : layers_) {
      if (!layer->AcceptsItemType(item->GetType())) continue;
      const ErrorType result = layer->Highlight(item);
      if ((item_status == kErrNone || item_status == kErrNotSupported) && result != kErrNotSupported) {
        item_status = result;
      }
    }
    if (i > 0) written = message->PutChar(',');
    if (written == libcommon::parsing::kParseDone) written = message->PutRaw(ErrorTypeName(item_status));
  }
  if (written == libcommon::parsing::kParseDone) written = message->PutRaw("]\n");
  if (written != libcommon::parsing::kParseDone) {
    delete message;
    return Reply(PutResult(written), request);
  }
  return SendMessage(message);
}

}  // namespace api
}  // namespace libqeld
