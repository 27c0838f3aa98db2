// The engine's own message port: 42000 on 127.0.0.1. Shares the ctest
// resource lock "port42000" with every other test that binds it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "libqeld/api/messaging.h"
#include "tests/libqeld/api/transport_test_support.h"
#include "tools/testkit/map/port_holders.h"

namespace libqeld {
namespace api {
namespace testing {
namespace {

// The local addresses listening on `port` according to the kernel's table,
// as "AABBCCDD" hexadecimal IPv4 words.
std::vector<std::string> ListeningAddresses(uint16_t port) {
  std::vector<std::string> addresses;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char port_hex[8];
  snprintf(port_hex, sizeof(port_hex), "%04X", port);
  while (std::getline(table, line)) {
    // "  sl  local_address rem_address   st ..."; state 0A is LISTEN.
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.size() < colon + 2 + 13 + 1 + 13 + 3) continue;
    std::string local = line.substr(colon + 2, 13);
    std::string state = line.substr(colon + 2 + 13 + 1 + 13 + 1, 2);
    if (state == "0A" && local.substr(9, 4) == port_hex) addresses.push_back(local.substr(0, 8));
  }
  return addresses;
}

class MessagingPortTest : public TransportTest {};

TEST_F(MessagingPortTest, EnginePortListensOnLoopbackOnly) {
  Messaging transport;
  root_.SetTransport(&transport);
  ASSERT_EQ(kErrNone, transport.Construct(&root_, Messaging::kDefaultPort)) << testkit::PortTakenNote(42000);
  EXPECT_EQ(42000, transport.GetBoundPort());
  // 127.0.0.1 in the kernel's little-endian hexadecimal form.
  EXPECT_EQ(std::vector<std::string>{"0100007F"}, ListeningAddresses(42000));

  TestClient client;
  ASSERT_TRUE(client.Connect(42000)) << testkit::PortTakenNote(42000);
  ASSERT_TRUE(client.Send("1,ProductRegistry.Echo ready\n"));
  EXPECT_EQ("1,S,kErrNone ready\n", client.ReadLine());
  transport.Stop();
  EXPECT_TRUE(client.WaitClosed());
}

TEST_F(MessagingPortTest, PortCanBeTakenAgainAfterStop) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Messaging transport;
    root_.SetTransport(&transport);
    ASSERT_EQ(kErrNone, transport.Construct(&root_, Messaging::kDefaultPort)) << testkit::PortTakenNote(42000);
    TestClient client;
    ASSERT_TRUE(client.Connect(42000)) << testkit::PortTakenNote(42000);
    ASSERT_TRUE(client.Send("2,Echo again\n"));
    EXPECT_EQ("2,S,kErrNone again\n", client.ReadLine());
    transport.Stop();
  }
}

}  // namespace
}  // namespace testing
}  // namespace api
}  // namespace libqeld
