// Fuzz target of the map generator's point-of-interest import: arbitrary
// bytes as an extract, XML when they start with '<', else PBF. The importer
// must read or refuse every input without a crash, a leak or an access
// outside it; what it reads must assemble into a POI product.
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz/osm_input_file.h"
#include "tools/roadmapgen/poi_assembly.h"
#include "tools/roadmapgen/poi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const fuzz::OsmInputFile input(data, size);
  if (input.ok()) {
    std::vector<roadmapgen::Poi> pois;
    roadmapgen::PoiImportReport report;
    std::string message;
    if (roadmapgen::ImportPois(input.path(), &pois, &report, &message) && !pois.empty() && pois.size() < 5000) {
      roadmapgen::Network network;
      network.names = {"Carrer Major"};
      formats::ProductBuilder product("", "poi");
      // Language ids as the engine might give them, without starting it.
      const std::map<std::string, uint16_t> languages = {{"ca", 19}, {"en", 27}, {"fr", 33}};
      roadmapgen::AssemblePois(pois, network, "roads", languages, &product, nullptr);
    }
  }
  return 0;
}
