#include "libqeld/api/location.h"

#include <cstring>

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType Location::Read(Location* location, InputMessage* in) {
  libutils::VornString<> token;
  ErrorType error_ck = in->ReadChar('[');
  if (error_ck == kErrNone) error_ck = in->ReadIdentifier(&token);
  if (error_ck == kErrNone) {
    if (std::strcmp(token.GetText(), "C") == 0) {
      location->kind = kCoordinate;
    } else if (std::strcmp(token.GetText(), "L") == 0) {
      location->kind = kNamed;
    } else {
      QELD_ERROR_LINE(kErrSyntax);
      return kErrSyntax;
    }
    error_ck = in->ReadChar(',');
  }
  if (error_ck == kErrNone && location->kind == kCoordinate) {
    error_ck = in->ReadFloat(&location->longitude);
    if (error_ck == kErrNone) error_ck = in->ReadChar(',');
    if (error_ck == kErrNone) error_ck = in->ReadFloat(&location->latitude);
  } else if (error_ck == kErrNone) {
    error_ck = in->ReadIdentifier(&location->name);
  }
  if (error_ck == kErrNone) error_ck = in->ReadChar(']');
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Location::Put(const Location& location, OutputText* out) {
  if (location.kind != kCoordinate && location.kind != kNamed) return kErrNone;
  ErrorType error_ck = ItemIdentifier::Put(out->PutChar('['));
  if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutChar(location.kind == kCoordinate ? 'C' : 'L'));
  if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutChar(','));
  if (location.kind == kCoordinate) {
    if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutFloat(location.longitude));
    if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutChar(','));
    if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutFloat(location.latitude));
  } else if (error_ck == kErrNone) {
    error_ck = ItemIdentifier::Put(out->PutRaw(location.name));
  }
  if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutChar(']'));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
