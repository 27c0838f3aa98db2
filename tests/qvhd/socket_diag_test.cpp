// The socket layer's addresses, servers, connections and dumps, and the
// diagnostics client against the test kit's stand-in service.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/un.h>

#include "platform/android/log_capture.h"
#include "qvhd/diag.h"
#include "qvhd/qvh_socket.h"
#include "tests/qvhd/qvhd_harness.h"
#include "tools/testkit/daemon/diagd_server.h"

namespace qvhd {
namespace {

using platform::android::LogCapture;

std::string Kernel(const QvhSocketAddress& record) {
  return std::string(reinterpret_cast<const char*>(record.storage), record.length);
}

TEST(SocketTest, AddressesOfEveryFamily) {
  QvhSocketAddress record;
  QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketStream, 0, "qvhvpn");
  EXPECT_EQ(9u, record.length);
  // The explicit length keeps the NUL bytes in the expected string: 2 bytes of family, the NUL
  // that marks an abstract name and 6 characters make 9.
  EXPECT_EQ(std::string("\x01\x00\x00qvhvpn", 9), Kernel(record));
  // Counts the address without the 2 family bytes but with the leading NUL: 9 - 2 = 7.
  EXPECT_EQ(7u, QvhSocket_AddressLength(&record));

  // A leading slash makes a path name, which gets no NUL in front and none counted at the end: 2 +
  // 14 characters = 16, and 2 + 13 = 15 for the next one.
  QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketDgram, 0, "/tmp/abc/defgh");
  EXPECT_EQ(16u, record.length);
  QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketStream, 0, "/tmp/abcdefgh");
  EXPECT_EQ(15u, record.length);
  EXPECT_EQ('/', record.storage[2]);

  // The datagram type is given its IPv4 address as four raw bytes, while the stream type further
  // down is given dotted text.
  const uint8_t raw[4] = {192, 0, 2, 7};
  QvhSocket_AddressAssign(&record, AF_INET, kQvhSocketDgram, 65535, raw);
  EXPECT_EQ(16u, record.length);
  EXPECT_EQ(0, memcmp(raw, QvhSocket_AddressBytes(&record), 4));
  EXPECT_EQ(4u, QvhSocket_AddressLength(&record));
  struct sockaddr_in in;
  memcpy(&in, record.storage, sizeof in);
  EXPECT_EQ(65535, ntohs(in.sin_port));

  QvhSocket_AddressAssign(&record, AF_INET, kQvhSocketStream, 80, "192.0.2.200");
  memcpy(&in, record.storage, sizeof in);
  // Port 65535 has the same bytes in either order, so port 80 is the one that proves network
  // order: 0x0050 must be stored as 00 50.
  EXPECT_EQ(std::string("\x00\x50", 2), std::string(reinterpret_cast<const char*>(&in.sin_port), 2));
  EXPECT_EQ(htonl(0xC00002C8), in.sin_addr.s_addr);
  // A null address is accepted and becomes the wildcard address, all zero.
  QvhSocket_AddressAssign(&record, AF_INET, kQvhSocketStream, 80, nullptr);
  memcpy(&in, record.storage, sizeof in);
  EXPECT_EQ(0u, in.sin_addr.s_addr);

  // The first word becomes the port id and the second the group mask. The address length is the
  // whole 12-byte structure here, unlike the bare 4 bytes reported for IPv4.
  const uint32_t netlink[2] = {1234, 0x51};
  QvhSocket_AddressAssign(&record, AF_NETLINK, kQvhSocketRaw, 0, netlink);
  EXPECT_EQ(12u, record.length);
  struct sockaddr_nl nl;
  memcpy(&nl, record.storage, sizeof nl);
  EXPECT_EQ(1234u, nl.nl_pid);
  EXPECT_EQ(0x51u, nl.nl_groups);
  EXPECT_EQ(12u, QvhSocket_AddressLength(&record));

  const uint16_t vm = 0x0203;
  QvhSocket_AddressAssign(&record, kQvhSckFamily, kQvhSocketDgram, 0x0405, &vm);
  // Port and vm stay in host order in this family, unlike the IPv4 port: on a little-endian
  // machine 0x0405 is stored as 05 04 and 0x0203 as 03 02.
  EXPECT_EQ(std::string("\x0c\x00\x00\x00\x05\x04\x03\x02", 8), Kernel(record));
}

// EXPECT_EXIT runs its statement in a child process, so the test goes on after each fatal call.
// The middle cases pair a supported family with a socket type it refuses.
TEST(SocketTest, RefusedAddressesEndTheDaemon) {
  QvhSocketAddress record;
  EXPECT_EXIT(QvhSocket_AddressAssign(&record, 99, kQvhSocketStream, 0, nullptr),
              testing::ExitedWithCode(6), "QvhSocket_AddressAssign: 99 domain is not supported");
  EXPECT_EXIT(QvhSocket_AddressAssign(&record, AF_INET, kQvhSocketRaw, 0, nullptr),
              testing::ExitedWithCode(6), "FatalError: qvhsock:");
  EXPECT_EXIT(QvhSocket_AddressAssign(&record, AF_NETLINK, kQvhSocketStream, 0, nullptr),
              testing::ExitedWithCode(6), "FatalError: qvhsock:");
  EXPECT_EXIT(QvhSocket_AddressAssign(&record, kQvhSckFamily, kQvhSocketStream, 0, nullptr),
              testing::ExitedWithCode(6), "FatalError: qvhsock:");
  // Three parts are refused, although inet_aton would read this text as 192.0.0.2.
  EXPECT_EXIT(QvhSocket_AddressAssign(&record, AF_INET, kQvhSocketStream, 80, "192.0.2"),
              testing::ExitedWithCode(6), "FatalError: qvhsock:");
  // 120 characters do not fit the 108 bytes that Linux gives sun_path.
  EXPECT_EXIT(QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketStream, 0,
                                      std::string(120, 'n').c_str()),
              testing::ExitedWithCode(6), "FatalError: qvhsock:");
  // The assignment stands outside EXPECT_EXIT because it must succeed; only asking for the address
  // bytes of this family is fatal.
  const uint16_t vm = 1;
  QvhSocket_AddressAssign(&record, kQvhSckFamily, kQvhSocketDgram, 1, &vm);
  EXPECT_EXIT(QvhSocket_AddressBytes(&record), testing::ExitedWithCode(6),
              "FatalError: qvhsock:[0-9]+, code 4, bugno 1897");
}

// A skip or a failed assertion in SetUp keeps the test body from running. Nothing moves the
// process back afterwards, so later tests of the same process stay in the namespace entered last.
class SocketNsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(qvhd_test::EnterOwnNetworkNamespace());
  }
};

// Returns 1 for a listening socket and 0 for any other. A failed getsockopt leaves -1, which
// matches neither expected value.
int Listening(int fd) {
  int value = -1;
  socklen_t length = sizeof value;
  getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length);
  return value;
}

TEST_F(SocketNsTest, ServersListenOnlyForStreams) {
  QvhSocketAddress record;
  QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketDgram, 0, "qvh-dgram");
  QvhSocket* datagram = QvhSocket_SvrCreate(&record, 5);
  ASSERT_NE(nullptr, datagram);
  EXPECT_EQ(0, Listening(datagram->fd));
  EXPECT_EQ(1, datagram->server);
  QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketStream, 0, "qvh-stream");
  QvhSocket* stream = QvhSocket_SvrCreate(&record, 5);
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(1, Listening(stream->fd));
  EXPECT_EQ(record.length, stream->local.length);

  // The name is taken: the second server fails after dumping the address.
  LogCapture capture;
  EXPECT_EQ(nullptr, QvhSocket_SvrCreate(&record, 5));
  EXPECT_NE(std::string::npos, capture.Texts().find("QvhSocket_SvrCreate(): bind()  failed(fd = "));
  // The dump prints the leading NUL of an abstract name as '@'.
  EXPECT_NE(std::string::npos, capture.Texts().find("QvhSocket_AddressDump():address @qvh-stream\n"));
  QvhSocket_Close(datagram);
  QvhSocket_Close(stream);
}

TEST_F(SocketNsTest, CloseShutsDownConnectionsButOnlyClosesServers) {
  QvhSocketAddress record;
  QvhSocket_AddressAssign(&record, AF_UNIX, kQvhSocketStream, 0, "qvh-close");
  QvhSocket* server = QvhSocket_SvrCreate(&record, 5);
  ASSERT_NE(nullptr, server);
  // The connect finishes as soon as the connection is queued on the listening socket, so one
  // thread can connect first and accept afterwards.
  int client = qvhd_test::ConnectAbstract("qvh-close");
  ASSERT_GE(client, 0);
  QvhSocket* connection = QvhSocket_Accept(server);
  ASSERT_NE(nullptr, connection);
  ASSERT_NE(nullptr, QvhSocket_PeerAddress(connection));
  EXPECT_EQ(AF_UNIX, QvhSocket_PeerAddress(connection)->domain);
  EXPECT_EQ(kQvhSocketStream, connection->local.type);
  EXPECT_EQ(3, QvhSocket_Send(connection, "abc", 3));
  char buffer[8];
  EXPECT_EQ(3, recv(client, buffer, sizeof buffer, 0));

  // A duplicate keeps the descriptor open; only a shutdown tells the peer.
  int copy = dup(connection->fd);
  QvhSocket_Close(connection);
  // A result of 0 is end of stream. Without the shutdown, the duplicate would hold the connection
  // open and this blocking recv would hang.
  EXPECT_EQ(0, recv(client, buffer, sizeof buffer, 0));
  close(copy);

  // A shutdown would act on the socket that both descriptors share and end listening for the
  // duplicate too, so a copy that still listens and takes a new client shows a plain close.
  int server_copy = dup(server->fd);
  EXPECT_EQ(nullptr, QvhSocket_PeerAddress(server));
  QvhSocket_Close(server);
  EXPECT_EQ(1, Listening(server_copy));
  int late = qvhd_test::ConnectAbstract("qvh-close");
  EXPECT_GE(late, 0);
  close(late);
  close(server_copy);
  close(client);
}

TEST(SocketTest, DumpsNameFamilyTypeAndAddress) {
  // The meaning of the address pointer depends on domain and type: text, an array of two words or
  // a 16-bit number. The lines are those that must appear in the dump, in no checked order.
  struct Case {
    const char* name;
    int domain;
    int type;
    int port;
    const void* address;
    std::vector<std::string> lines;
  };
  const uint32_t netlink[2] = {7, 0x51};
  const uint16_t vm = 9;
  const Case cases[] = {
      {"abstract", AF_UNIX, kQvhSocketStream, 0, "qvhvpn",
       {"domain PF_UNIX\n", "type STREAM\n", "address @qvhvpn\n", "size 9\n"}},
      {"path", AF_UNIX, kQvhSocketDgram, 0, "/run/x", {"type DGRAM\n", "address /run/x\n"}},
      {"empty", AF_UNIX, kQvhSocketStream, 0, "", {"address <null>\n"}},
      {"inet", AF_INET, kQvhSocketStream, 8080, "192.0.2.1",
       {"domain PF_INET\n", "port 8080\n", "address 192.0.2.1\n", "size 16\n"}},
      {"inet any", AF_INET, kQvhSocketDgram, 53, nullptr, {"address INADDR_ANY\n"}},
      {"netlink", AF_NETLINK, kQvhSocketRaw, 0, netlink,
       {"domain PF_NETLINK\n", "type RAW\n", "port (pid) 7, groups 0x00000051\n"}},
      {"module family", kQvhSckFamily, kQvhSocketDgram, 12, &vm,
       {"domain [A|P]F_QVHSCK\n", "port 12\n", "vmID 0x00000009\n", "size 8\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvhSocketAddress record;
    QvhSocket_AddressAssign(&record, c.domain, c.type, c.port, c.address);
    LogCapture capture;
    QvhSocket_AddressDump(2, &record);
    std::string text = capture.Texts();
    EXPECT_NE(std::string::npos, text.find("QvhSocket_AddressDump():---------------\n"));
    for (const std::string& line : c.lines) {
      // Searching with the function prefix ties each expected text to the start of a logged line.
      EXPECT_NE(std::string::npos, text.find("QvhSocket_AddressDump():" + line)) << text;
    }
  }
}

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(qvhd_test::EnterOwnNetworkNamespace());
  }
  // As a fixture member the directory is new for each test and outlives the server objects local
  // to the test body.
  harness::ScratchDir dir_{"qvhd_diag_"};
};

TEST_F(DiagTest, OpenSendsTheCommandRecordAndGetsARealDescriptor) {
  testkit::DiagdServer server(dir_.path());
  ASSERT_TRUE(server.ok());
  std::string name = "abcdefghijklmnopqrstuvwxy";  // 25 characters
  DiagFile* file = Diag_OpenFile(0x0102, name.c_str());
  ASSERT_NE(nullptr, file);
  std::vector<testkit::DiagdServer::Command> commands = server.Commands();
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ(1u, commands[0].command);
  EXPECT_EQ(0x0102u, commands[0].vm_id);
  // The record is two 4-byte big-endian words, command and vm id, followed by a 20-byte name
  // field: 4 + 4 + 20 = 28.
  ASSERT_EQ(28u, commands[0].raw.size());
  EXPECT_EQ(std::string("\x00\x00\x00\x01\x00\x00\x01\x02", 8), commands[0].raw.substr(0, 8));
  // The name field holds 19 characters and a terminating NUL, so the 25-character name is cut in
  // the record while the client's own file object keeps it whole.
  EXPECT_EQ(name.substr(0, 19) + std::string(1, '\0'), commands[0].raw.substr(8));
  EXPECT_EQ(name, file->name);
  EXPECT_EQ(0, file->split);

  EXPECT_EQ(5, Diag_Write(file, "hello", 5));
  EXPECT_EQ(0, Diag_Write(file, "", 0));
  EXPECT_EQ(5, Diag_Tell(file));
  Diag_Close(file);
  // The service knows only the cut name, so the file on disk carries the first 19 characters.
  EXPECT_EQ("hello", qvhd_test::ReadText(dir_.path() + "/" + name.substr(0, 19)));
}

TEST_F(DiagTest, PadFillsUpToTheAlignment) {
  testkit::DiagdServer server(dir_.path());
  struct Case {
    size_t start;
    uint32_t alignment;
    // A start already on the boundary, 0 included, gets no filler. Otherwise the file grows to the
    // next multiple: 4097 takes 4095 bytes to reach 8192, and 5 takes 3 to reach 8.
    off_t end;
  } cases[] = {{4096, 4096, 4096}, {4097, 4096, 8192}, {0, 4096, 0}, {5, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Each round opens the same name again. The last two cases end shorter than the one before
    // them, so the size check also needs the open to start with an empty file.
    DiagFile* file = Diag_OpenFile(1, "pad.bin");
    ASSERT_NE(nullptr, file);
    std::string head(c.start, 'h');
    ASSERT_EQ(static_cast<ssize_t>(c.start), Diag_Write(file, head.data(), head.size()));
    EXPECT_EQ(0, Diag_Pad(file, 0xEE, c.alignment));
    EXPECT_EQ(c.end, Diag_Tell(file));
    Diag_Close(file);
    std::string content = qvhd_test::ReadText(dir_.path() + "/pad.bin");
    ASSERT_EQ(static_cast<size_t>(c.end), content.size());
    EXPECT_EQ(std::string(static_cast<size_t>(c.end) - c.start, '\xEE'), content.substr(c.start));
  }
}

TEST_F(DiagTest, FailuresReturnNullWithTheirMessages) {
  struct Case {
    const char* name;
    bool server;
    testkit::DiagdServer::Mode mode;
    std::vector<std::string> lines;
  } cases[] = {
      {"no service", false, testkit::DiagdServer::Mode::kSendDescriptor,
       {"XferCmd: Could not connect to diagd: Connection refused\n",
        "Open: failed to connect to diagd.\n"}},
      {"closed without reply", true, testkit::DiagdServer::Mode::kCloseWithoutReply,
       {"Diagd_RecvFd: peer terminated connection.\n",
        "Open: failed to receive open filedescriptor from diagd.\n"}},
      {"no descriptor", true, testkit::DiagdServer::Mode::kReplyWithoutDescriptor,
       {"Diagd_RecvFd: Could not receive fd.\n",
        "Open: failed to receive open filedescriptor from diagd.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testkit::DiagdServer> server;
    // The server lives for one round only, so the next one can start its own. The first case
    // starts none, and its mode goes unused.
    if (c.server) server.reset(new testkit::DiagdServer(dir_.path(), c.mode));
    LogCapture capture;
    EXPECT_EQ(nullptr, Diag_OpenFile(1, "x"));
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::string::npos, capture.Texts().find(line)) << capture.Texts();
    }
  }
}

TEST(DiagCommandTest, BytesPerCommand) {
  // Indexed by command number. 28 is the size of the open record, command 1, with its name field;
  // 8 matches the two leading words alone, and 0 is an ordinary answer for command 2.
  const size_t expected[] = {8, 28, 0, 8, 28};
  for (uint32_t command = 0; command < 5; ++command) {
    EXPECT_EQ(expected[command], Diag_CommandBytes(command));
  }
  // 5 is the first number past the known commands and ends the process instead of returning a
  // size.
  EXPECT_EXIT(Diag_CommandBytes(5), testing::ExitedWithCode(6),
              "FatalError: diag_api:325, code 0, bugno 0");
}

}  // namespace
}  // namespace qvhd
