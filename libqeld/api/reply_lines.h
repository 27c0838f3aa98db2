// The fixed text of the reply lines, written into a message the caller has
// created. The request number is written with all 32 bits; the error is
// written by its name ("kErrNone", "kErrUnknownOperation", ...).
//
//   status reply:  "<number>,S,<error name>\n"
//   status prefix: "<number>,S,<error name> " (the caller appends data, "\n")
//   status header: "<number>,S,<error name>"  (the caller continues it)
//   data header:   "<number>,D,"              (the caller appends data, "\n")
//
// Each answers a libcommon::parsing::ParseStatus. Stateless; any thread.
#ifndef LIBQELD_API_REPLY_LINES_H_
#define LIBQELD_API_REPLY_LINES_H_

#include <cstdint>

#include "libqeld/api/output_message.h"
#include "libqeld/base/error_type.h"

namespace libqeld {
namespace api {

int PutStatusHeader(OutputMessage* message, ErrorType status, uint32_t request_number);
int PutStatusReply(OutputMessage* message, ErrorType status, uint32_t request_number);
int PutStatusPrefix(OutputMessage* message, ErrorType status, uint32_t request_number);
int PutDataHeader(OutputMessage* message, uint32_t request_number);

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_REPLY_LINES_H_
