// Test kit of the transport tests: a scripted stand-in for the root object
// that answers a few operations through the transport, a blocking loopback
// client, and a fixture that brings up the memory manager and the OS layer
// around each test.
//
// Operations of the scripted root (any instance path):
//   Echo <text>            -> "<n>,S,kErrNone <text>\n"
//   Big <count>            -> "<n>,D," then <count> bytes 'a'..'z' repeated, "\n"
//   Get [names]            -> "<n>,S,kErrNone,[yes,12]\n" (a small object)
//   SetAsDebugConnection   -> the transport's SetDebugConnection, then
//                             "<n's low 28 bits>,S,OK\n"
//   anything else          -> "<n>,S,kErrUnknownOperation\n"
#ifndef TESTS_LIBQELD_API_TRANSPORT_TEST_SUPPORT_H_
#define TESTS_LIBQELD_API_TRANSPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/api/input_message.h"
#include "libqeld/api/message_processor.h"
#include "libqeld/api/messaging.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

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

// A blocking TCP client on 127.0.0.1. Reads wait at most a generous limit
// so a broken transport fails the test instead of hanging it.
class TestClient {
 public:
  TestClient() = default;
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // `receive_buffer` > 0 sets SO_RCVBUF before connecting.
  bool Connect(uint16_t port, int receive_buffer = 0);
  bool Send(const std::string& bytes);
  // The next line with its newline; empty when none came in time.
  std::string ReadLine();
  // Exactly `count` bytes (fewer when the connection ended or time ran out).
  std::string Read(size_t count);
  // True when the peer closes the connection (end of stream or reset).
  bool WaitClosed();
  // True when nothing arrives within `milliseconds`.
  bool NothingWithin(int milliseconds);
  void Close();

 private:
  // Appends what arrives within `milliseconds` to pending_; false on end of
  // stream, error or time-out.
  bool Fill(int milliseconds);

  int fd_ = -1;
  std::string pending_;
};

class TransportTest : public memory::testing::MemoryManagerFixture {
 protected:
  TransportTest() : MemoryManagerFixture(64, 1024) {}
  void SetUp() override;
  void TearDown() override;

  // Waits (bounded) until the transport holds `count` connections.
  bool WaitForConnections(Messaging* transport, uint32_t count);
  // Waits (bounded) until the root has received `count` requests.
  bool WaitForRequests(size_t count);

  ScriptedRoot root_;
};

}  // namespace testing
}  // namespace api
}  // namespace libqeld

#endif  // TESTS_LIBQELD_API_TRANSPORT_TEST_SUPPORT_H_
