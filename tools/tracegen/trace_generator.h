// Trace generator: simulated GPS drives over a road network model of the
// map generator (tools/roadmapgen), with the truth beside every fix, for
// the snap engine's accuracy tests, benchmarks and kj8host.
//
// A drive is a path of model edges, each driven forward (from -> to) or
// backward: a shortest path between two nodes, or a seeded drive that takes
// a random allowed road at each junction (car rules: one-way roads only
// along their direction, no closed or car-free roads), now and then turning
// back (a U-turn) or leaving a given route for a detour and coming back.
// The vehicle drives it with a speed profile (the road's speed, slower
// before a turn over 45 degrees, short stops) and a fix is made every
// second: the true position plus seeded noise (white error and a bias that
// drifts with a time constant of about 30 s), heading and speed errors, no
// course below 1 m/s, dropouts, no fixes from a second into a tunnel on,
// and rare outliers 50-100 m off.
//
// Traces are written as the probe text table of the GPS probe logger
// (tools/formats/probe_text.h), so generated and logged drives replay the
// same way.
//
// Plain heap, one thread at a time; equal arguments give equal traces.
#ifndef TOOLS_TRACEGEN_TRACE_GENERATOR_H_
#define TOOLS_TRACEGEN_TRACE_GENERATOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/geometry/path.h"
#include "libqeld/map/node_id.h"
#include "libqeld/nav/location_data.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/placement.h"

namespace libqeld {
namespace nav {
namespace routing {
class RoutePath;
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

namespace tracegen {

struct Step {
  uint32_t edge = 0;     // model edge index
  bool forward = true;   // from -> to
};
using Drive = std::vector<Step>;

struct NoiseOptions {
  uint64_t seed = 1;
  double white = 0.0;           // metres, standard deviation per axis
  double bias = 0.0;            // metres, standard deviation of the drifting bias
  double heading = 0.0;         // degrees, standard deviation
  double speed = 0.0;           // m/s, standard deviation
  double dropout = 0.0;         // probability that a fix is missing
  double outlier = 0.0;         // probability of a fix 50-100 m off
  double accuracy = 5.0;        // metres, reported
  bool stops = false;           // the vehicle stops now and then
};

struct TraceFix {
  libqeld::nav::LocationData fix;
  bool present = true;          // false: a dropout (or inside a tunnel)
  roadmapgen::Point truth;      // true position
  size_t step = 0;              // index in the drive
  double along = 0.0;           // metres from the step's start
  double length = 0.0;          // the step's length, metres
  double speed = 0.0;           // true speed, m/s
  bool turned = false;          // a turn over 45 degrees since the last fix
  bool tunnel = false;          // on a tunnel edge
};

// Engine node ids of the model's nodes (map `map_id`).
std::vector<libqeld::map::NodeId> EngineNodes(const roadmapgen::Placement& placement, uint16_t map_id);

// Whether a car may drive `edge` forward or backward.
bool CarMay(const roadmapgen::Edge& edge, bool forward);

// The node nearest (lon, lat) degrees among the ends of roads a car may
// drive both ways, of levels up to `max_level`.
uint32_t NearestRoadNode(const roadmapgen::Network& network, double lon, double lat, uint8_t max_level = 8);

// A seeded drive of at least `metres` starting on edge `first` (forward when
// allowed). `u_turn` is the chance of turning back at a junction.
Drive RandomDrive(const roadmapgen::Network& network, uint32_t first, double metres, uint64_t seed,
                  double u_turn = 0.0);
// The car's shortest path (by length, or with `fastest` by time at the
// roads' speeds) between two nodes; empty when none.
Drive ShortestDrive(const roadmapgen::Network& network, uint32_t from, uint32_t to, bool fastest = false);
// The node a step starts and ends at.
uint32_t StepStart(const roadmapgen::Network& network, const Step& step);
uint32_t StepEnd(const roadmapgen::Network& network, const Step& step);
// The polyline of a step in driving order.
std::vector<roadmapgen::Point> StepPoints(const roadmapgen::Network& network, const Step& step);
double StepLength(const roadmapgen::Network& network, const Step& step);

// One fix a second along the drive, starting at `t0` seconds.
std::vector<TraceFix> MakeTrace(const roadmapgen::Network& network, const Drive& drive, const NoiseOptions& noise,
                                uint64_t t0 = 1000000);

// A route path for the drive: one segment per step, ending at its end
// node's engine id, with the edge numbers the engine gives the edge at both
// ends (from the generator's edge-order model), the step's geometry,
// length and time at the edge's speed.
// The route starts `start_offset` metres along its first segment.
libqeld::ErrorType BuildRoute(const roadmapgen::Network& network, const roadmapgen::Placement& placement,
                              uint16_t map_id, const Drive& drive, libqeld::nav::routing::RoutePath* route,
                              float start_offset = 0.0f);
// The ground distance in metres from a map point to a polyline (a route
// segment's geometry, say).
double DistanceToPath(const libqeld::geometry::Path<int>& path, int32_t x, int32_t y);

// The step driving the model edge whose polyline runs from `a` to `b` (map
// units, either way round); false when no edge does.
bool FindStep(const roadmapgen::Network& network, const roadmapgen::Point& a, const roadmapgen::Point& b, Step* out);

// A road 15 m beside the first arterial edge of at least 150 m, joined to
// its ends by short links; the index of that arterial edge.
uint32_t AddFrontageRoad(roadmapgen::Network* network);

// Probe text of the fixes present (the logger's table, comment first).
std::string ProbeText(const std::string& comment, const std::vector<TraceFix>& trace);

}  // namespace tracegen

#endif  // TOOLS_TRACEGEN_TRACE_GENERATOR_H_
