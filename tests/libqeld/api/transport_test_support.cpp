/*
 * Drives a server on a loopback port from the test side and waits, within limits, for its effects.
 * Socket bytes pass through Fill into pending_, and ReadLine and Read both take from the front of
 * that buffer, so the two can be mixed on one connection without losing bytes. The fixture's wait
 * methods instead poll a count on the transport or the root until it reaches the target or the
 * patience limit passes.
 */
#include "tests/libqeld/api/transport_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "osal/osal_init.h"

namespace libqeld {
namespace api {
namespace testing {
namespace {

constexpr int kPatienceMilliseconds = 20000;

}  // namespace

TestClient::~TestClient() { Close(); }

void TestClient::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks the descriptor as gone, so a second Close, such as the destructor's, does nothing.
  fd_ = -1;
}

bool TestClient::Connect(uint16_t port, int receive_buffer) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // The size must be set before connect, because TCP settles its window scaling during the
  // handshake.
  if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool TestClient::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process.
    ssize_t done = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(done);
  }
  return true;
}

bool TestClient::Fill(int milliseconds) {
  pollfd watch{fd_, POLLIN, 0};
  int ready = poll(&watch, 1, milliseconds);
  if (ready <= 0) return false;
  char buffer[65536];
  ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(got));
  return true;
}

std::string TestClient::ReadLine() {
  for (;;) {
    // One Fill may bring several lines or only part of one. With "a\nb" pending, the call returns
    // "a\n" and leaves "b" for the next read.
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline + 1);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (!Fill(kPatienceMilliseconds)) return std::string();
  }
}

std::string TestClient::Read(size_t count) {
  while (pending_.size() < count) {
    if (!Fill(kPatienceMilliseconds)) break;
  }
  size_t take = pending_.size() < count ? pending_.size() : count;
  std::string out = pending_.substr(0, take);
  pending_.erase(0, take);
  return out;
}

bool TestClient::WaitClosed() {
  pollfd watch{fd_, POLLIN, 0};
  if (poll(&watch, 1, kPatienceMilliseconds) <= 0) return false;
  char byte;
  ssize_t got = recv(fd_, &byte, 1, 0);
  // A data byte still waiting in the socket gives false, so expected output has to be read first.
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

bool TestClient::NothingWithin(int milliseconds) {
  if (!pending_.empty()) return false;
  pollfd watch{fd_, POLLIN, 0};
  // End of stream also makes the socket readable, so a closed connection counts as something
  // arriving.
  return poll(&watch, 1, milliseconds) == 0;
}

// The OS layer starts first and stops last, as in the engine: the memory
// manager may run threads of its own.
void TransportTest::SetUp() {
  ASSERT_EQ(1, OsalInitialize());
  MemoryManagerFixture::SetUp();
}

void TransportTest::TearDown() {
  MemoryManagerFixture::TearDown();
  OsalRelease();
}

bool TransportTest::WaitForConnections(Messaging* transport, uint32_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  // Tests for equality, so it can also wait for connections to drop, for instance to 0.
  while (transport->GetConnectionCount() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool TransportTest::WaitForRequests(size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  while (root_.Requests().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testing
}  // namespace api
}  // namespace libqeld
