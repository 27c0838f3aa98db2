// The small generated road network the snap engine's fuzz target runs on
// and its seed writer drives over: one definition for both.
#ifndef FUZZ_SNAP_FUZZ_NETWORK_H_
#define FUZZ_SNAP_FUZZ_NETWORK_H_

#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/tracegen/trace_generator.h"

namespace fuzz {

inline roadmapgen::Network SnapFuzzNetwork() { return roadmapgen::Synthetic(60, 3); }

inline roadmapgen::AssemblyOptions SnapFuzzAssembly() {
  roadmapgen::AssemblyOptions options;
  options.max_leaf_nodes = 16;
  return options;
}

// The drive the route follows and the seeds trace.
inline tracegen::Drive SnapFuzzDrive(const roadmapgen::Network& network) {
  uint32_t first = 0;
  while (!tracegen::CarMay(network.edges[first], true)) ++first;
  return tracegen::RandomDrive(network, first, 1200.0, 8);
}

}  // namespace fuzz

#endif  // FUZZ_SNAP_FUZZ_NETWORK_H_
