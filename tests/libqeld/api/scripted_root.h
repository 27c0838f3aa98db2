// A scripted stand-in for the root object that answers a few operations
// through the transport it is given, and remembers every request. It needs
// no test framework, so test libraries outside gtest (the JVM tests' build of
// libkj8) use it too. Requests may come from the transport's threads.
//
// Operations (any instance path):
//   Echo <text>            -> "<n>,S,kErrNone <text>\n"
//   Big <count>            -> "<n>,D," then <count> bytes 'a'..'z' repeated, "\n"
//   Get [names]            -> "<n>,S,kErrNone,[yes,12]\n" (a small object)
//   SetAsDebugConnection   -> the transport's SetDebugConnection, then
//                             "<n's low 28 bits>,S,OK\n"
//   anything else          -> "<n>,S,kErrUnknownOperation\n"
#ifndef TESTS_LIBQELD_API_SCRIPTED_ROOT_H_
#define TESTS_LIBQELD_API_SCRIPTED_ROOT_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/input_message.h"
#include "libqeld/api/message_processor.h"
#include "libqeld/api/messaging.h"

namespace libqeld {
namespace api {
namespace testing {

struct ReceivedRequest {
  int32_t origin;
  uint32_t number;
  std::string path;
  std::string operation;
  std::string arguments;
};

class ScriptedRoot : public MessageProcessor {
 public:
  void SetTransport(Messaging* transport) { transport_ = transport; }
  ErrorType ProcessMessage(InputMessage* request) override;

  std::vector<ReceivedRequest> Requests();
  // The reply `Big count` gives for request `number`.
  static std::string BigReply(uint32_t number, uint32_t count);

 private:
  ErrorType Send(OutputMessage* message);

  Messaging* transport_ = nullptr;
  std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace testing
}  // namespace api
}  // namespace libqeld

#endif  // TESTS_LIBQELD_API_SCRIPTED_ROOT_H_
