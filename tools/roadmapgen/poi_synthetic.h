// Seeded synthetic points of interest over a road network, for products
// that use every part of the POI format the generator writes without an
// OpenStreetMap extract: one to three categories from the shared table
// (primary first), no name or a name with up to two `name:xx` translations,
// a network street (written as its id) or another street (written as words),
// house numbers of digits, with a letter or with a leading zero, postcodes,
// cities, and all six detail lists.
//
// Positions are spread uniformly over the network's bounding box. Names are
// words joined by single spaces so that they read back unchanged. Equal
// arguments give equal POIs; any thread.
#ifndef TOOLS_ROADMAPGEN_POI_SYNTHETIC_H_
#define TOOLS_ROADMAPGEN_POI_SYNTHETIC_H_

#include <cstdint>
#include <vector>

#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/poi_import.h"

namespace roadmapgen {

// The POI count `roadmapgen --poi` gives a synthetic network of `nodes`
// nodes: as many POIs as nodes, within [50, 500000].
uint32_t SyntheticPoiCount(uint32_t nodes);

std::vector<Poi> SyntheticPois(const Network& network, uint32_t count, uint32_t seed);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_POI_SYNTHETIC_H_
