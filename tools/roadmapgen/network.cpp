/*
 * Holds the geometry and weight arithmetic on the road network. Polylines are rebuilt from an
 * edge's end nodes and inner points, and nearest-edge searches walk them segment by segment. Base
 * weights go from map units to metres, then to travel time, then to the closest entry of a table
 * built once. Conversions to and from degrees use the same constants, so they invert each other up
 * to rounding.
 */
#include "tools/roadmapgen/network.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace roadmapgen {

namespace {

constexpr double kRadius = 6378137.0;
constexpr double kEquator = 40075016.0;
constexpr double kUnitsAround = 33554432.0;  // 2^25
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxLatitude = 85.0511;

// Turns `y` back into a latitude and shrinks the equator's scale of about 1.194 metres a unit by
// its cosine, which leaves about 0.597 at 60 degrees.
double MetresPerUnitAt(int32_t y) {
  // Mercator stretches the plane by 1 / cos(latitude).
  const double metres_y = y * kEquator / kUnitsAround;
  const double lat = 2.0 * std::atan(std::exp(metres_y / kRadius)) - kPi / 2;
  return kEquator / kUnitsAround * std::cos(lat);
}

}  // namespace

const std::vector<uint32_t>& WeightTable() {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> values;
    double v = 1.0;
    while (values.size() < 256) {
      const uint32_t rounded = static_cast<uint32_t>(std::llround(v));
      // Early powers round alike: 1.08^0 to 1.08^5 all give 1, and 1.08^6 = 1.587 gives 2.
      // Skipping repeats keeps the table strictly rising, as the binary search in
      // QuantizeBaseWeight needs.
      if (values.empty() || rounded != values.back()) values.push_back(rounded);
      v *= 1.08;
    }
    return values;
  }();
  return table;
}

std::vector<Point> EdgePolyline(const Network& network, const Edge& edge) {
  std::vector<Point> line{network.nodes[edge.from].at};
  line.insert(line.end(), edge.shape.begin(), edge.shape.end());
  line.push_back(network.nodes[edge.to].at);
  return line;
}

double NearestOnSegment(const Point& a, const Point& b, const Point& p, Point* at) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double len = dx * dx + dy * dy;
  // `len` is the squared length, so `t` is the fraction of the way from a to b; a segment of no
  // length takes a itself. For (0,0) to (4,2) and p = (1,3), t = 10 / 20 = 0.5, the point is (2,1)
  // and the result 1 + 4 = 5.
  double t = len > 0 ? ((static_cast<double>(p.x) - a.x) * dx + (static_cast<double>(p.y) - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  at->x = static_cast<int32_t>(std::llround(a.x + t * dx));
  at->y = static_cast<int32_t>(std::llround(a.y + t * dy));
  const double ex = static_cast<double>(p.x) - at->x, ey = static_cast<double>(p.y) - at->y;
  return ex * ex + ey * ey;
}

std::vector<std::vector<uint32_t>> EdgesByName(const Network& network) {
  std::vector<std::vector<uint32_t>> edges_of_name(network.names.size());
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const int32_t name = network.edges[e].name;
    // Leaves out unnamed edges (-1) and ids beyond the name list.
    if (name >= 0 && static_cast<size_t>(name) < edges_of_name.size()) edges_of_name[name].push_back(e);
  }
  return edges_of_name;
}

uint32_t NearestEdge(const Network& network, const std::vector<uint32_t>& edges, const Point& p, Point* at) {
  double best = 1e300;
  uint32_t nearest = 0;
  for (uint32_t e : edges) {
    const std::vector<Point> line = EdgePolyline(network, network.edges[e]);
    for (size_t i = 1; i < line.size(); ++i) {
      Point on;
      const double d = NearestOnSegment(line[i - 1], line[i], p, &on);
      // `*at` is written only on an improvement, so an empty `edges` leaves it as the caller had
      // it.
      if (d < best) best = d, nearest = e, *at = on;
    }
  }
  return nearest;
}

double EdgeLengthMetres(const Network& network, const Edge& edge) {
  std::vector<Point> points;
  points.push_back(network.nodes[edge.from].at);
  points.insert(points.end(), edge.shape.begin(), edge.shape.end());
  points.push_back(network.nodes[edge.to].at);
  double total = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const double dx = static_cast<double>(points[i].x) - points[i - 1].x;
    const double dy = static_cast<double>(points[i].y) - points[i - 1].y;
    // Each piece takes the scale at its later point, as the stretch changes with latitude along
    // the edge.
    total += std::sqrt(dx * dx + dy * dy) * MetresPerUnitAt(points[i].y);
  }
  return total;
}

uint32_t QuantizeBaseWeight(double hundredths) {
  // The table rises, so the nearest value is one of the two around
  // `hundredths`; on a tie the smaller one.
  const std::vector<uint32_t>& table = WeightTable();
  // NaN can't be ordered against the table, so it must not reach the search; infinities leave here
  // too.
  if (!std::isfinite(hundredths)) return table.front();
  const auto above = std::lower_bound(table.begin(), table.end(), hundredths,
                                      [](uint32_t value, double wanted) { return value < wanted; });
  if (above == table.begin()) return table.front();
  if (above == table.end()) return table.back();
  const uint32_t below = *(above - 1);
  // 2.5 lies between 2 and 3 at equal distance; the strict comparison then picks 2.
  return std::fabs(hundredths - *above) < std::fabs(hundredths - below) ? *above : below;
}

uint32_t BaseWeight(const Network& network, const Edge& edge) {
  // A speed of 0 counts as 1 cm/s, which avoids a division by zero.
  const double speed = edge.speed == 0 ? 1.0 : edge.speed;
  // Metres times 100 are centimetres, and the second 100 turns seconds into hundredths: 100 m at
  // 1389 cm/s take about 720.
  return QuantizeBaseWeight(EdgeLengthMetres(network, edge) * 100.0 * 100.0 / speed);
}

Point FromDegrees(double lon, double lat) {
  const double mx = lon * kPi / 180.0 * kRadius;
  // Grows without bound towards the poles and isn't checked here, so latitudes need to pass
  // OnMercatorPlane first.
  const double my = std::log(std::tan(kPi / 4 + lat * kPi / 360.0)) * kRadius;
  return Point{static_cast<int32_t>(std::llround(mx * kUnitsAround / kEquator)),
               static_cast<int32_t>(std::llround(my * kUnitsAround / kEquator))};
}

void ToDegrees(const Point& point, double* lon, double* lat) {
  const double mx = point.x * kEquator / kUnitsAround;
  const double my = point.y * kEquator / kUnitsAround;
  *lon = mx / kRadius * 180.0 / kPi;
  *lat = (2.0 * std::atan(std::exp(my / kRadius)) - kPi / 2) * 180.0 / kPi;
}

bool OnMercatorPlane(double lat) { return lat > -kMaxLatitude && lat < kMaxLatitude; }

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  // A glibc call; with other C libraries the function does nothing.
  malloc_trim(0);
#endif
}

}  // namespace roadmapgen
