// Fuzz target of the map generator's OpenStreetMap importer: arbitrary bytes
// as an extract, XML when they start with '<', else PBF. The importer must
// read or refuse every input without a crash, a leak or an access outside
// it; what it reads must assemble or be refused by the format limits.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/osm_input_file.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const fuzz::OsmInputFile input(data, size);
  if (input.ok()) {
    roadmapgen::Network network;
    roadmapgen::ImportReport report;
    std::string message;
    if (roadmapgen::ImportOsm(input.path(), "FZZ", &network, &report, &message) && !network.nodes.empty() &&
        network.nodes.size() < 5000) {
      formats::RoadMapBuilder map("");
      roadmapgen::AssemblyOptions options;
      options.max_leaf_nodes = 64;
      roadmapgen::Assemble(network, options, &map, nullptr);
    }
  }
  return 0;
}
