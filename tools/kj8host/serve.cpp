#include "tools/kj8host/serve.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "tools/kj8host/engine_library.h"
#include "tools/testkit/gl/gl_environment.h"

namespace kj8host {

namespace {

constexpr uint32_t kServeMemoryMegabytes = 64;
constexpr int kFrameMilliseconds = 16;

}  // namespace

int Serve(const std::string& data_dir) {
  EngineLibrary engine;
  if (!engine.Load()) return 1;
  if (engine.initialize(nullptr, nullptr, data_dir.c_str(), kServeMemoryMegabytes) != 1) {
    std::fprintf(stderr, "kj8host: the engine did not start\n");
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
      std::fprintf(stderr, "kj8host: no graphics: %s\n", failure.empty() ? "QeldInitGraphics failed" : failure.c_str());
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
