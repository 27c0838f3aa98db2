// `kj8host --serve`: the engine deliverable serving its message port on
// 127.0.0.1:42000, with a GL thread that draws a frame every 16 ms on a Mesa
// surfaceless context, until standard input closes. On another port (0: one
// the system picks) the engine runs with a message function instead and
// kj8host relays one connection on 127.0.0.1 to it, so a port held by
// another program does not stop a demo.
#ifndef TOOLS_KJ8HOST_SERVE_H_
#define TOOLS_KJ8HOST_SERVE_H_

#include <cstdint>
#include <string>

namespace kj8host {

// The engine's own message port.
constexpr uint16_t kEnginePort = 42000;

// Runs until stdin reaches its end; 0 after a clean shutdown. The line
// "kj8host: serving on 127.0.0.1:PORT ..." names the port it listens on.
int Serve(const std::string& data_dir, uint16_t port);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SERVE_H_
