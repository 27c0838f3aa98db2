// `kj8host --serve`: the engine deliverable serving its message port on
// 127.0.0.1:42000, with a GL thread that draws a frame every 16 ms on a Mesa
// surfaceless context, until standard input closes.
#ifndef TOOLS_KJ8HOST_SERVE_H_
#define TOOLS_KJ8HOST_SERVE_H_

#include <string>

namespace kj8host {

// Runs until stdin reaches its end; 0 after a clean shutdown.
int Serve(const std::string& data_dir);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SERVE_H_
