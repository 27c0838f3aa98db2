/*
 * Builds reply lines in steps: a shared helper writes the start that status and data lines have in
 * common, and the status forms add the error's name and differ only in the character after it.
 */
#include "libqeld/api/reply_lines.h"

#include "libcommon/parsing/parse_status.h"

namespace libqeld {
namespace api {
namespace {

using libcommon::parsing::kParseDone;

// The number, ',', `kind`, ','.
int PutLineStart(OutputMessage* message, char kind, uint32_t request_number) {
  // Each write runs only if the one before it succeeded, so the first failing status is the one
  // returned. Number 42 with kind 'S' gives "42,S,".
  int status = message->PutUint32(request_number);
  if (status == kParseDone) status = message->PutChar(',');
  if (status == kParseDone) status = message->PutChar(kind);
  if (status == kParseDone) status = message->PutChar(',');
  return status;
}

}  // namespace

int PutStatusHeader(OutputMessage* message, ErrorType status, uint32_t request_number) {
  int result = PutLineStart(message, 'S', request_number);
  const char* name = ErrorTypeName(status);
  // An error value without a name is written under kErrGeneral's name, so the field after the kind
  // is not left out.
  if (result == kParseDone) result = message->PutRaw(name != nullptr ? name : ErrorTypeName(kErrGeneral));
  return result;
}

int PutStatusReply(OutputMessage* message, ErrorType status, uint32_t request_number) {
  int result = PutStatusHeader(message, status, request_number);
  if (result == kParseDone) result = message->PutChar('\n');
  return result;
}

int PutStatusPrefix(OutputMessage* message, ErrorType status, uint32_t request_number) {
  int result = PutStatusHeader(message, status, request_number);
  if (result == kParseDone) result = message->PutChar(' ');
  return result;
}

int PutDataHeader(OutputMessage* message, uint32_t request_number) {
  return PutLineStart(message, 'D', request_number);
}

}  // namespace api
}  // namespace libqeld
