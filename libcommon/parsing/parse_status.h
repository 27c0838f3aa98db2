// Statuses of the message readers and writers, and their mapping to the
// engine's result codes. Every reader of BaseMessage and every writer of
// BaseOutputMessage answers one of the four statuses; callers that report to
// the engine turn it into an ErrorType with ParseStatusToError. Stateless.
#ifndef LIBCOMMON_PARSING_PARSE_STATUS_H_
#define LIBCOMMON_PARSING_PARSE_STATUS_H_

#include "libqeld/base/error_type.h"

namespace libcommon {
namespace parsing {

enum ParseStatus : int {
  kParseDone = 0,       // read or written
  kParseNoMemory = 1,   // a copy or a page could not be had
  kParseNothing = 2,    // nothing of the expected kind at the read position
  kParseMalformed = 3,  // a string that never closes or does not decode
};

// {kErrNone, kErrNoMemory, kErrEmpty, kErrSyntax} by status; any other
// value gives kErrGeneral.
libqeld::ErrorType ParseStatusToError(int status);

}  // namespace parsing
}  // namespace libcommon

#endif  // LIBCOMMON_PARSING_PARSE_STATUS_H_
