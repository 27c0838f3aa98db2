/*
 * Plays the client end of a Unix stream socket in the abstract namespace: connecting sends a
 * four-byte code at once, after which the caller reads the greeting, sends a request and collects
 * the reply. Reads share one deadline-bound loop, so a silent peer costs only the given time. The
 * connection is a single descriptor, where -1 means none; the static helpers work on bytes alone.
 */
#include "tools/testkit/daemon/vmx_client.h"

#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace testkit {
namespace {

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool VmxClient::Connect(const std::string& name) {
  Close();
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path + 1, name.data(), name.size());
  // The name has no terminator, so the length must end at its last byte: "qvhd" gives the path
  // offset plus 5.
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + name.size());
  if (connect(fd_, reinterpret_cast<struct sockaddr*>(&address), length) != 0) {
    Close();
    return false;
  }
  uint32_t code = kServiceCode;
  return Send(std::string(reinterpret_cast<const char*>(&code), 4));
}

uint32_t VmxClient::Greeting(int timeout_ms) {
  std::string bytes = Receive(4, timeout_ms);
  uint32_t value = 0;
  if (bytes.size() == 4) memcpy(&value, bytes.data(), 4);
  return value;
}

bool VmxClient::Send(const std::string& bytes) {
  return fd_ >= 0 &&
         send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string VmxClient::Receive(size_t size, int timeout_ms, bool* closed) {
  std::string bytes;
  if (closed != nullptr) *closed = false;
  // Fixed once, so bytes that trickle in shorten the next wait instead of restarting it.
  long deadline = NowMs() + timeout_ms;
  while (fd_ >= 0 && bytes.size() < size) {
    long left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd ready = {fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    char buffer[512];
    size_t want = size - bytes.size() < sizeof buffer ? size - bytes.size() : sizeof buffer;
    ssize_t got = recv(fd_, buffer, want, 0);
    // End of stream and a receive error both count as closed; a timeout leaves the flag false.
    if (got <= 0) {
      if (closed != nullptr) *closed = true;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

void VmxClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::string VmxClient::Request(uint32_t call, const std::string& monitor,
                               const std::string& signature, const std::string& type,
                               uint8_t policy) {
  std::string request(kRequestSize, '\0');
  memcpy(&request[0], &call, 4);
  memcpy(&request[4], monitor.data(), monitor.size() < 128 ? monitor.size() : 128);
  memcpy(&request[132], signature.data(), signature.size() < 128 ? signature.size() : 128);
  // Unused bytes keep the zero fill: "lpv" takes 270 to 272 and leaves 273 to 283 zero.
  memcpy(&request[270], type.data(), type.size() < 14 ? type.size() : 14);
  request[284] = static_cast<char>(policy);
  return request;
}

uint16_t VmxClient::Status(const std::string& reply) {
  uint16_t status = 0;
  if (reply.size() >= 6) memcpy(&status, reply.data() + 4, 2);
  return status;
}

}  // namespace testkit
