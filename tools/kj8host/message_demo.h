// The demo host's message exchange: the engine's TCP transport on an
// ephemeral port of 127.0.0.1, owned by a small demo processor that answers
// requests with the protocol's real reply forms, and a scripted client that
// connects over loopback, sends a few request lines and prints each request
// with the reply it got.
//
// Needs the OS layer and the memory manager started. Runs on the calling
// thread; the transport answers on its network thread.
#ifndef TOOLS_KJ8HOST_MESSAGE_DEMO_H_
#define TOOLS_KJ8HOST_MESSAGE_DEMO_H_

#include <string>
#include <vector>

namespace kj8host {

// Runs the exchange; `product_names` are what the demo object describes.
// True when every reply is the expected one and the transport stopped.
bool RunMessageDemo(const std::vector<std::string>& product_names);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_MESSAGE_DEMO_H_
