/*
 * Builds lists of house-number ranges, one list per network edge, from a seed or from an extract's
 * interpolation ways. On the extract's path each way must pass checks on its ends, kind, numbers
 * and street before the nearest edge of that street is chosen. InterpolationRange then projects
 * the way's ends and middle onto that edge's polyline to get direction and side. The reader must
 * have finished its pass before the overload that takes it runs.
 */
#include "tools/roadmapgen/house_number_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "tools/roadmapgen/street_spelling.h"

namespace roadmapgen {

namespace {

// Where a point projects onto a polyline: its distance along it (map
// units) and `*cross`, whose sign tells the side (the cross product of the
// nearest segment and the way to the point).
double Along(const std::vector<Point>& line, const Point& p, double* cross) {
  double nearest = 1e300, position = 0, walked = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    Point at;
    const double d = NearestOnSegment(line[i - 1], line[i], p, &at);
    const double dx = static_cast<double>(line[i].x) - line[i - 1].x;
    const double dy = static_cast<double>(line[i].y) - line[i - 1].y;
    // Distances are squared, and a later segment must be strictly nearer to win, so at a shared
    // corner the earlier segment decides the side.
    if (d < nearest) {
      nearest = d;
      // Lengths of the segments already passed plus the way into this one: on (0,0), (10,0),
      // (10,10) the point (12,4) projects to (10,4), position 10 + 4 = 14, with cross 0 * 0 - 10 *
      // 2 = -20, the right side.
      position = walked + std::hypot(static_cast<double>(at.x) - line[i - 1].x,
                                     static_cast<double>(at.y) - line[i - 1].y);
      *cross = dx * (static_cast<double>(p.y) - at.y) - dy * (static_cast<double>(p.x) - at.x);
    }
    walked += std::hypot(dx, dy);
  }
  return position;
}

// The range of an interpolation way between the addresses at its ends `a`
// and `b` (plain numbers), on `edge`.
HouseNumberRange InterpolationRange(const Network& network, uint32_t edge, const Interpolation& way, const Address& a,
                                    const Address& b) {
  const std::vector<Point> line = EdgePolyline(network, network.edges[edge]);
  double cross = 0;
  // std::stoul throws on text that doesn't start with a number; DataRanges lets only numbers
  // accepted by IsPlainHouseNumber through to here.
  const uint32_t na = static_cast<uint32_t>(std::stoul(a.number));
  const uint32_t nb = static_cast<uint32_t>(std::stoul(b.number));
  const double pa = Along(line, a.at, &cross);
  const double pb = Along(line, b.at, &cross);
  // Has to be the last of the three calls: it overwrites the cross values left by the two ends, so
  // the middle alone decides the side.
  Along(line, way.middle, &cross);
  HouseNumberRange range;
  range.first = std::min(na, nb);
  range.last = std::max(na, nb);
  // Numbers rising against the edge's direction.
  range.reversed = (na < nb) != (pa < pb);
  // An odd or even way whose ends differ in parity, such as 1 to 8, also counts as both.
  range.both_parities = way.kind == "all" || (na % 2) != (nb % 2);
  // Side 1 on the left of travel along the edge, 2 on its right.
  range.side = cross > 0 ? 1 : cross < 0 ? 2 : 0;
  if (range.side == 0) range.both_parities = true;
  return range;
}

}  // namespace

std::vector<std::vector<HouseNumberRange>> SyntheticRanges(const Network& network, uint32_t seed) {
  std::vector<std::vector<HouseNumberRange>> ranges(network.edges.size());
  std::map<int32_t, uint32_t> houses;  // per street: houses a side so far
  for (size_t e = 0; e < network.edges.size(); ++e) {
    const Edge& edge = network.edges[e];
    if (edge.name < 0) continue;
    // Mixes seed and edge index in wrapping 32-bit arithmetic, so an edge's draw doesn't depend on
    // the edges before it; only its first number does.
    uint32_t state = seed * 2654435761u ^ static_cast<uint32_t>(e) * 2246822519u;
    state ^= state >> 15;
    state *= 2246822519u;
    state ^= state >> 13;
    const uint32_t n = 1 + state % 5;
    const uint32_t k = houses[edge.name];
    const bool reversed = (state >> 8) % 4 == 0;
    if ((state >> 4) % 8 == 0) {
      ranges[e].push_back({2 * k + 1, 2 * k + 2 * n, 0, true, reversed});
    } else {
      // With k = 3 and n = 2 the sides get 7 to 9 and 8 to 10, or the single range 7 to 10; the
      // street's next edge has k = 5 and starts at 11.
      ranges[e].push_back({2 * k + 1, 2 * k + 2 * n - 1, 1, false, reversed});
      ranges[e].push_back({2 * k + 2, 2 * k + 2 * n, 2, false, reversed});
    }
    houses[edge.name] = k + n;
  }
  return ranges;
}

bool DataRanges(const std::string& path, const Network& network, std::vector<std::vector<HouseNumberRange>>* out,
                std::string* message) {
  AddressReader reader;
  // On failure this returns before `*out` is touched, so its old content stays.
  if (!ReadOsmObjects(path, {&reader}, message)) return false;
  DataRanges(reader, network, out);
  return true;
}

void DataRanges(const AddressReader& read, const Network& network, std::vector<std::vector<HouseNumberRange>>* out) {
  out->assign(network.edges.size(), {});
  const StreetNameIndex street_of_name(network.names);
  const std::vector<std::vector<uint32_t>> edges_of_name = EdgesByName(network);
  // Each way raises exactly one counter, that of the first test it fails or of success, so the
  // printed counts add up to the number of ways.
  std::map<std::string, uint64_t> outcomes;
  for (const Interpolation& way : read.Interpolations()) {
    const Address* a = read.AddressOfNode(way.first);
    const Address* b = read.AddressOfNode(way.last);
    if (a == nullptr || b == nullptr) {
      ++outcomes["dropped: an end without addr:housenumber"];
      continue;
    }
    if (way.kind != "all" && way.kind != "odd" && way.kind != "even") {
      ++outcomes["dropped: interpolation not odd, even or all"];
      continue;
    }
    // Equal ends are dropped too, since they give no rising direction to compare with the edge.
    if (!IsPlainHouseNumber(a->number) || !IsPlainHouseNumber(b->number) || a->number == b->number) {
      ++outcomes["dropped: end numbers not two plain numbers"];
      continue;
    }
    const std::string& street_name = !way.street.empty() ? way.street : a->street;
    const int32_t street = street_of_name.Find(street_name);
    if (street < 0) {
      ++outcomes["dropped: street not in the road map"];
      continue;
    }
    // The street's edge nearest the way's middle takes the range.
    Point at;
    const uint32_t edge = NearestEdge(network, edges_of_name[static_cast<size_t>(street)], way.middle, &at);
    (*out)[edge].push_back(InterpolationRange(network, edge, way, *a, *b));
    ++outcomes["range from addr:interpolation"];
  }
  for (std::vector<HouseNumberRange>& ranges : *out) {
    // Ranges arrive in the order of the ways; sorting looks at `first` alone, so those with equal
    // first numbers have no fixed order.
    std::sort(ranges.begin(), ranges.end(),
              [](const HouseNumberRange& x, const HouseNumberRange& y) { return x.first < y.first; });
  }
  std::printf("addr:interpolation ways: %zu\n", read.Interpolations().size());
  for (const auto& [outcome, count] : outcomes) std::printf("  %s: %llu\n", outcome.c_str(),
                                                            static_cast<unsigned long long>(count));
}

}  // namespace roadmapgen
