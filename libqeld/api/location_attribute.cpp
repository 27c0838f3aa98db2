#include "libqeld/api/location_attribute.h"

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/output_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// One character after blanks and tabs; kErrEmpty when none is left.
ErrorType ReadKind(InputMessage* request, char* out) {
  const char* text = request->GetArguments();
  uint32_t length = request->GetArgumentsLength();
  uint32_t skipped = 0;
  while (skipped < length && (text[skipped] == ' ' || text[skipped] == '\t')) ++skipped;
  if (skipped == length) return kErrEmpty;
  *out = text[skipped];
  request->SetPosition(request->GetPosition() + skipped + 1);
  return kErrNone;
}

}  // namespace

ErrorType LocationAttribute::Construct(AbstractManagedObject* owner, const char* name) {
  lat_ = pending_lat_ = 0;
  lon_ = pending_lon_ = 0;
  ErrorType error_ck = AbstractManagedAttribute::Construct(owner, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType LocationAttribute::StartAttributeChange(InputMessage* request) {
  char kind = 0;
  ErrorType error_ck = request->ReadChar('[');
  if (error_ck == kErrNone) error_ck = ReadKind(request, &kind);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone && (kind == 'C' || kind == 'c')) {
    error_ck = request->ReadFloat(&pending_lon_);
    if (error_ck == kErrNone) error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = request->ReadFloat(&pending_lat_);
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

void LocationAttribute::CancelChange() {
  pending_lat_ = lat_;
  pending_lon_ = lon_;
}

void LocationAttribute::CommitChange() {
  lat_ = pending_lat_;
  lon_ = pending_lon_;
}

ErrorType LocationAttribute::GetValue(OutputMessage* message) {
  int status = message->PutRaw("[C,");
  if (status == libcommon::parsing::kParseDone) status = message->PutFloat(lon_);
  if (status == libcommon::parsing::kParseDone) status = message->PutChar(',');
  if (status == libcommon::parsing::kParseDone) status = message->PutFloat(lat_);
  if (status == libcommon::parsing::kParseDone) status = message->PutChar(']');
  ErrorType error_ck = PutResult(status);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool LocationAttribute::IsChangePending() const { return lat_ != pending_lat_ || lon_ != pending_lon_; }

ErrorType LocationAttribute::ToPoint2D(map::units::Point2D* out) const {
  ErrorType error_ck = map::units::Convert(map::WgsPoint2D{lon_, lat_}, out);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
