/*
 * Plays the server side of an HTTP exchange over a real loopback socket, so a test can check what
 * its client sent and how it copes with a reply that never finishes. The constructor has the port
 * listening before it starts the thread; Serve then takes connections one after another, and
 * Handle reads a whole request, records it and only then replies. The serving thread and the test
 * share the request list and the closed-connection count under one mutex. Waits for incoming data
 * are short polls that recheck the stop flag, which lets the destructor join the thread.
 */
#include "tests/osal/services/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace osal_test {
namespace {

// The body size a stalling reply announces; far more than it ever sends.
constexpr size_t kStallAnnounced = 64 * 1024 * 1024;
constexpr size_t kStallSent = 32 * 1024;

// A send may take only part of the data, so the loop resumes at `done`. MSG_NOSIGNAL turns a
// vanished client into a failed send; without it SIGPIPE could end the test process.
bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads more bytes into `buffer`, waiting at most a few seconds; false at the
// end of the stream or on a stop.
bool ReadMore(int fd, std::string* buffer, const std::atomic<bool>& stopping) {
  for (int tries = 0; tries < 100 && !stopping.load(); ++tries) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(n));
    return true;
  }
  return false;
}

// Pass `name` in lower case: the search runs on a lowered copy, while the value is cut from the
// original and keeps its case. The CRLF in the key ties the match to the start of a header line.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower_head = head;
  for (char& c : lower_head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::string key = "\r\n" + name + ":";
  size_t at = lower_head.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  size_t end = head.find("\r\n", start);
  std::string value = head.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Mode mode) : mode_(mode) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Port 0, left by the memset, lets the kernel pick a free port, which getsockname then reads
  // back.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    abort();
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_.store(true);
  // Join before closing, since Serve still polls the listening socket until it sees the flag.
  thread_.join();
  close(listen_fd_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::WaitForClosedConnections(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_connections_ >= count; });
}

void LoopbackHttpServer::Serve() {
  while (!stopping_.load()) {
    struct pollfd p = {listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_connections_;
    changed_.notify_all();
  }
}

void LoopbackHttpServer::Handle(int fd) {
  std::string data;
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(fd, &data, stopping_)) return;
  }
  RecordedRequest request;
  // The extra 2 keeps the last header's CRLF, where HeaderValue looks for the end of a value.
  request.head = data.substr(0, head_end + 2);
  std::string rest = data.substr(head_end + 4);
  size_t space = request.head.find(' ');
  request.method = request.head.substr(0, space);
  request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
  if (!HeaderValue(request.head, "expect").empty() && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;

  if (HeaderValue(request.head, "transfer-encoding") == "chunked") {
    for (;;) {
      size_t line_end;
      while ((line_end = rest.find("\r\n")) == std::string::npos) {
        if (!ReadMore(fd, &rest, stopping_)) return;
      }
      // For "5\r\nhello\r\n", line_end is 1 and size 5, so 1 + 2 + 5 + 2 = 10 bytes must be there
      // before the chunk is cut out. The chunk of size 0 ends the body.
      size_t size = strtoul(rest.substr(0, line_end).c_str(), nullptr, 16);
      while (rest.size() < line_end + 2 + size + 2) {
        if (!ReadMore(fd, &rest, stopping_)) return;
      }
      request.body += rest.substr(line_end + 2, size);
      rest.erase(0, line_end + 2 + size + 2);
      if (size == 0) break;
    }
  } else {
    // Without a Content-Length the empty text parses as 0, giving an empty body.
    size_t length = strtoul(HeaderValue(request.head, "content-length").c_str(), nullptr, 10);
    while (rest.size() < length) {
      if (!ReadMore(fd, &rest, stopping_)) return;
    }
    request.body = rest.substr(0, length);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the reply goes out, so a client that has its answer can already find the
    // request in Requests().
    requests_.push_back(request);
    changed_.notify_all();
  }

  if (mode_ == Mode::kReplyOk) {
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    // Let the client close first.
    std::string ignored;
    while (ReadMore(fd, &ignored, stopping_)) {
    }
    return;
  }
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kStallAnnounced) +
                     "\r\nConnection: close\r\n\r\n";
  if (!SendAll(fd, head) || !SendAll(fd, std::string(kStallSent, 'x'))) return;
  // Wait for the client to go away (or the server to stop).
  while (!stopping_.load()) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char chunk[256];
    if (recv(fd, chunk, sizeof(chunk), 0) <= 0) return;
  }
}

}  // namespace osal_test
