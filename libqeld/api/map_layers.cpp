#include "libqeld/api/map_layers.h"

#include <string>

#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// Reads "," and an instance path that must name a registered object.
ErrorType ReadObjectPath(InputMessage* request) {
  InputMessage::String path;
  ErrorType error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadInstancePath(&path);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  Qeld* qeld = Qeld::GetInstance();
  RootObject* root = qeld != nullptr ? qeld->GetRoot() : nullptr;
  if (root == nullptr || root->FindObject(std::string(path.GetText(), path.GetByteLength())) == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  return kErrNone;
}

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

ErrorType NavigationLayer::ConstructKind() { return compass_.Construct(this, "compass", false); }

ErrorType NavigationLayer::ReadMonitor(InputMessage* request) { return ReadObjectPath(request); }

ErrorType RouteLayer::ConstructKind() { return instruction_preview_.Construct(this, "instruction_preview", false); }

ErrorType RouteLayer::ReadRouteAndMonitor(InputMessage* request) {
  ErrorType error_ck = ReadObjectPath(request);
  if (error_ck == kErrNone) error_ck = ReadObjectPath(request);
  return error_ck;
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
