// Fuzz target of the map generator's point-of-interest import: arbitrary
// bytes as an extract, XML when they start with '<', else PBF. The importer
// must read or refuse every input without a crash, a leak or an access
// outside it; what it reads must assemble into a POI product.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tools/roadmapgen/poi_assembly.h"
#include "tools/roadmapgen/poi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const bool xml = size > 0 && data[0] == '<';
  char path[] = "/tmp/poi_import_fuzz_XXXXXX.osm.pbf";
  const int suffix = xml ? 4 : 8;
  if (xml) path[sizeof(path) - 5] = '\0';  // ".osm"
  const int fd = mkstemps(path, suffix);
  if (fd < 0) return 0;
  const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    std::vector<roadmapgen::Poi> pois;
    roadmapgen::PoiImportReport report;
    std::string message;
    if (roadmapgen::ImportPois(path, &pois, &report, &message) && !pois.empty() && pois.size() < 5000) {
      roadmapgen::Network network;
      network.names = {"Carrer Major"};
      testkit::ProductBuilder product("", "poi");
      // Language ids as the engine might give them, without starting it.
      const std::map<std::string, uint16_t> languages = {{"ca", 19}, {"en", 27}, {"fr", 33}};
      roadmapgen::AssemblePois(pois, network, "roads", languages, &product, nullptr);
    }
  }
  unlink(path);
  return 0;
}
