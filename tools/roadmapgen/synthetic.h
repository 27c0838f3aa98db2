// Synthetic road networks for tests and benchmarks, made from a seed so they
// never need to be stored: a street grid of about `nodes` nodes (side
// ceil(sqrt(nodes)), at least 3) with jittered positions and one shape point
// on some streets; every fifth row and column an arterial (level 2) with
// names; some one-way streets; closed roads; a pedestrian-only lane; a
// motorway (level 0, form of way 1, one-way both carriageways) along the
// bottom with slip roads (form 10) and a fork; a roundabout (form 4); a toll
// road; a ferry; turn restrictions over a via node and over one and two via
// edges. Equal arguments give an equal network.
//
// Two bordering maps: SyntheticPair splits one grid at its middle column,
// the column's nodes in both maps as border nodes at the same positions,
// each map naming the other as its neighbour.
#ifndef TOOLS_ROADMAPGEN_SYNTHETIC_H_
#define TOOLS_ROADMAPGEN_SYNTHETIC_H_

#include <cstdint>

#include "tools/roadmapgen/network.h"

namespace roadmapgen {

Network Synthetic(uint32_t nodes, uint32_t seed);

void SyntheticPair(uint32_t nodes, uint32_t seed, Network* west, Network* east);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_SYNTHETIC_H_
