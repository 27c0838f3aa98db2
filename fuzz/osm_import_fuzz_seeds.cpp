// Writes the seed corpus of osm_import_fuzz: small synthetic networks
// exported by the map generator as PBF and as OSM XML (a street grid with
// one-ways, closed roads, a motorway with ramps and a toll, a roundabout, a
// ferry, names, a turn-restriction relation), and an OSM XML extract with
// administrative boundaries (an outer ring of two ways, one reversed, a
// hole, a nested area, a road and a village inside).
#include <fstream>
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/roadmapgen/oracles/osm_export.h"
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
  std::ofstream boundaries(dir + "/boundaries.osm");
  boundaries << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
                "<node id='1' lat='42.50' lon='1.50'/><node id='2' lat='42.50' lon='1.60'/>"
                "<node id='3' lat='42.60' lon='1.60'/><node id='4' lat='42.60' lon='1.50'/>"
                "<node id='5' lat='42.52' lon='1.52'/><node id='6' lat='42.52' lon='1.54'/>"
                "<node id='7' lat='42.54' lon='1.53'/><node id='8' lat='42.55' lon='1.55'/>"
                "<node id='9' lat='42.56' lon='1.57'/><node id='10' lat='42.58' lon='1.58'>"
                "<tag k='place' v='village'/><tag k='name' v='Vila'/></node>"
                "<way id='20'><nd ref='1'/><nd ref='2'/><nd ref='3'/></way>"
                "<way id='21'><nd ref='1'/><nd ref='4'/><nd ref='3'/></way>"
                "<way id='22'><nd ref='5'/><nd ref='6'/><nd ref='7'/><nd ref='5'/></way>"
                "<way id='23'><nd ref='8'/><nd ref='9'/><tag k='highway' v='residential'/>"
                "<tag k='name' v='Carrer Major'/></way>"
                "<way id='24'><nd ref='2'/><nd ref='3'/><nd ref='10'/><nd ref='2'/></way>"
                "<relation id='30'><member type='way' ref='20' role='outer'/>"
                "<member type='way' ref='21' role='outer'/><member type='way' ref='22' role='inner'/>"
                "<tag k='type' v='boundary'/><tag k='boundary' v='administrative'/>"
                "<tag k='admin_level' v='2'/><tag k='name' v='Land'/><tag k='name:ca' v='Terra'/></relation>"
                "<relation id='31'><member type='way' ref='24' role=''/>"
                "<tag k='type' v='multipolygon'/><tag k='boundary' v='administrative'/>"
                "<tag k='admin_level' v='8'/><tag k='name' v='Vila'/></relation>"
                "</osm>\n";
  ok &= static_cast<bool>(boundaries);
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(osm_import_fuzz, WriteSeeds)
