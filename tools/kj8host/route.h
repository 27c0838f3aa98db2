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
// within 10.0 m of an end node of its edge is that node. Length and time
// are the route's totals from the instructions step.
//
// Starts and stops the OS layer, memory manager, data cache and leaf graph
// manager itself. One thread.
#ifndef TOOLS_KJ8HOST_ROUTE_H_
#define TOOLS_KJ8HOST_ROUTE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/products/file.h"
#include "tools/testkit/nav/recording_delegate.h"

namespace kj8host {

// Road-map products opened and handed to the leaf graph manager, as the
// engine's product registry does; closed again by the destructor. Needs the
// OS layer, memory manager and data cache running.
class RoadMaps {
 public:
  RoadMaps();
  ~RoadMaps();
  // 0; 2 after printing which product is not a road map; 1 when the leaf
  // graph manager does not start.
  int Open(const std::vector<std::string>& products);
  const std::vector<libqeld::products::File*>& Files() const;

 private:
  class Registry;
  std::unique_ptr<Registry> registry_;
  bool started_ = false;
};

// The route calculation manager as the route proxy runs it: the
// instructions factory as its instructions step and as the patches'
// rebuilder (declared first, it outlives the manager), and the proxy's
// notifications queued for the thread that pumps them. The destructor
// clears the manager and waits for its job.
struct RouteCalculation {
  RouteCalculation() = default;
  ~RouteCalculation();
  RouteCalculation(const RouteCalculation&) = delete;
  RouteCalculation& operator=(const RouteCalculation&) = delete;
  libqeld::ErrorType Construct();

  libqeld::nav::routing::RouteInstructionsFactory instructions;
  libqeld::nav::routing::FactoryPatchRebuilder rebuilder{&instructions};
  testkit::RecordingDelegate proxy{testkit::RecordingDelegate::kQueued};
  libqeld::nav::routing::RouteCalculationManager manager;
};

// Starts the prepared manager on its thread and pumps the route proxy's
// queue on this one (the GL thread) until the job has ended, printing each
// progress notification as it is delivered (repeats once). The job's
// result. With `give_up` the job is cancelled once it answers true (asked
// between pumps): a re-route retries for as long as its calculation fails,
// which from a fixed location it always will. The decision is the caller's
// and never a clock's, so machine load cannot change a result.
libqeld::ErrorType RunAndPump(libqeld::nav::routing::RouteCalculationManager* manager,
                              testkit::RecordingDelegate* proxy, const std::function<bool()>& give_up = nullptr);

// argv[first] is the first argument after --route. 0 with a route, 1 with
// none (the error line printed), 2 for a bad command line.
int RouteCommand(int argc, char** argv, int first);
// `kj8host --reroute PRODUCT[,PRODUCT...] LAT LON LAT LON --from LAT LON
// [--heading DEG] [--profile P] [--avoid LIST]`: the route as --route, then a
// re-route through the route calculation manager from the vehicle at
// --from; same exit codes.
int RerouteCommand(int argc, char** argv, int first);

// The usage lines of --route, for --help.
const char* RouteUsage();

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_ROUTE_H_
