// Writes the seed corpus of osm_import_fuzz: small synthetic networks
// exported by the map generator as PBF and as OSM XML (a street grid with
// one-ways, closed roads, a motorway with ramps and a toll, a roundabout, a
// ferry, names, a turn-restriction relation). Usage: osm_import_fuzz_seeds
// <dir>.
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/roadmapgen/osm_export.h"
#include "tools/roadmapgen/synthetic.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  std::string message;
  const uint32_t sizes[] = {9, 50};
  for (uint32_t nodes : sizes) {
    const roadmapgen::Network network = roadmapgen::Synthetic(nodes, nodes);
    const std::string stem = dir + "/synthetic" + std::to_string(nodes);
    ok &= roadmapgen::ExportOsm(network, stem + ".osm.pbf", &message);
    ok &= roadmapgen::ExportOsm(network, stem + ".osm", &message);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
