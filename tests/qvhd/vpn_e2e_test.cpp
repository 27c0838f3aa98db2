// The VPN service end to end: the daemon's VPN server, its namespace daemons
// and the relay, driven by the test kit's client in a network namespace of
// the test's own; what changed is checked with ip inside the namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/qvhd/qvhd_harness.h"
#include "tools/testkit/daemon/vpn_client.h"

namespace qvhd_test {
namespace {

using testkit::Be32;
using testkit::VpnClient;

// Command field of a reply that refuses a request. The data then holds a negative errno, as built
// by Failure(), or four zero bytes when the command number itself is unknown.
constexpr uint32_t kFailure = 0xFFFFFFFF;

// Every test starts with a connected main client and no namespace yet; NewNamespace() asks for one
// and returns its daemon's pid, which the helpers use to look into /proc or to run ip inside that
// namespace. SetUp runs as root, so client_ also stands for root as an allowed user.
class VpnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(EnterOwnNetworkNamespace());
    daemon_.Start();
    ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
    std::vector<int> children = daemon_.Children(daemon_.pid());
    // Right after start the daemon must have exactly one child, the VPN server, so its pid can be
    // taken from the list without looking at its name, which it may not have set yet.
    ASSERT_EQ(1u, children.size());
    server_ = children[0];
    ASSERT_TRUE(client_.Connect("qvhvpn"));
  }

  // Waits until the process has taken `name` (a forked child renames itself
  // shortly after the reply that announced it).
  static bool WaitForComm(int pid, const std::string& name) {
    // 500 tries 10 ms apart, so it gives up after about 5 s.
    for (int i = 0; i < 500; ++i) {
      if (Comm(pid) == name) return true;
      Pause(10);
    }
    return false;
  }
  static std::string Comm(int pid) {
    std::string name = ReadText("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }
  // Only the network namespace is entered (-n), so ip still comes from the test's own file system.
  // The exit status is dropped; callers judge by the printed text.
  static std::string InNamespace(int pid, const std::string& command) {
    std::string out;
    Shell("nsenter -t " + std::to_string(pid) + " -n " + command, &out);
    return out;
  }
  // Turns a negative errno into the four data bytes of a refusal: -EINVAL is -22, so the bytes are
  // those of 0xFFFFFFEA.
  static std::string Failure(int32_t value) { return Be32(static_cast<uint32_t>(value)); }
  // Address command data: family, prefix, flags, scope, index, address.
  static std::string AddressData(uint8_t family, uint8_t prefix, uint32_t index,
                                 std::initializer_list<uint8_t> address) {
    // The braces make a string of four characters, zeros included, where a literal would end at
    // the first zero. With the 4-byte index, an IPv4 request is 4 + 4 + 4 = 12 bytes; an empty
    // address leaves 8, which the refusal cases use as a short request.
    std::string data = {static_cast<char>(family), static_cast<char>(prefix), 0, 0};
    data += Be32(index);
    for (uint8_t byte : address) data += static_cast<char>(byte);
    return data;
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. A failure code
  // such as -17 becomes negative in the cast, so callers check that the result is above 0.
  int NewNamespace() {
    VpnClient::Reply reply = client_.Request(1, "ns0");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(1u, reply.command);
    EXPECT_EQ(4u, reply.data.size());
    return static_cast<int>(reply.Value());
  }

  Daemon daemon_;
  VpnClient client_;
  int server_ = -1;
};

TEST_F(VpnTest, ServerRunsAsTheVpnUserWithItsCapabilities) {
  // The server listens before it names itself and drops to its user, so a
  // connection can be taken while it is still root: its answer shows it has
  // reached its loop, and only then are its name and rights read.
  VpnClient::Reply reply = client_.Request(12);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(kFailure, reply.command);
  EXPECT_EQ(std::string(4, '\0'), reply.data);
  EXPECT_TRUE(daemon_.WaitForLog("VpnSvrMessageProcess: invalid command 12\n"));
  EXPECT_EQ("qvhd-vpnsvr", Comm(server_));
  // The four columns are the real, effective, saved and file system ids. All must have changed: a
  // saved id of 0 would let the process become root again.
  EXPECT_EQ("1016\t1016\t1016\t1016", StatusField(server_, "Uid"));
  EXPECT_EQ("1016\t1016\t1016\t1016", StatusField(server_, "Gid"));
  EXPECT_EQ("", StatusField(server_, "Groups"));
  // A bit mask in hex: bits 12, 13 and 21 are set. The namespace daemon below keeps only 12 and 13
  // (0x3000), so it has less than the server that starts it.
  EXPECT_EQ("0000000000203000", StatusField(server_, "CapEff"));
}

TEST_F(VpnTest, NamespaceDaemonServesItsNamespace) {
  int ns = NewNamespace();
  ASSERT_GT(ns, 0);
  ASSERT_TRUE(WaitForComm(ns, "qvhd-vpnd")) << Comm(ns);
  EXPECT_EQ("0000000000003000", StatusField(ns, "CapEff"));
  EXPECT_EQ("1016\t1016\t1016\t1016", StatusField(ns, "Uid"));
  EXPECT_EQ("1016\t1016\t1016\t1016", StatusField(ns, "Gid"));
  // Zeroed, and filled to one byte less than their size, because readlink adds no terminator and
  // EXPECT_STRNE needs one.
  char ours[64] = {}, theirs[64] = {};
  ASSERT_GT(readlink("/proc/self/ns/net", ours, sizeof ours - 1), 0);
  ASSERT_GT(readlink(("/proc/" + std::to_string(ns) + "/ns/net").c_str(), theirs, sizeof theirs - 1), 0);
  EXPECT_STRNE(ours, theirs);

  // Only the loopback, brought up by the namespace daemon.
  VpnClient::Reply list = client_.Request(2);
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(2u, list.command);
  // Count 1; index 1; type 772 with a 6-byte (zero) hardware address; "lo".
  ASSERT_EQ(2u + 36u, list.data.size());
  // The 38 bytes are a 2-byte count and one 36-byte record. The index is at offset 2, the type
  // (0x0304 = 772) at 10, the hardware address length at 12, and the name's length and text at 34.
  // Bytes 6 to 9 are not checked.
  EXPECT_EQ(std::string("\x00\x01\x00\x00\x00\x01", 6), list.data.substr(0, 6));
  EXPECT_EQ(std::string("\x03\x04\x00\x06", 4), list.data.substr(10, 4));
  EXPECT_EQ(std::string("\x00\x02lo", 4), list.data.substr(34));
  EXPECT_NE(std::string::npos, InNamespace(ns, "ip -o link show lo").find("LOOPBACK,UP"));

  // Compared in the machine's own byte order, unlike the Be32 values elsewhere: on a little-endian
  // host the reply is 01 00 59 29.
  uint32_t probe = 0x29590001;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&probe), 4), client_.Request(0).data);

  VpnClient::Reply id = client_.Request(6, Be32(0x00010005));
  EXPECT_EQ(6u, id.command);
  EXPECT_EQ(Be32(0x00010005), id.data);
  // The name takes the 5 from 0x00010005 and drops the 1. It is read without waiting, so the
  // daemon must have renamed itself before it replied.
  EXPECT_EQ("qvhd-vpnd5", Comm(ns));
  EXPECT_EQ(0x00010005u, client_.Request(7).Value());

  // This is -2 as an unsigned value. The index lookup further down answers -1 for the same missing
  // name, so the two commands don't share a failure code.
  EXPECT_EQ(0xFFFFFFFEu, client_.Request(9, std::string("nosuch0") + '\0').Value());

  // The pair is made in the test's own namespace. Only vpnB is handed over, and as an interface
  // lives in one namespace at a time, it must then be missing here.
  ASSERT_EQ(0, Shell("ip link add vpnA type veth peer name vpnB"));
  VpnClient::Reply pushed = client_.Request(9, std::string("vpnB") + '\0');
  EXPECT_EQ(9u, pushed.command);
  EXPECT_EQ(0u, pushed.Value());
  EXPECT_NE(std::string::npos, InNamespace(ns, "ip -o link show").find("vpnB@"));
  EXPECT_NE(0, Shell("ip link show dev vpnB"));

  VpnClient::Reply refreshed = client_.Request(3);
  // The casts matter where char is signed: a byte of 0x80 or more would otherwise enter the sum as
  // a negative number. The count is now 2, lo and vpnB.
  EXPECT_EQ(0x0002u, static_cast<uint8_t>(refreshed.data[0]) * 256u + static_cast<uint8_t>(refreshed.data[1]));
  EXPECT_NE(std::string::npos, refreshed.data.find("vpnB"));

  // Asked for only after the move, as the kernel may give an interface a new index in another
  // namespace. The loopback holds 1, so vpnB's must be higher.
  uint32_t index = client_.Request(10, std::string("vpnB") + '\0').Value();
  ASSERT_GT(index, 1u);
  EXPECT_EQ(0xFFFFFFFFu, client_.Request(10, std::string("nosuch0") + '\0').Value());

  VpnClient::Reply address = client_.Request(4, AddressData(2, 24, index, {192, 0, 2, 1}));
  EXPECT_EQ(4u, address.command);
  EXPECT_EQ(0u, address.Value());
  std::string shown = InNamespace(ns, "ip -o -4 addr show dev vpnB");
  EXPECT_NE(std::string::npos, shown.find("inet 192.0.2.1/24")) << shown;

  VpnClient::Reply route = client_.Request(5, AddressData(2, 25, index, {192, 0, 2, 128}));
  EXPECT_EQ(0u, route.Value());
  shown = InNamespace(ns, "ip -4 route show");
  EXPECT_NE(std::string::npos, shown.find("192.0.2.128/25 dev vpnB proto static")) << shown;

  // Short requests and other families are refused without ending anything.
  struct Refusal {
    const char* name;
    uint32_t command;
    std::string data;
    int32_t error;
  } refusals[] = {
      {"short address", 4, AddressData(2, 24, index, {}), -EINVAL},
      {"short route", 5, std::string("\x02\x18", 2), -EINVAL},
      {"IPv6 address", 4, AddressData(10, 64, index, {0x20, 0x01, 0x0d, 0xb8}), -EAFNOSUPPORT},
      {"second namespace", 1, "ns1", -EEXIST},
  };
  // The IPv6 request carries four address bytes, as many as IPv4 needs, so the family and not the
  // length decides its error. The last case shows that one connection can own only one namespace.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    VpnClient::Reply reply = client_.Request(r.command, r.data);
    EXPECT_EQ(kFailure, reply.command);
    EXPECT_EQ(Failure(r.error), reply.data);
  }

  VpnClient::Reply removed = client_.Request(8, Be32(index));
  EXPECT_EQ(0u, removed.Value());
  EXPECT_EQ(std::string::npos, InNamespace(ns, "ip -o link show").find("vpnB"));

  VpnClient::Reply done = client_.Request(11);
  EXPECT_EQ(11u, done.command);
  EXPECT_EQ("", done.data);
  EXPECT_TRUE(daemon_.WaitForLog("namespace daemon exited with status 0\n")) << daemon_.Stderr();
  EXPECT_TRUE(daemon_.WaitForLog("VpnSvrClntLoop: vpn clnt thread exits with 0\n"));
  EXPECT_TRUE(daemon_.WaitForLog("qvhd-vpnd5: finished"));
  // -2 means the daemon was still running when the 100 ms were over.
  EXPECT_EQ(-2, daemon_.WaitExit(100));  // the daemon goes on
}

// The id is set over the main connection and read back over the secondary ones, which shows that
// both reach the same namespace daemon. The application's user is refused here, though it may open
// the main connection.
TEST_F(VpnTest, SecondaryConnectionsOfAllowedUsersShareTheNamespace) {
  ASSERT_GT(NewNamespace(), 0);
  ASSERT_EQ(6u, client_.Request(6, Be32(0x00020007)).command);
  struct Case {
    unsigned uid;
    bool served;
  } cases[] = {{1000, true}, {1016, true}, {10050, false}, {Daemon::kAppUid, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    // The returned number tells which step failed: 1 no connection, 2 a refused user not cut off,
    // 3 a wrong answer. Refused users can still connect, because the daemon looks at the uid after
    // accepting and then closes.
    int status = RunAs(c.uid, [&] {
      VpnClient secondary;
      if (!secondary.Connect("qvhvpn-ns")) return 1;
      if (!c.served) return secondary.ClosedByPeer() ? 0 : 2;
      VpnClient::Reply reply = secondary.Request(7);
      return reply.ok && reply.command == 7 && reply.Value() == 0x00020007 ? 0 : 3;
    });
    EXPECT_EQ(0, status);
  }
  EXPECT_TRUE(daemon_.WaitForLog("VpnClntAccept: unauthorized request from uid 10050"));
  // The main connection still works after its secondaries came and went.
  EXPECT_EQ(0x00020007u, client_.Request(7).Value());
}

// The mirror image of the secondary socket: the application's user is served, while 1000 and 1016
// are cut off.
TEST_F(VpnTest, OnlyRootAndTheApplicationMayConnect) {
  struct Case {
    unsigned uid;
    bool served;
  } cases[] = {{Daemon::kAppUid, true}, {1000, false}, {1016, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    int status = RunAs(c.uid, [&] {
      VpnClient client;
      if (!client.Connect("qvhvpn")) return 1;
      if (!c.served) return client.ClosedByPeer() ? 0 : 2;
      // The unknown command 12 serves as a probe: its refusal proves that the server is listening
      // to this client, without creating a namespace.
      return client.Request(12).command == kFailure ? 0 : 3;
    });
    EXPECT_EQ(0, status);
  }
  EXPECT_TRUE(daemon_.WaitForLog("VpnSvrLoop: unauthorized request from uid 1000"));
}

TEST_F(VpnTest, DisconnectEndsTheNamespaceDaemon) {
  // A name filling the whole data buffer is cut, not run past.
  VpnClient::Reply reply = client_.Request(1, std::string(3072, 'n'));
  ASSERT_EQ(1u, reply.command);
  int ns = static_cast<int>(reply.Value());
  EXPECT_TRUE(WaitForComm(ns, "qvhd-vpnd"));
  // Closing without the finish command (11) must end the namespace daemon just as cleanly, with
  // status 0.
  client_.Close();
  EXPECT_TRUE(daemon_.WaitForLog("VpnSvrClntLoop: QVH app disconnected"));
  EXPECT_TRUE(daemon_.WaitForLog("waiting for namespace daemon [id = " + std::to_string(ns) +
                                 "] to exit ...\n"));
  EXPECT_TRUE(daemon_.WaitForLog("namespace daemon exited with status 0\n")) << daemon_.Stderr();
  // Waiting for the acceptor's exit matters for the next step, since until then it may still hold
  // the secondary name.
  EXPECT_TRUE(daemon_.WaitForLog("secondary connection acceptor exits..."));
  // The secondary name is free again for the next client.
  VpnClient next;
  ASSERT_TRUE(next.Connect("qvhvpn"));
  EXPECT_EQ(1u, next.Request(1, "again").command);
}

TEST_F(VpnTest, OversizedHeaderEndsTheServerAndTheDaemon) {
  // 3073 is one more than the 3072 bytes accepted in the disconnect test. No data follows, so the
  // header alone must be enough to end the server.
  ASSERT_TRUE(client_.SendRaw(0, 3073, ""));
  EXPECT_EQ(6, daemon_.WaitExit());
  std::string log = daemon_.Stderr();
  EXPECT_TRUE(ContainsMatch(log, "FatalError: vpnsvr:%d, code 0, bugno 0\n")) << log;
  // The end travels upward: the server exits with 6, the daemon notices its dead child, logs it
  // and then exits with 6 itself.
  EXPECT_NE(std::string::npos, log.find("child " + std::to_string(server_) + " is dead, exit value 6\n"));
  EXPECT_TRUE(ContainsMatch(log, "FatalError: qvhd:%d, code 0, bugno 0\n"));
}

}  // namespace
}  // namespace qvhd_test
