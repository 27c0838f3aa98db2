// `kj8host --inspect PRODUCT`: opens a road-map product through the engine
// (product factory, map registry) and prints its maps, leaves, nodes, base
// edges per geometry level and a sample of its street names. Starts and
// stops the OS layer, memory manager and data cache itself. One thread.
#ifndef TOOLS_KJ8HOST_INSPECT_H_
#define TOOLS_KJ8HOST_INSPECT_H_

#include <string>

namespace kj8host {

// 0 when the product opened and every leaf decoded; else 1 after printing
// the error line of the step that failed.
int InspectProduct(const std::string& path);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_INSPECT_H_
