/*
 * Serves one client at a time on an abstract Unix socket: a background thread accepts a
 * connection, reads its record, stores it for Commands and then answers as the mode asks. The
 * constructor starts the thread only once the socket is listening, and a pipe wakes it for
 * shutdown. The mutex guards the stored commands, which the test reads while the thread runs.
 */
#include "tools/testkit/daemon/diagd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testkit {

DiagdServer::DiagdServer(const std::string& directory, Mode mode)
    : directory_(directory), mode_(mode) {
  if (pipe2(stop_, O_CLOEXEC) != 0) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  static const char kName[] = "DiagdServer";
  memcpy(address.sun_path + 1, kName, sizeof kName - 1);
  // An abstract name starts with a zero byte, left by the memset, and has no terminator. The
  // sizeof is 12: the 11 letters plus one, which here pays for the leading zero.
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + sizeof kName);
  if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&address), length) != 0 ||
      listen(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  // Set before the thread starts, because Serve polls it without a lock.
  listener_ = fd;
  thread_ = std::thread([this] { Serve(); });
}

DiagdServer::~DiagdServer() {
  if (thread_.joinable()) {
    char byte = 0;
    ssize_t ignored = write(stop_[1], &byte, 1);
    (void)ignored;
    // Join before closing anything: the thread still uses these descriptors and may add to
    // open_connections_.
    thread_.join();
  }
  if (listener_ >= 0) close(listener_);
  for (int fd : open_connections_) close(fd);
  for (int fd : stop_) {
    if (fd >= 0) close(fd);
  }
}

std::vector<DiagdServer::Command> DiagdServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void DiagdServer::Serve() {
  for (;;) {
    struct pollfd watched[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) continue;
    // The stop pipe is looked at only between clients, so the destructor may wait for the current
    // one to be finished.
    if (watched[0].revents != 0) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    char raw[28];
    size_t got = 0;
    // Commands 1 and 4 carry 28 bytes, 0 and 3 carry 8; read what arrives
    // until the record is whole or the sender stops.
    while (got < sizeof raw) {
      struct pollfd in = {connection, POLLIN, 0};
      // An 8-byte record is known to be complete only by silence or end of stream, so the wait
      // drops from 2000 ms to 200 ms once 8 bytes are in.
      if (poll(&in, 1, got >= 8 ? 200 : 2000) <= 0) break;
      ssize_t n = recv(connection, raw + got, sizeof raw - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    Command command{0, 0, std::string(raw, got), std::string()};
    // A shorter record keeps command and vm_id at 0, with its bytes still in raw.
    if (got >= 8) {
      uint32_t values[2];
      memcpy(values, raw, 8);
      command.command = ntohl(values[0]);
      command.vm_id = ntohl(values[1]);
    }
    if (got > 8) command.name.assign(raw + 8, strnlen(raw + 8, got - 8));
    {
      // Stored before any reply, so a client that has its answer finds its command in Commands.
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command);
    }
    if (mode_ == Mode::kCloseWithoutReply) {
      close(connection);
      continue;
    }
    // On a stream socket, ancillary data needs at least one byte of ordinary data to travel with.
    char data = 0;
    struct iovec vector = {&data, 1};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    int file = -1;
    if (mode_ == Mode::kSendDescriptor) {
      std::string path = directory_ + "/" + (command.name.empty() ? "unnamed" : command.name);
      file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      memset(control, 0, sizeof control);
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      struct cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      memcpy(CMSG_DATA(header), &file, sizeof file);
    }
    sendmsg(connection, &message, MSG_NOSIGNAL);
    // The message in flight holds its own reference to the open file, so the local descriptor can
    // go.
    if (file >= 0) close(file);
    std::lock_guard<std::mutex> lock(mutex_);
    open_connections_.push_back(connection);
  }
}

}  // namespace testkit
