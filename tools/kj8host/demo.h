// `kj8host --demo [--output DIR] [--map PRODUCT]`: what the engine does on a
// built-in generated sample, step by step:
//   1. starts the OS layer, the debug trace, the memory manager and the data
//      cache in the engine's start-up order, with a small budget;
//   2. writes a sample road map and its points of interest with the product
//      writers (tools/formats) and reads them back through the EPA reader
//      and the product registry; with --map also opens that road map, snaps
//      a point to its street and draws it (2b), draws the map view's frame
//      of it with and without a route (2c) and runs the search object on it
//      (2d);
//   3. runs the message transport on an ephemeral loopback port and drives
//      it with a scripted client;
//   4. starts the engine deliverable (libkj8.so, loaded on its own, so its
//      process-wide objects are its own) and reports how far it gets, with
//      the error lines it logged;
//   5. shuts everything down in reverse order.
// Error lines the engine writes on purpose during a step (lookups of names a
// product does not hold, the end of a file met by a page read) are listed as
// expected with their count; any other error line fails the step.
#ifndef TOOLS_KJ8HOST_DEMO_H_
#define TOOLS_KJ8HOST_DEMO_H_

#include <string>

#include "tools/kj8host/messages.h"
#include "tools/kj8host/session.h"

namespace kj8host {

// 0 when every step behaved as expected, else 1. What the demo makes goes to
// `folder`; `road_map` is the --map product (empty: none); `log` is the
// engine's log the closing lines name.
int RunDemo(const OutputFolder& folder, const std::string& road_map, const EngineLog& log);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_DEMO_H_
