/*
 * Converts a location between its bracketed text and the struct. Read takes the kind token first,
 * which decides whether two numbers or a name follow; Put writes the same form back. In both, each
 * step runs only if the one before succeeded, so the first failure is the code returned and
 * logged.
 */
#include "libqeld/api/location.h"

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/output_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// The ranges are spelled out, so the result does not depend on the locale. A comma, bracket, dot
// or non-ASCII byte ends a token.
bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A run of letters, digits, '_' and '-' at the read position (blanks
// before it skipped); kErrEmpty when none stands there.
ErrorType ReadToken(InputMessage* request, const char** start, uint32_t* length) {
  // Offsets here count from the read position. For "  L,x" the blanks give first = 2 and the scan
  // stops at 3, so the length is 1 and the position moves on by 3. The token returned points into
  // the request's text and is not terminated.
  const char* text = request->GetArguments();
  const uint32_t end = request->GetArgumentsLength();
  uint32_t at = 0;
  while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
  const uint32_t first = at;
  while (at < end && IsTokenChar(text[at])) ++at;
  if (at == first) return kErrEmpty;
  *start = text + first;
  *length = at - first;
  request->SetPosition(request->GetPosition() + at);
  return kErrNone;
}

}  // namespace

ErrorType Location::Read(Location* location, InputMessage* request) {
  ErrorType error_ck = request->ReadChar('[');
  const char* token = nullptr;
  uint32_t length = 0;
  if (error_ck == kErrNone) error_ck = ReadToken(request, &token, &length);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The length test refuses tokens such as "CL", whose first letter alone would pass. Lower-case
  // letters are refused as well.
  if (length != 1 || (token[0] != 'C' && token[0] != 'L')) {
    QELD_ERROR_LINE(kErrSyntax);
    return kErrSyntax;
  }
  error_ck = request->ReadChar(',');
  if (error_ck == kErrNone && token[0] == 'C') {
    location->kind = kCoordinate;
    error_ck = request->ReadFloat(&location->longitude);
    if (error_ck == kErrNone) error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = request->ReadFloat(&location->latitude);
  } else if (error_ck == kErrNone) {
    location->kind = kNamed;
    const char* name = nullptr;
    uint32_t name_length = 0;
    error_ck = ReadToken(request, &name, &name_length);
    // Assign reports failure only as false, which is passed on as a lack of memory.
    if (error_ck == kErrNone && !location->name.Assign(name, name_length)) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Location::Put(const Location& location, OutputMessage* message) {
  using libcommon::parsing::kParseDone;
  // A kind that is neither of the two keeps this status and so succeeds with nothing written.
  int status = kParseDone;
  if (location.kind == kCoordinate) {
    status = message->PutRaw("[C,");
    if (status == kParseDone) status = message->PutFloat(location.longitude);
    if (status == kParseDone) status = message->PutChar(',');
    if (status == kParseDone) status = message->PutFloat(location.latitude);
    if (status == kParseDone) status = message->PutChar(']');
  } else if (location.kind == kNamed) {
    status = message->PutRaw("[L,");
    // The name goes out without quotes or escapes. It reads back only if it is not empty and keeps
    // to the characters IsTokenChar accepts.
    if (status == kParseDone) status = message->PutRaw(location.name);
    if (status == kParseDone) status = message->PutChar(']');
  }
  ErrorType error_ck = PutResult(status);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
