// The map view's operations on how the map looks: the colours of the day
// and night styles, the store map's named colours and country states, the
// map mode ("default" road map or "store" world map) and texture resources.
//
// The list replies repeat the argument's brackets and commas with one
// status name per entry. A failure after the arguments were taken (telling
// the layers, restoring the view) is answered with its error.
#include <cstring>
#include <string>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// A reply under construction: appended text, then sent or dropped.
class ListReply {
 public:
  // The reply starts out with a success prefix, before anything has been parsed. The message may
  // be null, so callers check Made() before the first Put, which dereferences it.
  ListReply(AbstractManagedObject* owner, InputMessage* request)
      : owner_(owner), request_(request), message_(owner->CreateStatusPrefix(kErrNone, request)) {}
  // Frees a message that was never sent, so an operation may leave early without cleaning up.
  // After a successful Finish the pointer is null and nothing is deleted.
  ~ListReply() { delete message_; }
  bool Made() const { return message_ != nullptr; }
  ErrorType Put(const char* text) { return PutResult(message_->PutRaw(text)); }
  ErrorType Put(ErrorType status) { return Put(ErrorTypeName(status)); }
  // The line end and the reply; or, for an error, the status reply alone.
  ErrorType Finish(ErrorType status) {
    // The line end is itself a Put that can fail, so the status is tested again afterwards. On an
    // error the partly written list stays in message_ for the destructor, and the client gets only
    // the status.
    if (status == kErrNone) status = Put("\n");
    if (status != kErrNone) {
      QELD_ERROR_LINE(status);
      return owner_->SendStatusMessage(status, request_);
    }
    OutputMessage* message = message_;
    // Cleared before sending, because the destructor would otherwise delete a message that has
    // been handed on.
    message_ = nullptr;
    return owner_->SendMessage(message);
  }

 private:
  AbstractManagedObject* owner_;
  InputMessage* request_;
  OutputMessage* message_;
};

// Splits the packed value that ReadColor produces, highest byte first: 0x102030FF gives 0x10,
// 0x20, 0x30 and 0xFF. Each cast keeps just the low eight bits of the shifted value.
graphics::Color ToColor(uint32_t rgba) {
  return graphics::Color{static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                         static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
}

// An identifier and ":"; false when either is missing (the dictionary ends).
bool ReadKey(InputMessage* request, libutils::VornString<>* key) {
  // A false result is not an error to the loops that call this. They simply stop, and the check
  // for the closing "}" that follows decides whether the dictionary really ended there.
  return request->ReadIdentifier(key) == kErrNone && request->ReadChar(':') == kErrNone;
}

// After an entry: a "," in the message goes on into the reply.
ErrorType CopyComma(InputMessage* request, ListReply* reply) {
  // A missing comma counts as success, since the last entry has none. The next ReadKey, not the
  // comma, decides whether the loop goes on.
  return request->ReadChar(',') == kErrNone ? reply->Put(",") : kErrNone;
}

}  // namespace

ErrorType Map::SetDayStyle(InputMessage* request) { return SetStyleColors(request, false); }

ErrorType Map::SetNightStyle(InputMessage* request) { return SetStyleColors(request, true); }

// Shared by the day and night operations, which differ only in the setter chosen. For
// {a:[#102030,#405060],b:[#000000]} the reply holds two status names in "[...]", and b passes no
// second colour.
ErrorType Map::SetStyleColors(InputMessage* request, bool night) {
  ListReply reply(this, request);
  if (!reply.Made()) return Reply(kErrNoMemory, request);
  ErrorType status = request->ReadChar('{');
  if (status == kErrNone) status = reply.Put("[");
  libutils::VornString<> key;
  while (status == kErrNone && ReadKey(request, &key)) {
    uint32_t first = 0;
    uint32_t second = 0;
    bool has_second = false;
    status = request->ReadChar('[');
    if (status == kErrNone) status = ReadColor(request, &first);
    // The comma is optional here, but once it is read a second colour must follow, or the whole
    // request fails.
    if (status == kErrNone && request->ReadChar(',') == kErrNone) {
      status = ReadColor(request, &second);
      has_second = true;
    }
    if (status == kErrNone) status = request->ReadChar(']');
    if (status != kErrNone) break;
    const graphics::Color second_color = ToColor(second);
    // One colour keeps the slot's second one.
    const graphics::Color* second_ptr = has_second ? &second_color : nullptr;
    const ErrorType result = night ? GetProxy()->SetNightStyle(key, ToColor(first), second_ptr)
                                   : GetProxy()->SetDayStyle(key, ToColor(first), second_ptr);
    // The setter's result is written into the list and does not stop the loop, so one refused key
    // leaves the others to be applied. Only a parse or write failure ends the request.
    status = reply.Put(result);
    if (status == kErrNone) status = CopyComma(request, &reply);
  }
  if (status == kErrNone) status = reply.Put("]");
  if (status == kErrNone) status = request->ReadChar('}');
  // Sent once after the closing "}", not per entry. A syntax error further up skips it, though the
  // entries before the error have already been given to the proxy.
  if (status == kErrNone) status = NotifyColorsChanged();
  return reply.Finish(status);
}

ErrorType Map::SetStoreColors(InputMessage* request) {
  ListReply reply(this, request);
  if (!reply.Made()) return Reply(kErrNoMemory, request);
  ErrorType status = request->ReadChar('{');
  if (status == kErrNone) {
    status = reply.Put("[");
    libutils::VornString<> name;
    while (status == kErrNone && ReadKey(request, &name)) {
      uint32_t color = 0;
      status = ReadColor(request, &color);
      if (status != kErrNone) break;
      status = reply.Put(GetProxy()->SetStoreColors(name, ToColor(color)));
      if (status == kErrNone) status = CopyComma(request, &reply);
    }
    if (status == kErrNone) status = reply.Put("]");
    if (status == kErrNone) status = request->ReadChar('}');
    // Without active graphics the colours are just stored in the proxy and the layer is not told.
    if (status == kErrNone && GraphicsActive()) {
      status = store_layer_ != nullptr ? store_layer_->OnColorsChanged() : kErrNotLoaded;
    }
  }
  // A dictionary cut short answers what was done.
  if (status == kErrEmpty) status = kErrNone;
  return reply.Finish(status);
}

// Shows either the store layer or the road map's layers. Every layer pointer is used unchecked, so
// all of them must exist before this is called.
void Map::SetModeVisibility(bool store) {
  store_layer_->SetVisibleDirectly(store);
  world_layer_->SetVisibleDirectly(!store);
  world_names_layer_->SetVisibleDirectly(!store);
  geo_layer_->SetVisibleDirectly(!store);
  names_layer_->SetVisibleDirectly(!store);
  settlements_layer_->SetVisibleDirectly(!store);
  polygons_layer_->SetVisibleDirectly(!store);
  pois_layer_->SetVisibleDirectly(!store);
  // The buildings and landmarks also depend on the buildings3d_ setting, so going back to the
  // default mode does not show them while it is off.
  const bool buildings = !store && buildings3d_.GetCurrent();
  buildings_layer_->SetVisibleDirectly(buildings);
  landmarks_layer_->SetVisibleDirectly(buildings);
}

ErrorType Map::EnableMode(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  if (status != kErrNone) return Reply(status, request);
  const std::string mode(name.GetText(), name.GetByteLength());
  // Asking for the current mode succeeds without doing anything. This keeps PushContext and
  // PopContext paired: a repeated "store" would otherwise push a second time.
  if (mode == mode_) return Reply(kErrNone, request);
  // An unknown mode changes nothing: taking it would leave the next
  // "default" without a saved view to go back to.
  if (mode != "default" && mode != "store") return Reply(kErrNotSupported, request);
  mode_ = mode;
  status = GetProxy()->OnModeChanged();
  if (status != kErrNone) return Reply(status, request);
  proxy::MapProxyST* p = GetProxy();
  if (mode == "default") {
    SetModeVisibility(false);
    status = p->PopContext();
  } else {
    SetModeVisibility(true);
    // The view has to be saved before the zoom below changes it, since PopContext brings it back
    // when the mode returns to "default".
    status = p->PushContext();
    if (status == kErrNone) status = p->ZoomToWorldOverview(0, 0.0f);
    if (status == kErrNone) status = p->SetupRotationAnimation(0, 0.0f, 0.0f, 0.0f);
  }
  return Reply(status, request);
}

// The reply nests like the argument but leaves out the state names: {x:[1,2],y:[3]} is answered
// with two status names in the first inner list and one in the second.
ErrorType Map::SetCountryCodeState(InputMessage* request) {
  if (store_layer_ == nullptr) return Reply(kErrNotLoaded, request);
  ListReply reply(this, request);
  if (!reply.Made()) return Reply(kErrNoMemory, request);
  ErrorType status = request->ReadChar('{');
  if (status == kErrNone) status = reply.Put("{");
  libutils::VornString<> state;
  while (status == kErrNone && ReadKey(request, &state)) {
    status = request->ReadChar('[');
    if (status == kErrNone) status = reply.Put("[");
    while (status == kErrNone) {
      uint32_t code = 0;
      // A number must follow both "[" and each comma, so an empty list of codes fails the request.
      status = request->ReadUint32(&code);
      if (status == kErrNone) status = reply.Put(store_layer_->proxy()->SetCountryCodeState(code, state));
      if (status != kErrNone) break;
      if (request->ReadChar(',') != kErrNone) break;
      status = reply.Put(",");
    }
    if (status == kErrNone) status = request->ReadChar(']');
    if (status == kErrNone) status = reply.Put("]");
    if (status == kErrNone) status = CopyComma(request, &reply);
  }
  if (status == kErrNone) status = request->ReadChar('}');
  if (status == kErrNone) status = reply.Put("}");
  // One notification covers all the codes changed above, and it is skipped while graphics are
  // inactive.
  if (status == kErrNone && GraphicsActive()) status = store_layer_->OnColorsChanged();
  return reply.Finish(status);
}

ErrorType Map::ResetCountryCodeStates(InputMessage* request) {
  if (store_layer_ == nullptr) return Reply(kErrNotLoaded, request);
  ErrorType status = store_layer_->proxy()->ResetCountryCodeStates();
  if (status == kErrNone && GraphicsActive()) status = store_layer_->OnColorsChanged();
  return Reply(status, request);
}

// Each entry is a name with an image string and a list of six numbers, in the shape
// name:[image,[n,n,n,n,n,n]]. The reply has one status name per entry, and no layer is notified.
ErrorType Map::SetTextureResources(InputMessage* request) {
  ListReply reply(this, request);
  if (!reply.Made()) return Reply(kErrNoMemory, request);
  ErrorType status = request->ReadChar('{');
  if (status == kErrNone) status = reply.Put("[");
  libutils::VornString<> name;
  while (status == kErrNone && ReadKey(request, &name)) {
    libutils::VornString<> image;
    uint16_t values[6] = {0, 0, 0, 0, 0, 0};
    status = request->ReadChar('[');
    if (status == kErrNone) status = request->ReadString(&image);
    if (status == kErrNone) status = request->ReadChar(',');
    if (status == kErrNone) status = request->ReadChar('[');
    // Exactly six values are required: a comma is demanded before each but the first, and a
    // seventh would fail at the "]" check.
    for (int i = 0; i < 6 && status == kErrNone; ++i) {
      if (i > 0) status = request->ReadChar(',');
      uint32_t value = 0;
      if (status == kErrNone) status = request->ReadUint32(&value);
      values[i] = static_cast<uint16_t>(value);
    }
    // The first bracket closes the six numbers, the second the entry.
    if (status == kErrNone) status = request->ReadChar(']');
    if (status == kErrNone) status = request->ReadChar(']');
    if (status != kErrNone) break;
    status = reply.Put(proxy::MapProxyST::AddTextureResource(name, image, values));
    if (status == kErrNone) status = CopyComma(request, &reply);
  }
  if (status == kErrNone) status = reply.Put("]");
  if (status == kErrNone) status = request->ReadChar('}');
  return reply.Finish(status);
}

}  // namespace api
}  // namespace libqeld
