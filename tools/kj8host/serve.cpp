#include "tools/kj8host/serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "tools/kj8host/engine_library.h"
#include "tools/kj8host/messages.h"
#include "tools/testkit/gl/gl_environment.h"

namespace kj8host {

namespace {

constexpr uint32_t kServeMemoryMegabytes = 64;
constexpr int kFrameMilliseconds = 16;
// The engine's message port.
constexpr uint16_t kPort = 42000;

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

}  // namespace

int Serve(const std::string& data_dir) {
  if (PortInUse(kPort)) {
    std::fprintf(Messages(), "kj8host: port %u is in use; the engine's message port needs it\n", kPort);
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
  std::thread gl([&engine, &stop, &gl_state] {
    testkit::GlEnvironment surface;
    const std::string failure = surface.Open(256, 256);
    if (!failure.empty() || engine.init_graphics() != 1) {
      std::fprintf(Messages(), "kj8host: no graphics: %s\n", failure.empty() ? "QeldInitGraphics failed" : failure.c_str());
      gl_state = -1;
      return;
    }
    gl_state = 1;
    while (!stop.load()) {
      engine.render();
      std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMilliseconds));
    }
    engine.release_graphics();
  });

  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  stop = true;
  gl.join();
  engine.release();
  std::printf("kj8host: stopped\n");
  return gl_state.load() == 1 ? 0 : 1;
}

}  // namespace kj8host
