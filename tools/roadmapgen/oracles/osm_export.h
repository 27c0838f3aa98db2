// A network model written as OpenStreetMap data (".osm.pbf", ".osm" or
// ".osm.gz" by the file name, through libosmium): one node per model node
// and shape point, one way per edge tagged so that the importer
// (osm_import.h) reads the same network back: highway class from level and
// form of way, oneway, junction=roundabout, route=ferry, toll, tunnel,
// access/foot, maxspeed in km/h, name, name:xx per name in a further language
// (xx its ISO 639 code); one restriction relation per turn
// restriction (via node, or its via edges as via ways). Used by the round-trip test, the
// importer's fuzz seeds and the benchmark.
#ifndef TOOLS_ROADMAPGEN_ORACLES_OSM_EXPORT_H_
#define TOOLS_ROADMAPGEN_ORACLES_OSM_EXPORT_H_

#include <string>

#include "tools/roadmapgen/network.h"

namespace roadmapgen {

// False with `*message` when libosmium refuses the file, or a name's
// language has no ISO 639 code.
bool ExportOsm(const Network& network, const std::string& path, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_ORACLES_OSM_EXPORT_H_
