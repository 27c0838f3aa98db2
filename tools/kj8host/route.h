// `kj8host --route PRODUCT[,PRODUCT...] LAT LON LAT LON [--profile P]
// [--avoid LIST]`: opens the road-map products (bordering maps), registers
// them with the leaf graph manager, runs the route calculation manager (route
// search, turn-restriction repair, instructions step) between the two points,
// printing each progress notification as its queue delivers it, and prints
// each snapped end, the cost with its unit, the
// avoided weight, length, time, the route's totals as the API writes them
// ("totals: D,T"), edge count and the search's settled and
// visited nodes.
//
// Snapping: the nearest edge of any level (the snap searches' scaled
// distance, the first of equals) within 50 m, else within 1000 m; a point
// within 10.0 m of an end node of its edge is that node; an end snapped
// from farther than 1000 m on the ground is said on stderr. Length and
// time are the route's totals from the instructions step.
//
// Runs in an engine session of its own (command_line/engine_session.h) and
// starts and stops the leaf graph manager itself. One thread.
#ifndef TOOLS_KJ8HOST_ROUTE_H_
#define TOOLS_KJ8HOST_ROUTE_H_

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_job.h"
#include "tools/kj8host/route_supplier.h"
#include "tools/kj8host/session.h"

namespace kj8host {

// Road-map products opened by the engine's product registry and handed
// through it to the leaf graph manager; closed again by the destructor.
// Needs the OS layer, memory manager and data cache running.
class RoadMaps {
 public:
  RoadMaps() = default;
  ~RoadMaps();
  RoadMaps(const RoadMaps&) = delete;
  RoadMaps& operator=(const RoadMaps&) = delete;
  // 0; 2 after printing which product is not a road map; 1 when the leaf
  // graph manager does not start.
  int Open(const std::vector<std::string>& products);
  const std::vector<libqeld::map::MapFile*>& Files() const { return products_.road_maps(); }

 private:
  MapProducts products_;
  bool started_ = false;
};

// The route calculation manager as the engine wires it for a route object
// (its RouteJob), with the proxy's notifications queued for the thread that
// pumps them. The destructor clears the manager and waits for its job.
struct RouteCalculation {
  RouteCalculation() = default;
  ~RouteCalculation();
  RouteCalculation(const RouteCalculation&) = delete;
  RouteCalculation& operator=(const RouteCalculation&) = delete;
  libqeld::ErrorType Construct();

  RouteProxy proxy;
  libqeld::nav::routing::RouteJob job;
  libqeld::nav::routing::RouteCalculationManager& manager = job.manager();
};

// Starts the prepared manager on its thread and pumps the route proxy's
// queue on this one (the GL thread) until the job has ended, printing each
// progress notification as it is delivered (repeats once). The job's
// result. With `give_up` the job is cancelled once it answers true (asked
// between pumps): a re-route retries for as long as its calculation fails,
// which from a fixed location it always will. The decision is the caller's
// and never a clock's, so machine load cannot change a result.
libqeld::ErrorType RunAndPump(libqeld::nav::routing::RouteCalculationManager* manager, RouteProxy* proxy,
                              const std::function<bool()>& give_up = nullptr);

// What --route and --reroute are asked for, read from the command line
// (coordinates within range).
struct RouteRequest {
  std::vector<std::string> products;
  double lat[2] = {0.0, 0.0};  // start, destination
  double lon[2] = {0.0, 0.0};
  int32_t profile = libqeld::nav::ItinerarySupplierInterface::kProfileFastest;  // command_line::ParseProfile
  uint8_t avoid = 0;           // command_line::ParseAvoid's flags
  bool instructions = false;
  std::string kml;             // empty: no KML export
  // `kj8host --reroute ... --from LAT LON [--heading DEG]`: the route as
  // --route, then a re-route through the route calculation manager from
  // the vehicle at `from`.
  bool reroute = false;
  double from_lat = 0.0;
  double from_lon = 0.0;
  double heading = NAN;  // degrees from north; NaN: none
};

// 0 with a route; 1 with none, after one sentence on stderr that says why
// (command_line::NoRoute); 2 for a point outside the map plane or a product
// that is not a road map.
int RouteCommand(const RouteRequest& request);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_ROUTE_H_
