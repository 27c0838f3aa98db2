// MessageProcessor: what a transport needs of its owner, the root object.
// Every complete request line a transport receives is parsed and handed to
// ProcessMessage, which answers it (through the transport's SendMessage) and
// returns how that went; transports do not look at the result.
//
// Threads: the TCP transport calls it on "Network thread"; the request and
// its text are valid only during the call (Clone it to keep it).
#ifndef LIBQELD_API_MESSAGE_PROCESSOR_H_
#define LIBQELD_API_MESSAGE_PROCESSOR_H_

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace api {

class InputMessage;

class MessageProcessor {
 public:
  virtual ErrorType ProcessMessage(InputMessage* request) = 0;

 protected:
  ~MessageProcessor() = default;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MESSAGE_PROCESSOR_H_
