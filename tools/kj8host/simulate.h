// `kj8host --simulate NETWORK LAT LON LAT LON [--speed MULT] [--interval MS]
// [--detour N] [--log DIR]`: a drive of the follow-route simulator through
// the snap engine. NETWORK is what the map generator reads: an OpenStreetMap
// extract or "synthetic:NODES[:SEED]"; the road-map product is made from it
// in a scratch directory and opened through the engine. There is no route
// calculation to ask yet: the route is the fastest path of the generator's
// network model between the car roads nearest the two points (its segments
// carry no instructions). The simulator runs on its thread with its timer;
// the main thread is the GL thread and pumps frames. One line per fix taken:
//   "<n> state <s> street "<name>" route <on|off> to end <metres> m"
// With --detour N the simulator leaves the route at the next junction after
// N fixes; once the engine is off the route, a new route is made from the
// engine's active road (the test kit's location supplier over the engine's
// queries) to the destination and handed to the simulator and the engine.
// With --log DIR the fixes are recorded by the GPS probe logger (working
// directory DIR/work, upload directory DIR/upload); the file replays with
// --match. The drive ends after the route's length (or 5,000 fixes); then
// the share of fixes taken on the route.
#ifndef TOOLS_KJ8HOST_SIMULATE_H_
#define TOOLS_KJ8HOST_SIMULATE_H_

#include <string>
#include <vector>

namespace kj8host {

// argv after "--simulate"; 0 after the drive, 1 on a failure, 2 for a
// wrong command line.
int Simulate(const std::vector<std::string>& args);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SIMULATE_H_
