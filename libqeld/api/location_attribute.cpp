/*
 * Holds a coordinate as a committed pair and a pending pair, so that a request can be parsed in
 * full before it takes effect. StartAttributeChange writes only the pending pair; CommitChange
 * then makes it the value, or CancelChange drops it. GetValue and ToPoint2D use the committed
 * pair, so a change under way does not show in them.
 */
#include "libqeld/api/location_attribute.h"

#include "libqeld/api/input_message.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/output_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// One character after blanks and tabs; kErrEmpty when none is left.
ErrorType ReadKind(InputMessage* request, char* out) {
  // The character is handed over unchecked, whatever it is. The position moves past the blanks and
  // the character itself, hence the added 1; when nothing is left it does not move.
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

// Both pairs start equal, so no change is pending even if the base construction fails.
ErrorType LocationAttribute::Construct(AbstractManagedObject* owner, const char* name) {
  lat_ = pending_lat_ = 0;
  lon_ = pending_lon_ = 0;
  ErrorType error_ck = AbstractManagedAttribute::Construct(owner, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The logged line numbers of the reader, the writer and the conversion are
// fixed: each names the step that failed, whatever the layout of this file.
ErrorType LocationAttribute::StartAttributeChange(InputMessage* request) {
  char kind = 0;
  ErrorType error_ck = request->ReadChar('[');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 122);
    return error_ck;
  }
  error_ck = ReadKind(request, &kind);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 124);
    return error_ck;
  }
  error_ck = request->ReadChar(',');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 126);
    return error_ck;
  }
  // Either case is taken. With another letter nothing is read before the bracket: "[X,]" succeeds
  // and leaves the pending pair as it was, while "[X,1]" fails at the bracket.
  if (kind == 'C' || kind == 'c') {
    // Numbers go straight into the pending fields, so a later failure leaves them half changed.
    // With 13.5, 52.5 committed, "[C,9.0" cut short there leaves a pending longitude of 9.0;
    // CancelChange brings back 13.5.
    error_ck = request->ReadFloat(&pending_lon_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 128);
      return error_ck;
    }
    error_ck = request->ReadChar(',');
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 130);
      return error_ck;
    }
    error_ck = request->ReadFloat(&pending_lat_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 132);
      return error_ck;
    }
  }
  error_ck = request->ReadChar(']');
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 136);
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

// Longitude comes before latitude, the order the reader expects. A failure part way leaves the
// text already put in the message.
ErrorType LocationAttribute::GetValue(OutputMessage* message) {
  ErrorType error_ck = PutResult(message->PutRaw("[C,"));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 157);
    return error_ck;
  }
  error_ck = PutResult(message->PutFloat(lon_));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 159);
    return error_ck;
  }
  error_ck = PutResult(message->PutChar(','));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 161);
    return error_ck;
  }
  error_ck = PutResult(message->PutFloat(lat_));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 163);
    return error_ck;
  }
  error_ck = PutResult(message->PutChar(']'));
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 165);
  return error_ck;
}

// The comparison is exact, so a request that repeats the committed numbers does not count as a
// change.
bool LocationAttribute::IsChangePending() const { return lat_ != pending_lat_ || lon_ != pending_lon_; }

ErrorType LocationAttribute::ToPoint2D(map::units::Point2D* out) const {
  // WgsPoint2D is filled by position, longitude first; swapping the two would still compile.
  ErrorType error_ck = map::units::Convert(map::WgsPoint2D{lon_, lat_}, out);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 180);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
