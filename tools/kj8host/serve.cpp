#include "tools/kj8host/serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "libqeld/api/messaging_connection.h"
#include "tools/kj8host/engine_library.h"
#include "tools/kj8host/messages.h"
#include "tools/harness/gl/gl_environment.h"

namespace kj8host {

namespace {

constexpr uint32_t kServeMemoryMegabytes = 64;
constexpr int kFrameMilliseconds = 16;

// True when another socket holds 127.0.0.1:`port`: the engine's start would
// fail at its message port, and saying why beats "did not start".
bool PortInUse(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool in_use = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  close(fd);
  return in_use;
}

// The relayed connection's requests, one line each with its line feed, taken
// by the frame thread between two frames.
struct RequestQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> lines;
};

// The relayed connection, where the engine's message function writes.
std::mutex g_client_mutex;
int g_client_fd = -1;

void SendToClient(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> lock(g_client_mutex);
  size_t sent = 0;
  const size_t total = count > 0 ? static_cast<size_t>(count) : 0;
  while (g_client_fd >= 0 && sent < total) {
    const ssize_t done = send(g_client_fd, bytes + sent, total - sent, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;  // the client is gone; its replies are dropped
    sent += static_cast<size_t>(done);
  }
}

// A listening socket on 127.0.0.1:`port` (0: the system picks); -1 on
// failure, said on stderr. `*bound` is the port it got.
int Listen(uint16_t port, uint16_t* bound) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(Messages(), "kj8host: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  *bound = ntohs(address.sin_port);
  return fd;
}

// Waits until `fd` or `wake` is readable; false when woken (or on error).
bool WaitReadable(int fd, int wake) {
  for (;;) {
    pollfd watch[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(watch, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && watch[1].revents == 0;
  }
}

// Accepts one connection on `listener` (closed then) and queues its lines
// until its peer closes it, sends a line over the length cap, or `wake`
// becomes readable.
void RelayConnection(int listener, int wake, RequestQueue* queue) {
  if (!WaitReadable(listener, wake)) {
    close(listener);
    return;
  }
  const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (client < 0) return;
  {
    std::lock_guard<std::mutex> lock(g_client_mutex);
    g_client_fd = client;
  }
  constexpr size_t kMaxLine = libqeld::api::MessagingConnection::kMaxRequestLineLength;
  std::string pending;
  char buffer[4096];
  bool overlong = false;
  while (!overlong && WaitReadable(client, wake)) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    size_t start = 0;
    std::lock_guard<std::mutex> lock(queue->mutex);
    for (size_t end; !overlong && (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      overlong = end - start > kMaxLine;
      if (!overlong) queue->lines.push_back(pending.substr(start, end + 1 - start));
    }
    pending.erase(0, start);
    queue->ready.notify_one();
    // A line over the engine's own cap ends the connection, as it does there.
    overlong = overlong || pending.size() > kMaxLine;
  }
  // A reply blocked on a client that reads nothing returns now.
  shutdown(client, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(g_client_mutex);
  g_client_fd = -1;
  close(client);
}

// Hands the queued requests to the engine, on the thread that draws.
void ProcessQueued(const EngineLibrary& engine, RequestQueue* queue) {
  std::deque<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    lines.swap(queue->lines);
  }
  for (const std::string& line : lines) engine.process_message(line.c_str());
}

// Draws a frame every kFrameMilliseconds until `stop`, handing the engine
// the requests of `queue` (when given) between frames; without graphics the
// requests are still handed on. 1 when graphics came up, -1 when not.
int RunFrames(const EngineLibrary& engine, const std::atomic<bool>& stop, RequestQueue* queue) {
  harness::GlEnvironment surface;
  const std::string failure = surface.Open(256, 256);
  const bool drawing = failure.empty() && engine.init_graphics() == 1;
  if (!drawing) {
    std::fprintf(Messages(), "kj8host: no graphics: %s\n", failure.empty() ? "QeldInitGraphics failed" : failure.c_str());
    if (queue == nullptr) return -1;
  }
  while (!stop.load()) {
    if (drawing) engine.render();
    if (queue == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMilliseconds));
      continue;
    }
    ProcessQueued(engine, queue);
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->ready.wait_for(lock, std::chrono::milliseconds(kFrameMilliseconds),
                          [queue, &stop] { return !queue->lines.empty() || stop.load(); });
  }
  if (drawing) engine.release_graphics();
  return drawing ? 1 : -1;
}

void WaitForStdinEnd() {
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
}

// The engine in message-function mode, its requests and replies relayed
// over one connection on 127.0.0.1:`port` that this program listens on.
int ServeRelayed(const std::string& data_dir, uint16_t port) {
  uint16_t bound = 0;
  const int listener = Listen(port, &bound);
  if (listener < 0) return 1;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    close(listener);
    return 1;
  }
  EngineLibrary engine;
  const bool loaded = engine.Load();
  if (!loaded || engine.initialize(&SendToClient, nullptr, data_dir.c_str(), kServeMemoryMegabytes) != 1) {
    if (loaded) std::fprintf(Messages(), "kj8host: the engine did not start (its log lines say why)\n");
    close(listener);
    close(wake[0]);
    close(wake[1]);
    return 1;
  }
  std::printf("kj8host: serving on 127.0.0.1:%u (data in %s); close stdin to stop\n", bound, data_dir.c_str());
  std::fflush(stdout);

  RequestQueue queue;
  std::atomic<bool> stop{false};
  std::atomic<int> gl_state{0};
  std::thread relay(RelayConnection, listener, wake[0], &queue);
  std::thread gl([&engine, &stop, &gl_state, &queue] { gl_state = RunFrames(engine, stop, &queue); });

  WaitForStdinEnd();
  stop = true;
  const char byte = 0;
  while (write(wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  queue.ready.notify_one();
  relay.join();
  gl.join();
  engine.release();
  close(wake[0]);
  close(wake[1]);
  std::printf("kj8host: stopped\n");
  return gl_state.load() == 1 ? 0 : 1;
}

}  // namespace

int Serve(const std::string& data_dir, uint16_t port) {
  if (port != kEnginePort) return ServeRelayed(data_dir, port);
  if (PortInUse(kEnginePort)) {
    std::fprintf(Messages(), "kj8host: port %u is in use; the engine's message port needs it\n", kEnginePort);
    return 1;
  }
  EngineLibrary engine;
  if (!engine.Load()) return 1;
  if (engine.initialize(nullptr, nullptr, data_dir.c_str(), kServeMemoryMegabytes) != 1) {
    std::fprintf(Messages(), "kj8host: the engine did not start (its log lines say why)\n");
    return 1;
  }
  std::printf("kj8host: serving on 127.0.0.1:42000 (data in %s); close stdin to stop\n", data_dir.c_str());
  std::fflush(stdout);

  std::atomic<bool> stop{false};
  std::atomic<int> gl_state{0};  // 0 starting, 1 drawing, -1 failed
  std::thread gl([&engine, &stop, &gl_state] { gl_state = RunFrames(engine, stop, nullptr); });

  WaitForStdinEnd();
  stop = true;
  gl.join();
  engine.release();
  std::printf("kj8host: stopped\n");
  return gl_state.load() == 1 ? 0 : 1;
}

}  // namespace kj8host
