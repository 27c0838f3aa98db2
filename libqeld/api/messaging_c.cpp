/*
 * Hands each outgoing message to a C function page by page instead of queueing it on sockets;
 * Construct stores the function and builds the mutex and pool that sending relies on.
 */
#include "libqeld/api/messaging_c.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType MessagingC::Construct(MessageProcessor* owner, MessageCallback callback) {
  if (callback == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  callback_ = callback;
  ErrorType error_ck = ConstructCommon(owner);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType MessagingC::SendMessage(const OutputMessagePtr& message) {
  if (!message || GetMutex() == nullptr) return kErrArgument;
  // Held over the whole loop, so that the pages of messages sent from two threads cannot mix.
  OsalMutexLock(GetMutex());
  const uint32_t pages = message->GetPageCount();
  for (uint32_t i = 0; i < pages; ++i) {
    callback_(message->GetPage(i), static_cast<int32_t>(message->GetPageLength(i)));
  }
  OsalMutexUnlock(GetMutex());
  return kErrNone;
}

ErrorType MessagingC::EchoMessage(MessagingConnection*, InputMessage*) { return kErrNone; }

ErrorType MessagingC::SetDebugConnection(uint32_t) { return kErrNone; }

}  // namespace api
}  // namespace libqeld
