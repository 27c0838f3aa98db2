/*
 * Speaks a framed protocol over an abstract Unix stream socket. A request is one send followed by
 * one blocking receive, so replies are matched to requests by order alone. Connect must succeed
 * first, since sending and receiving use the shared descriptor as it stands.
 */
#include "tools/testkit/daemon/vpn_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace testkit {

uint32_t VpnClient::Reply::Value() const {
  if (data.size() < 4) return 0;
  uint32_t value;
  memcpy(&value, data.data(), 4);
  return ntohl(value);
}

std::string Be32(uint32_t value) {
  value = htonl(value);
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

VpnClient::~VpnClient() { Close(); }

void VpnClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool VpnClient::Connect(const std::string& name, int timeout_ms) {
  Close();
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return false;
  memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + name.size());
  // Each try needs a fresh socket. Only the 20 ms pauses are counted: a timeout of 50 tries at 0,
  // 20, 40 and 60, then gives up.
  for (int waited = 0;; waited += 20) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (connect(fd_, reinterpret_cast<struct sockaddr*>(&address), length) == 0) return true;
    Close();
    if (waited >= timeout_ms) return false;
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

bool VpnClient::SendRaw(uint32_t command, uint32_t length, const std::string& data) {
  std::string message = Be32(command) + Be32(length) + data;
  size_t sent = 0;
  // A stream send may take part of the buffer, so the loop resumes after the bytes already
  // accepted.
  while (sent < message.size()) {
    ssize_t n = send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

VpnClient::Reply VpnClient::Receive() {
  Reply reply;
  uint32_t header[2];
  if (recv(fd_, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) {
    return reply;
  }
  reply.command = ntohl(header[0]);
  uint32_t length = ntohl(header[1]);
  // Bounds the allocation a header can cause. The reply keeps its command but ok stays false, and
  // the data remains unread.
  if (length > 65536) return reply;
  reply.data.resize(length);
  if (length != 0 &&
      recv(fd_, &reply.data[0], length, MSG_WAITALL) != static_cast<ssize_t>(length)) {
    return reply;
  }
  reply.ok = true;
  return reply;
}

VpnClient::Reply VpnClient::Request(uint32_t command, const std::string& data) {
  if (!SendRaw(command, static_cast<uint32_t>(data.size()), data)) return Reply();
  return Receive();
}

bool VpnClient::ClosedByPeer(int timeout_ms) {
  struct pollfd in = {fd_, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return false;
  char byte;
  // Readable can mean data as well as end of stream; only a zero-byte read is a close.
  return recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
}

}  // namespace testkit
