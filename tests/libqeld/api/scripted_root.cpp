/*
 * Records each request under a lock, then builds one reply line in a message taken from the
 * transport, choosing the text by the operation's name. `status` holds the first failed write: the
 * writes after it are skipped, the message is deleted and the status is returned as an error code.
 * A complete line goes through Send, which wraps it in a shared pointer for the transport.
 * SetTransport has to be called before the first request.
 */
#include "tests/libqeld/api/scripted_root.h"

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/reply_lines.h"

namespace libqeld {
namespace api {
namespace testing {

ErrorType ScriptedRoot::ProcessMessage(InputMessage* request) {
  {
    // The lock covers the copying alone, so Requests() can run on another thread and no transport
    // call is made while the mutex is held.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({request->GetOrigin(), request->GetRequestNumber(), request->GetInstancePath(),
                         request->GetOperation(),
                         std::string(request->GetArguments(), request->GetArgumentsLength())});
  }
  const std::string operation = request->GetOperation();
  const uint32_t number = request->GetRequestNumber();
  OutputMessage* message = transport_->CreateMessage();
  if (message == nullptr) return kErrNoMemory;
  int status = libcommon::parsing::kParseDone;
  if (operation == "Echo") {
    status = PutStatusPrefix(message, kErrNone, number);
    if (status == 0) status = message->PutRaw(request->GetArguments(), request->GetArgumentsLength());
  } else if (operation == "Big") {
    uint32_t count = 0;
    request->ReadUint32(&count);
    status = PutDataHeader(message, number);
    for (uint32_t i = 0; status == 0 && i < count; ++i) status = message->PutChar(static_cast<char>('a' + i % 26));
  } else if (operation == "Get") {
    status = PutStatusHeader(message, kErrNone, number);
    if (status == 0) status = message->PutRaw(",[");
    if (status == 0) status = message->PutBoolean(true);
    if (status == 0) status = message->PutChar(',');
    if (status == 0) status = message->PutInt32(12);
    if (status == 0) status = message->PutChar(']');
  } else if (operation == "SetAsDebugConnection") {
    transport_->SetDebugConnection(number);
    // The number is cut to the mask before it is written: 4026531850 is 0xF000000A and is answered
    // as 10.
    status = message->PutInt32(static_cast<int32_t>(number & Messaging::kRequestNumberMask));
    if (status == 0) status = message->PutRaw(",S,OK");
  } else {
    status = PutStatusHeader(message, kErrUnknownOperation, number);
  }
  if (status == 0) status = message->PutChar('\n');
  if (status != 0) {
    delete message;
    return libcommon::parsing::ParseStatusToError(status);
  }
  return Send(message);
}

ErrorType ScriptedRoot::Send(OutputMessage* message) {
  OutputMessagePtr shared;
  ErrorType error = shared.Reset(message);
  if (error != kErrNone) return error;
  return transport_->SendMessage(shared);
}

std::vector<ReceivedRequest> ScriptedRoot::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string ScriptedRoot::BigReply(uint32_t number, uint32_t count) {
  std::string reply = std::to_string(number) + ",D,";
  // Must follow the same letter rule as the "Big" branch: a count of 28 ends in "yzab".
  for (uint32_t i = 0; i < count; ++i) reply.push_back(static_cast<char>('a' + i % 26));
  reply.push_back('\n');
  return reply;
}

}  // namespace testing
}  // namespace api
}  // namespace libqeld
