// Test kit of the transport tests: the scripted stand-in for the root object
// (tests/libqeld/api/scripted_root.h), a blocking loopback client, and a
// fixture that brings up the memory manager and the OS layer around each
// test.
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
#include "tests/libqeld/api/scripted_root.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace testing {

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
