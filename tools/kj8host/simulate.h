// `kj8host --simulate PRODUCT LAT LON LAT LON [--speed MULT] [--interval MS]
// [--detour N] [--record DIR]`: a drive of the follow-route simulator through
// the snap engine on a road-map product. The route calculation manager
// calculates the route between the two points (route search, restriction
// repair, instructions), printing its progress; the simulator runs on its
// thread with its timer; the main thread is the GL thread and pumps frames.
// One line per fix the engine took:
//   "<n> t <s> state <s> street "<name>" route <on|off> next "<instruction>" <metres> m"
// (the time since the drive began, the engine's matched street and snap
// state, the next instruction of the route and the distance to it). With
// --detour N the simulator leaves the route at the next junction after N
// fixes; once the engine is off the route, the manager re-routes from the
// engine's answers (the Vehicle of route_supplier.h, fed by the snap engine)
// and the new route goes to the simulator (UpdateRoute) and the engine
// (OnRouteLoaded). With --record DIR the fixes are recorded by the GPS probe
// logger (working directory DIR/work, upload directory DIR/upload); the file
// replays with --match. The drive ends with the simulator's fix at the
// destination ("arrived: ..." with that fix's distance from it) or after
// 5,000 fixes; then the share of fixes taken on the route.
#ifndef TOOLS_KJ8HOST_SIMULATE_H_
#define TOOLS_KJ8HOST_SIMULATE_H_

#include <cstdint>
#include <string>

namespace kj8host {

// What --simulate is asked for, read from the command line (coordinates
// within range, the interval at least 1 ms).
struct SimulateOptions {
  std::string product;
  double lat[2] = {0, 0};  // start, destination
  double lon[2] = {0, 0};
  float speed = 1.0f;      // multiple of the road's speed
  uint32_t interval = 1000;  // ms between fixes
  uint32_t detour = 0;       // 0: none
  std::string record;        // empty: no probe log
};

// 0 after the drive, 1 on a failure, 2 for a point outside the map plane.
int Simulate(const SimulateOptions& options);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SIMULATE_H_
