// `roadmapgen --reference-route [--profile P] [--avoid LIST] [build options]
// INPUT LAT LON LAT LON`: the reference route (reference_route.h) between
// two points over the network model roadmapgen would build from INPUT with
// the same options, printed as `kj8host --route` prints the engine's: the
// snapped ends, the cost with its unit and the avoided weight. Exit 0 with
// a route, 1 without (the reason printed), 2 for bad input; --help prints
// the usage with the snapping rule. A subcommand of roadmapgen's command
// line (command_line.h).
#ifndef TOOLS_ROADMAPGEN_REFERENCE_ROUTE_COMMAND_H_
#define TOOLS_ROADMAPGEN_REFERENCE_ROUTE_COMMAND_H_

#include <cstdint>
#include <string>

#include "tools/command_line/command_line.h"

namespace roadmapgen {

// What the subcommand's command line gives.
struct ReferenceRouteArguments {
  std::string profile = "fastest";
  std::string avoid;
  std::string country;
  uint32_t seed = 1;
  uint32_t leaf_nodes = 0;  // accepted as roadmapgen takes it; leaves do not change the model
  std::string input;
  double lat_a = 0, lon_a = 0, lat_b = 0, lon_b = 0;
};

// The subcommand's name; roadmapgen takes it spelled as an option too,
// "--reference-route", as its first argument.
constexpr char kReferenceRouteCommand[] = "reference-route";

// The reference-route subcommand of `app`, its options read into
// `arguments`.
CLI::App* AddReferenceRouteCommand(CLI::App* app, ReferenceRouteArguments* arguments);

// Runs the subcommand once its command line is parsed; its exit status.
int RunReferenceRoute(const CLI::App& command, const ReferenceRouteArguments& arguments);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_REFERENCE_ROUTE_COMMAND_H_
