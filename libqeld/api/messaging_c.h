// MessagingC: the transport of an engine started with a C function instead
// of a TCP port. Every outgoing message is handed to the function one page at
// a time, in order: 256 bytes per page, the filled part for the last one, not
// NUL-terminated; the message ends with its own newline. There are no
// connections, so echoing and the debug connection do nothing. Requests come
// in through the engine's request entry point, not through this object.
//
// Threads: SendMessage from any thread; calls of the function are serialised
// by the transport mutex and run on the sending thread.
#ifndef LIBQELD_API_MESSAGING_C_H_
#define LIBQELD_API_MESSAGING_C_H_

#include <cstdint>

#include "libqeld/api/messaging.h"

namespace libqeld {
namespace api {

// The client's function: the bytes of one page and their count.
typedef void (*MessageCallback)(const char* bytes, int32_t count);

class MessagingC : public Messaging {
 public:
  MessagingC() = default;

  // Stores both and creates the transport mutex and the page pool;
  // kErrArgument without a function, kErrNoMemory.
  ErrorType Construct(MessageProcessor* owner, MessageCallback callback);

  ErrorType SendMessage(const OutputMessagePtr& message) override;
  ErrorType EchoMessage(MessagingConnection* connection, InputMessage* request) override;
  ErrorType SetDebugConnection(uint32_t request_number) override;

 private:
  MessageCallback callback_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MESSAGING_C_H_
