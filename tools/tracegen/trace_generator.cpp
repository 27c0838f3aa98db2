/*
 * Turns paths over a road network model into simulated GPS traces and into route paths for the
 * engine. A drive is a list of directed edges, either searched for or drawn at random, and the
 * step helpers give its ends, polyline and length in driving order. The simulation measures the
 * whole drive first, then moves a vehicle along it second by second, storing the true state beside
 * a disturbed fix. Route building takes the same drive and needs a placement that covers the
 * network's nodes. Distances are computed in map units and converted to metres with a scale that
 * depends on y.
 */
#include "tools/tracegen/trace_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>

#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_path.h"
#include "tools/harness/nav/route_path_builder.h"
#include "tools/formats/probe_text.h"

namespace tracegen {

namespace {

using roadmapgen::Network;
using roadmapgen::Point;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTurnSpeed = 6.0;        // m/s through a turn over 45 degrees
// Also the most the speed may change from one simulated second to the next, since the step is one
// second.
constexpr double kAcceleration = 2.5;     // m/s^2, both ways
constexpr double kBiasSeconds = 30.0;     // time constant of the drifting bias

// Ground metres per map unit at `y`, as the engine measures them.
double MetresPerUnit(int32_t y) {
  // The latitude factor counts in 1024ths, hence the division.
  return libqeld::map::units::kMetersPerUnit * libqeld::map::units::GetLatitudeScaleFactor(y) / 1024.0;
}

// Flat distance with one scale for the whole segment, taken at its middle y. The sum of the two y
// values is made in 64 bits because it can exceed 32 bits before it is halved.
double SegmentMetres(const Point& a, const Point& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  return std::sqrt(dx * dx + dy * dy) * MetresPerUnit(static_cast<int32_t>((int64_t{a.y} + b.y) / 2));
}

// Degrees clockwise from north of a -> b; -1 for equal points.
double Bearing(const Point& a, const Point& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  if (dx == 0.0 && dy == 0.0) return -1.0;
  // The arguments are swapped against the usual atan2(y, x), so zero is along +y and angles grow
  // towards +x. For dx = -1, dy = 0 this gives -90, which becomes 270.
  double degrees = std::atan2(dx, dy) * 180.0 / kPi;
  if (degrees < 0.0) degrees += 360.0;
  return degrees;
}

// The bearing in which a polyline leaves its first point, or arrives at its
// last.
double LeavingBearing(const std::vector<Point>& points) {
  // Points equal to the first give -1 and are skipped, so a doubled point at the start does not
  // hide the direction.
  for (size_t i = 1; i < points.size(); ++i) {
    const double b = Bearing(points[0], points[i]);
    if (b >= 0.0) return b;
  }
  return -1.0;
}
double ArrivingBearing(const std::vector<Point>& points) {
  const size_t n = points.size();
  // Walks back from the end until a point differs from the last one; the bearing still runs
  // towards the last point.
  for (size_t i = 1; i < n; ++i) {
    const double b = Bearing(points[n - 1 - i], points[n - 1]);
    if (b >= 0.0) return b;
  }
  return -1.0;
}

// Angle between two bearings, 0 to 180. Arriving at 350 and leaving at 10 differ by 340, which
// folds to 20. An unknown bearing (-1) counts as no turn.
double TurnDegrees(double arriving, double leaving) {
  if (arriving < 0.0 || leaving < 0.0) return 0.0;
  double d = std::fabs(leaving - arriving);
  return d > 180.0 ? 360.0 - d : d;
}

// Allowed steps leaving every node.
std::vector<std::vector<Step>> Outgoing(const Network& network) {
  std::vector<std::vector<Step>> out(network.nodes.size());
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const roadmapgen::Edge& edge = network.edges[e];
    // An edge that ends where it starts leads nowhere new, so neither search nor random choice
    // gets it as an option.
    if (edge.from == edge.to) continue;
    if (CarMay(edge, true)) out[edge.from].push_back({e, true});
    if (CarMay(edge, false)) out[edge.to].push_back({e, false});
  }
  return out;
}

}  // namespace

std::vector<libqeld::map::NodeId> EngineNodes(const roadmapgen::Placement& placement, uint16_t map_id) {
  // The result is indexed by model node number; node_leaf is read in parallel and must be at least
  // as long as node_index.
  std::vector<libqeld::map::NodeId> nodes(placement.node_index.size());
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].Set(placement.node_index[i], placement.node_leaf[i], map_id);
  return nodes;
}

bool CarMay(const roadmapgen::Edge& edge, bool forward) {
  if (!edge.car_allowed) return false;
  switch (edge.direction) {
    case 'B': return true;
    case 'F': return forward;
    case 'T': return !forward;
    // A direction letter other than these three closes the edge both ways.
    default: return false;
  }
}

uint32_t StepStart(const Network& network, const Step& step) {
  const roadmapgen::Edge& e = network.edges[step.edge];
  return step.forward ? e.from : e.to;
}

uint32_t StepEnd(const Network& network, const Step& step) {
  const roadmapgen::Edge& e = network.edges[step.edge];
  return step.forward ? e.to : e.from;
}

std::vector<Point> StepPoints(const Network& network, const Step& step) {
  const roadmapgen::Edge& e = network.edges[step.edge];
  std::vector<Point> points;
  points.push_back(network.nodes[e.from].at);
  points.insert(points.end(), e.shape.begin(), e.shape.end());
  points.push_back(network.nodes[e.to].at);
  // The shape is stored from -> to, so a backward step reverses the whole list, end nodes
  // included.
  if (!step.forward) std::reverse(points.begin(), points.end());
  return points;
}

double StepLength(const Network& network, const Step& step) {
  const std::vector<Point> points = StepPoints(network, step);
  double total = 0.0;
  for (size_t i = 1; i < points.size(); ++i) total += SegmentMetres(points[i - 1], points[i]);
  return total;
}

// Compares squared distances in map units without converting to metres. On a tie the lower node
// number wins, and 0 is returned when no road qualifies, which looks the same as node 0 being
// nearest.
uint32_t NearestRoadNode(const Network& network, double lon, double lat, uint8_t max_level) {
  const Point at = roadmapgen::FromDegrees(lon, lat);
  std::vector<bool> road(network.nodes.size(), false);
  for (const roadmapgen::Edge& e : network.edges) {
    // Both directions are required, so a drive can leave the node as well as reach it over this
    // edge.
    if (CarMay(e, true) && CarMay(e, false) && e.level <= max_level) road[e.from] = road[e.to] = true;
  }
  uint32_t best = 0;
  double distance = 1e300;
  for (uint32_t n = 0; n < network.nodes.size(); ++n) {
    const double dx = static_cast<double>(network.nodes[n].at.x) - at.x;
    const double dy = static_cast<double>(network.nodes[n].at.y) - at.y;
    if (road[n] && dx * dx + dy * dy < distance) {
      distance = dx * dx + dy * dy;
      best = n;
    }
  }
  return best;
}

// Adds whole steps until their summed length reaches `metres`. The result can be shorter: it stops
// after 100000 steps, or at a dead end where the last edge may not be driven back.
Drive RandomDrive(const Network& network, uint32_t first, double metres, uint64_t seed, double u_turn) {
  const std::vector<std::vector<Step>> out = Outgoing(network);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Drive drive;
  // Backward is taken without a further check, so `first` has to be an edge a car may drive in
  // some direction.
  Step step{first, CarMay(network.edges[first], true)};
  double total = 0.0;
  while (total < metres && drive.size() < 100000) {
    drive.push_back(step);
    total += StepLength(network, step);
    const uint32_t node = StepEnd(network, step);
    std::vector<Step> options;
    Step back{step.edge, !step.forward};
    const bool may_turn_back = CarMay(network.edges[step.edge], back.forward);
    for (const Step& s : out[node]) {
      // Drops the edge just driven, so turning back is decided below and not by the draw among the
      // options.
      if (s.edge != step.edge) options.push_back(s);
    }
    // A dead end forces the turn whatever `u_turn` is. The random number is drawn only when there
    // is a real choice, so the sequence for a seed depends on the junctions met.
    if (options.empty() || (may_turn_back && unit(random) < u_turn)) {
      if (!may_turn_back) break;
      step = back;
      continue;
    }
    step = options[static_cast<size_t>(random() % options.size())];
  }
  return drive;
}

// Dijkstra's search: `best` holds the lowest cost found per node and `via` the step that reached
// it. Equal `from` and `to` give an empty drive, just like an unreachable target.
Drive ShortestDrive(const Network& network, uint32_t from, uint32_t to, bool fastest) {
  const std::vector<std::vector<Step>> out = Outgoing(network);
  std::vector<double> best(network.nodes.size(), 1e300);
  std::vector<Step> via(network.nodes.size());
  using Entry = std::pair<double, uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  best[from] = 0.0;
  open.push({0.0, from});
  while (!open.empty()) {
    const Entry top = open.top();
    open.pop();
    // A node is pushed again whenever its cost drops; the older, dearer entries are discarded
    // here.
    if (top.first > best[top.second]) continue;
    // Costs are never negative, so the target's cost is final once it is taken from the queue.
    if (top.second == to) break;
    for (const Step& s : out[top.second]) {
      const uint32_t next = StepEnd(network, s);
      // Speeds are stored in hundredths of m/s (833 is 8.33 m/s). The floor of 1 m/s avoids
      // dividing by zero; without `fastest` the divisor 1 leaves the cost in metres.
      const double speed = fastest ? std::max(network.edges[s.edge].speed / 100.0, 1.0) : 1.0;
      const double d = top.first + StepLength(network, s) / speed;
      if (d < best[next]) {
        best[next] = d;
        via[next] = s;
        open.push({d, next});
      }
    }
  }
  Drive drive;
  if (best[to] >= 1e300 || from == to) return drive;
  // Follows the steps back from the target, which yields them last first; the reversal below
  // restores driving order.
  for (uint32_t node = to; node != from; node = StepStart(network, via[node])) drive.push_back(via[node]);
  std::reverse(drive.begin(), drive.end());
  return drive;
}

std::vector<TraceFix> MakeTrace(const Network& network, const Drive& drive, const NoiseOptions& noise, uint64_t t0) {
  std::vector<TraceFix> trace;
  if (drive.empty()) return trace;
  // Cumulative lengths and the turn at the end of every step.
  std::vector<std::vector<Point>> points;
  // start[i] is the distance at which step i begins; the extra last entry is the length of the
  // whole drive.
  std::vector<double> start(drive.size() + 1, 0.0);
  std::vector<double> turn(drive.size(), 0.0);
  for (size_t i = 0; i < drive.size(); ++i) {
    points.push_back(StepPoints(network, drive[i]));
    start[i + 1] = start[i] + StepLength(network, drive[i]);
  }
  for (size_t i = 0; i + 1 < drive.size(); ++i) {
    // turn[i] belongs to the end of step i. Going back over the same straight edge gives 180, and
    // the last step keeps 0 as nothing follows it.
    turn[i] = TurnDegrees(ArrivingBearing(points[i]), LeavingBearing(points[i + 1]));
  }
  std::mt19937_64 random(noise.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Share of the bias kept per second, about 0.967, with `refresh` about 0.254. Their squares add
  // up to 1, so the bias drifts but its standard deviation stays at noise.bias.
  const double keep = std::exp(-1.0 / kBiasSeconds);
  const double refresh = std::sqrt(1.0 - keep * keep);
  // Starts with the full spread, so the first fixes are as biased as later ones.
  double bias_x = noise.bias * normal(random);
  double bias_y = noise.bias * normal(random);
  double s = 0.0;  // metres driven
  double v = 0.0;  // m/s
  size_t step = 0;
  size_t last_step = 0;
  uint32_t stopped = 0;
  double tunnel_entry = -1.0;
  // The cap on seconds ends the loop when a road of speed 0 leaves the vehicle standing short of
  // the end.
  for (uint64_t second = 0; s < start.back() && second < 1000000; ++second) {
    while (step + 1 < drive.size() && s >= start[step + 1]) ++step;
    const double along = s - start[step];
    // Position and heading on the step's polyline.
    const std::vector<Point>& poly = points[step];
    // Uses up the distance segment by segment. If rounding leaves a remainder after the last one,
    // the position stays at the polyline's end.
    double left = along;
    Point truth = poly.back();
    double heading = -1.0;
    for (size_t i = 1; i < poly.size(); ++i) {
      const double m = SegmentMetres(poly[i - 1], poly[i]);
      const double b = Bearing(poly[i - 1], poly[i]);
      // Zero-length segments keep the previous heading.
      if (b >= 0.0) heading = b;
      if (left <= m && m > 0.0) {
        const double f = left / m;
        truth.x = static_cast<int32_t>(std::lround(poly[i - 1].x + f * (static_cast<double>(poly[i].x) - poly[i - 1].x)));
        truth.y = static_cast<int32_t>(std::lround(poly[i - 1].y + f * (static_cast<double>(poly[i].y) - poly[i - 1].y)));
        break;
      }
      left -= m;
    }
    TraceFix f;
    f.truth = truth;
    f.step = step;
    f.along = along;
    f.length = start[step + 1] - start[step];
    f.speed = v;
    // Looks at each step end passed since the last fix: going from step 2 to step 4 checks turn[2]
    // and turn[3]. Short steps can be crossed within one second.
    for (size_t k = last_step; k < step; ++k) f.turned = f.turned || turn[k] > 45.0;
    last_step = step;
    const roadmapgen::Edge& edge = network.edges[drive[step].edge];
    f.tunnel = edge.tunnel;
    // Noise.
    bias_x = keep * bias_x + refresh * noise.bias * normal(random);
    bias_y = keep * bias_y + refresh * noise.bias * normal(random);
    double ex = bias_x + noise.white * normal(random);
    double ey = bias_y + noise.white * normal(random);
    // Draws nothing when outliers are off, so switching them on changes the random numbers that
    // follow, even with the same seed.
    if (noise.outlier > 0.0 && unit(random) < noise.outlier) {
      const double r = 50.0 + 50.0 * unit(random);
      const double a = 2.0 * kPi * unit(random);
      ex += r * std::cos(a);
      ey += r * std::sin(a);
    }
    const double mpu = MetresPerUnit(truth.y);
    libqeld::nav::LocationData& fix = f.fix;
    // The errors are in metres and are converted to map units at the true position.
    fix.x = static_cast<int32_t>(std::lround(truth.x + ex / mpu));
    fix.y = static_cast<int32_t>(std::lround(truth.y + ey / mpu));
    fix.horizontalAccuracy = static_cast<float>(noise.accuracy);
    const double reported = std::max(0.0, v + noise.speed * normal(random));
    fix.speed = static_cast<float>(reported);
    // The limit applies to the reported speed, noise included, so a slowly moving vehicle can gain
    // or lose its course between fixes.
    if (reported >= 1.0 && heading >= 0.0) {
      // Adding two full turns keeps the argument of fmod positive for errors down to -720 degrees,
      // as fmod keeps the sign of its input.
      double course = std::fmod(heading + noise.heading * normal(random) + 720.0, 360.0);
      fix.courseOverGround = static_cast<float>(course);
    }
    fix.timestamp = t0 + second;
    // A missing fix stays in the trace with its truth, so the trace has one entry per second and
    // the index matches the time.
    if (noise.dropout > 0.0 && unit(random) < noise.dropout) f.present = false;
    if (f.tunnel) {
      if (tunnel_entry < 0.0) tunnel_entry = static_cast<double>(second);
      // The fix at the second of entry remains; from the next second on they are absent.
      // Consecutive tunnel edges count as one tunnel, as the entry time is reset on open road.
      if (static_cast<double>(second) - tunnel_entry >= 1.0) f.present = false;
    } else {
      tunnel_entry = -1.0;
    }
    trace.push_back(f);
    // The speed for the next second: the road's, slower before a sharp
    // turn, with now and then a stop.
    double target = edge.speed / 100.0;
    // Looks ahead over the step ends less than 200 m away, so a sharp turn several short steps on
    // is braked for in time.
    for (size_t k = step; k < drive.size() && start[k + 1] - s < 200.0; ++k) {
      if (k + 1 < drive.size() && turn[k] > 45.0) {
        // Highest speed from which the vehicle can still brake to the turn speed: v^2 = 6^2 + 2 *
        // 2.5 * d. At 20 m before the turn that is the root of 136, about 11.7 m/s.
        target = std::min(target, std::sqrt(kTurnSpeed * kTurnSpeed + 2.0 * kAcceleration * (start[k + 1] - s)));
      }
    }
    if (stopped > 0) {
      --stopped;
      target = 0.0;
    } else if (noise.stops && unit(random) < 0.01) {
      // With this second, the target is 0 for six updates, which take off at most 15 m/s; a faster
      // vehicle slows down without coming to rest.
      stopped = 5;
      target = 0.0;
    }
    // Moves towards the target by at most 2.5 m/s: from 10 m/s with target 0 the new speed is 7.5.
    const double nv = std::max(0.0, std::min(v + kAcceleration, std::max(v - kAcceleration, target)));
    // The mean of old and new speed over one second is the distance covered, 8.75 m for 10 and 7.5
    // m/s.
    s += (v + nv) / 2.0;
    v = nv;
    if (stopped == 0 && v == 0.0) {
      v = std::min(kAcceleration, target);  // moving off
    }
  }
  return trace;
}

libqeld::ErrorType BuildRoute(const Network& network, const roadmapgen::Placement& placement, uint16_t map_id,
                              const Drive& drive, libqeld::nav::routing::RoutePath* route, float start_offset) {
  if (drive.empty()) return libqeld::kErrArgument;
  const std::vector<libqeld::map::NodeId> nodes = EngineNodes(placement, map_id);
  const std::vector<std::vector<roadmapgen::EdgeSlot>> order = roadmapgen::EdgeOrder(network, placement);
  // Position of an edge end in the node's edge order, or 0xFF when it is not listed. `reversed`
  // tells the edge's two ends apart: false at its from node, true at its to node.
  auto number = [&](uint32_t node, uint32_t edge, bool reversed) -> uint8_t {
    const std::vector<roadmapgen::EdgeSlot>& slots = order[node];
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].edge == edge && slots[i].reversed == reversed) return static_cast<uint8_t>(i);
    }
    return 0xFF;
  };
  harness::RoutePathBuilder builder;
  builder.Start(nodes[StepStart(network, drive[0])]).StartOffset(start_offset);
  for (const Step& step : drive) {
    const roadmapgen::Edge& e = network.edges[step.edge];
    const double length = StepLength(network, step);
    // The same floor as in the search for the fastest path, so the segment times agree with its
    // costs.
    const double speed = std::max(e.speed / 100.0, 1.0);
    builder.Segment(nodes[StepEnd(network, step)], static_cast<float>(length), static_cast<float>(length / speed));
    // Both numbers are looked up by the edge's stored ends and swapped below for a step driven
    // backward.
    const uint8_t at_from = number(e.from, step.edge, false);
    const uint8_t at_to = number(e.to, step.edge, true);
    if (step.forward) {
      builder.Edges(at_from, at_to);
    } else {
      // Driven to -> from: against the edge's stored direction, as the
      // route search marks such a segment (its lanes come reversed).
      builder.Edges(at_to, at_from).Flags(libqeld::nav::routing::RouteSegment::kAgainstEdge);
    }
    std::vector<harness::RoutePathBuilder::Point> geometry;
    for (const Point& p : StepPoints(network, step)) geometry.emplace_back(p.x, p.y);
    builder.Geometry(geometry);
  }
  return builder.Build(route);
}

// Compares end points alone, not the shape between them. The lowest edge number wins, forward
// before backward, and `out` is left untouched when nothing matches.
bool FindStep(const Network& network, const Point& a, const Point& b, Step* out) {
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const std::vector<Point> points = StepPoints(network, {e, true});
    if (points.front() == a && points.back() == b) {
      *out = {e, true};
      return true;
    }
    if (points.front() == b && points.back() == a) {
      *out = {e, false};
      return true;
    }
  }
  return false;
}

// Changes the network by adding two nodes and three edges for the first edge that fits. Returns 0
// with nothing added when none does, the same value as for edge 0.
uint32_t AddFrontageRoad(Network* network) {
  for (uint32_t e = 0; e < network->edges.size(); ++e) {
    // A copy, because the edges appended below may move the vector's storage while this edge is
    // still needed.
    const roadmapgen::Edge edge = network->edges[e];
    // Without shape points the arterial is one straight line, so a single offset keeps the new
    // road parallel to it.
    if (edge.level != 2 || !edge.shape.empty() || edge.direction != 'B') continue;
    const Point a = network->nodes[edge.from].at;
    const Point b = network->nodes[edge.to].at;
    if (SegmentMetres(a, b) < 100.0) continue;
    // 15 m to the left of the arterial.
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double units = 15.0 / MetresPerUnit(a.y);
    // (-dy, dx) is the direction turned a quarter to the left: for a road running along +y the
    // offset is purely towards -x.
    const int32_t ox = static_cast<int32_t>(std::lround(-dy / length * units));
    const int32_t oy = static_cast<int32_t>(std::lround(dx / length * units));
    // The frontage road starts and ends a fifth of the way in.
    auto at = [&](double f) {
      return Point{static_cast<int32_t>(std::lround(a.x + f * dx)) + ox, static_cast<int32_t>(std::lround(a.y + f * dy)) + oy};
    };
    // The new nodes take numbers p and p + 1, so existing node numbers stay valid.
    const uint32_t p = static_cast<uint32_t>(network->nodes.size());
    network->nodes.push_back({at(0.2), false});
    network->nodes.push_back({at(0.8), false});
    roadmapgen::Edge road;
    road.level = 5;
    road.speed = 833;
    road.from = p;
    road.to = p + 1;
    network->edges.push_back(road);
    // The links take over the road's level and speed; together the three edges form a second way
    // from edge.from to edge.to.
    roadmapgen::Edge link = road;
    link.from = edge.from;
    link.to = p;
    network->edges.push_back(link);
    link.from = p + 1;
    link.to = edge.to;
    network->edges.push_back(link);
    return e;
  }
  return 0;
}

std::string ProbeText(const std::string& comment, const std::vector<TraceFix>& trace) {
  std::vector<libqeld::nav::LocationData> fixes;
  for (const TraceFix& f : trace) {
    if (f.present) fixes.push_back(f.fix);
  }
  return formats::ProbeText(comment, fixes);
}

double DistanceToPath(const libqeld::geometry::Path<int>& path, int32_t x, int32_t y) {
  double best = 1e300;
  // Written as i + 1 < count because the count is unsigned and count - 1 would wrap for an empty
  // path. With fewer than two points the result stays a huge number.
  for (uint32_t i = 0; i + 1 < path.GetPointCount(); ++i) {
    const double ax = path.GetPoint(i).x, ay = path.GetPoint(i).y;
    const double vx = path.GetPoint(i + 1).x - ax, vy = path.GetPoint(i + 1).y - ay;
    const double wx = x - ax, wy = y - ay;
    const double vv = vx * vx + vy * vy;
    // Position of the closest point along the segment, limited to 0..1 so that points beyond an
    // end measure to that end. A zero-length segment uses its start point.
    const double t = vv > 0.0 ? std::max(0.0, std::min(1.0, (vx * wx + vy * wy) / vv)) : 0.0;
    best = std::min(best, std::hypot(wx - t * vx, wy - t * vy));
  }
  // The scale is taken at the point's own y, which suits points close to the path.
  return best * libqeld::map::units::kMetersPerUnit * libqeld::map::units::GetLatitudeScaleFactor(y) / 1024.0;
}

}  // namespace tracegen
