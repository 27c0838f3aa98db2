// Fuzz target of the map generator's OpenStreetMap importer: arbitrary bytes
// as an extract, XML when they start with '<', else PBF. The importer must
// read or refuse every input without a crash, a leak or an access outside
// it; what it reads must assemble or be refused by the format limits.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/osm_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const bool xml = size > 0 && data[0] == '<';
  char path[] = "/tmp/osm_import_fuzz_XXXXXX.osm.pbf";
  const int suffix = xml ? 4 : 8;
  if (xml) path[sizeof(path) - 5] = '\0';  // ".osm"
  const int fd = mkstemps(path, suffix);
  if (fd < 0) return 0;
  const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    roadmapgen::Network network;
    roadmapgen::ImportReport report;
    std::string message;
    if (roadmapgen::ImportOsm(path, "FZZ", &network, &report, &message) && !network.nodes.empty() &&
        network.nodes.size() < 5000) {
      testkit::RoadMapBuilder map("");
      roadmapgen::AssemblyOptions options;
      options.max_leaf_nodes = 64;
      roadmapgen::Assemble(network, options, &map, nullptr);
    }
  }
  unlink(path);
  return 0;
}
