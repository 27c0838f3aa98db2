// `roadmapgen --reference-route [--profile P] [--avoid LIST] [build options]
// INPUT LAT LON LAT LON`: the reference route (reference_route.h) between
// two points over the network model roadmapgen would build from INPUT with
// the same options, printed as `kj8host --route` prints the engine's: the
// snapped ends, the cost with its unit and the avoided weight. Exit 0 with
// a route, 1 without (the reason printed), 2 for bad input; --help prints
// the usage with the snapping rule.
#ifndef TOOLS_ROADMAPGEN_REFERENCE_ROUTE_COMMAND_H_
#define TOOLS_ROADMAPGEN_REFERENCE_ROUTE_COMMAND_H_

namespace roadmapgen {

// argv[first] is the first argument after --reference-route.
int ReferenceRouteCommand(int argc, char** argv, int first);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_REFERENCE_ROUTE_COMMAND_H_
