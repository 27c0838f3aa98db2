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

// Made on `threads` threads (0: the cores this process may run on, at
// most eight); the network is the same for every count.
Network Synthetic(uint32_t nodes, uint32_t seed, uint32_t threads = 0);

void SyntheticPair(uint32_t nodes, uint32_t seed, Network* west, Network* east);

// A hub joined by `spokes` two-node spokes to a ring of border nodes, which
// stay to the top level of every hierarchy. The first edge of each spoke is
// tolled leaving the hub only, so its two ways cost differently and stay
// two hierarchy edges: once the spokes' middle nodes go, the hub holds
// twice as many hierarchy edges as it has roads. One node only leaves (a
// one-way edge onto the ring): no route reaches it. Node 0 is the hub.
Network SyntheticHub(uint32_t spokes);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_SYNTHETIC_H_
