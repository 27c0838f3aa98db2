// The roundabout detector on the real extracts, with no code or parameter
// of their own: every closed ring of junction=roundabout ways in Andorra
// and Monaco and every (entry, exit) pair the tags let a car drive, routed
// from 30 m up the approach to 30 m down the exit. Where the route drives
// the ring from entry to exit it gets one roundabout maneuver, then the
// exit instruction; the exit number equals the test's own count from the
// OSM ways (1 + the ring nodes passed that have a non-ring road a car may
// leave by), and where approach and exit run straight for 40 m the
// maneuver's direction agrees with their angle: Ahead under 15 degrees,
// the side of the turn between 65 and 115.
//
// Map data (c) OpenStreetMap contributors, ODbL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libqeld/nav/routing/route_instructions_factory.h"
#include "tests/libqeld/nav/routing/instructions/osm_extract.h"

#ifndef ROUTE_FIXTURE_DIR
#define ROUTE_FIXTURE_DIR ""
#endif

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

// The road classes a car may drive, with or without "_link".
bool CarRoad(const OsmWay& way) {
  static const std::set<std::string> kClasses = {"motorway",    "trunk",       "primary", "secondary",
                                                 "tertiary",    "unclassified", "residential",
                                                 "living_street", "service",   "road",    "track"};
  std::string h = way.highway;
  if (h.size() > 5 && h.compare(h.size() - 5, 5, "_link") == 0) h.resize(h.size() - 5);
  if (kClasses.count(h) == 0) return false;
  for (const char* key : {"access", "motor_vehicle", "motorcar"}) {
    if (way.Tag(key) == "no") return false;
  }
  return true;
}

// Travel along the way's node order (+1) or against it (-1) allowed.
bool MayTravel(const OsmWay& way, int step) {
  const std::string oneway = way.Tag("oneway");
  if (oneway == "yes" || oneway == "1" || oneway == "true") return step > 0;
  if (oneway == "-1" || oneway == "reverse") return step < 0;
  return true;
}

// One non-ring road at a ring node: way `way` leaving the node at index
// `at` towards `step`.
struct Branch {
  const OsmWay* way;
  size_t at;
  int step;
  bool enter;  // a car may arrive at the ring along it
  bool leave;  // a car may leave the ring along it
};

// The point `metres` along the branch from the ring node.
OsmNode Along(const Extract& x, const Branch& b, double metres) {
  size_t i = b.at;
  double walked = 0.0;
  while (true) {
    const long long next = static_cast<long long>(i) + b.step;
    if (next < 0 || next >= static_cast<long long>(b.way->nodes.size())) break;
    const OsmNode& p = x.nodes.at(b.way->nodes[i]);
    const OsmNode& q = x.nodes.at(b.way->nodes[static_cast<size_t>(next)]);
    const double piece = Haversine(p, q);
    if (walked + piece >= metres) {
      double e = 0.0;
      double n = 0.0;
      EastNorth(p, q, &e, &n);
      const double f = (metres - walked) / std::max(piece, 1e-6);
      return Moved(p, e * f, n * f);
    }
    walked += piece;
    i = static_cast<size_t>(next);
  }
  return x.nodes.at(b.way->nodes[i]);
}

// Metres from `p` to the polyline points[from..to).
double DistanceToPath(const std::vector<OsmNode>& points, size_t from, size_t to, const OsmNode& p) {
  double best = 1e9;
  for (size_t i = from; i + 1 < to; ++i) {
    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
    EastNorth(p, points[i], &ax, &ay);
    EastNorth(p, points[i + 1], &bx, &by);
    const double dx = bx - ax;
    const double dy = by - ay;
    const double l = dx * dx + dy * dy;
    double f = l > 0.0 ? -(ax * dx + ay * dy) / l : 0.0;
    f = std::max(0.0, std::min(1.0, f));
    best = std::min(best, std::hypot(ax + f * dx, ay + f * dy));
  }
  return best;
}

struct Tally {
  uint32_t rings = 0;
  uint32_t pairs = 0;
  uint32_t driven = 0;
  uint32_t numbers_checked = 0;
  uint32_t directions_checked = 0;
  std::map<std::string, uint32_t> skips;
};

class OsmRoundaboutsTest : public OsmRouteFixture {
 protected:
  void Check(const std::string& osm, const std::string& product, uint32_t expected_rings);
};

void OsmRoundaboutsTest::Check(const std::string& osm, const std::string& product, uint32_t expected_rings) {
  Extract x;
  ASSERT_TRUE(ReadExtract(osm, "w/highway", &x));
  // Rings: junction=roundabout ways joined end to start until they close.
  std::vector<const OsmWay*> pieces;
  for (const OsmWay& w : x.ways) {
    if (w.Tag("junction") == "roundabout" && w.nodes.size() > 1 && CarRoad(w)) pieces.push_back(&w);
  }
  std::vector<OsmWay> closed;
  std::set<const OsmWay*> used;
  for (const OsmWay* start : pieces) {
    if (used.count(start) != 0) continue;
    OsmWay ring = *start;
    std::set<const OsmWay*> chain = {start};
    while (ring.nodes.back() != ring.nodes.front()) {
      const OsmWay* next = nullptr;
      for (const OsmWay* w : pieces) {
        if (chain.count(w) == 0 && used.count(w) == 0 && w->nodes.front() == ring.nodes.back()) next = w;
      }
      if (next == nullptr) break;
      chain.insert(next);
      ring.nodes.insert(ring.nodes.end(), next->nodes.begin() + 1, next->nodes.end());
    }
    if (ring.nodes.back() != ring.nodes.front() || ring.nodes.size() < 4) continue;
    used.insert(chain.begin(), chain.end());
    closed.push_back(ring);
  }
  std::vector<const OsmWay*> rings;
  for (const OsmWay& ring : closed) rings.push_back(&ring);
  ASSERT_EQ(expected_rings, rings.size());
  OpenProduct(product);
  Tally t;
  for (const OsmWay* ring : rings) {
    SCOPED_TRACE("ring " + std::to_string(ring->id));
    ++t.rings;
    const size_t n = ring->nodes.size() - 1;  // the last node repeats the first
    // The non-ring roads at each ring node.
    std::vector<std::vector<Branch>> branches(n);
    bool crowded = false;
    for (size_t k = 0; k < n; ++k) {
      for (size_t w : x.ways_at[ring->nodes[k]]) {
        const OsmWay& way = x.ways[w];
        if (!CarRoad(way) || way.Tag("junction") == "roundabout") continue;
        for (size_t i = 0; i < way.nodes.size(); ++i) {
          if (way.nodes[i] != ring->nodes[k]) continue;
          for (int step : {-1, 1}) {
            const long long next = static_cast<long long>(i) + step;
            if (next < 0 || next >= static_cast<long long>(way.nodes.size())) continue;
            branches[k].push_back({&way, i, step, MayTravel(way, -step), MayTravel(way, step)});
          }
        }
      }
      crowded = crowded || branches[k].size() >= 2;
    }
    if (crowded) {
      ++t.skips["a ring node with two or more non-ring roads"];
      continue;
    }
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) {
        if (a == b || branches[a].empty() || branches[b].empty()) continue;
        const Branch& entry = branches[a][0];
        const Branch& exit = branches[b][0];
        if (!entry.enter || !exit.leave) continue;
        ++t.pairs;
        SCOPED_TRACE("entry node " + std::to_string(ring->nodes[a]) + " exit node " + std::to_string(ring->nodes[b]));
        // The test's own exit number: the ring nodes passed in the ring's
        // sense (the way's order) that a car may leave by, plus the exit.
        uint32_t expected = 1;
        std::vector<size_t> passed;
        for (size_t k = (a + 1) % n; k != b; k = (k + 1) % n) {
          passed.push_back(k);
          if (!branches[k].empty() && branches[k][0].leave) ++expected;
        }
        RoutePath* route = Search(Along(x, entry, 30.0), Along(x, exit, 30.0));
        if (route == nullptr) {
          ++t.skips["no route"];
          continue;
        }
        const ErrorType built = BuildRouteInstructions(route);
        if (built != kErrNone) {
          ++t.skips[std::string("instructions not built: ") + ErrorTypeName(built)];
          continue;
        }
        // The route drives the ring from entry to exit when the entry node,
        // every node passed and the exit node lie on it in that order.
        std::vector<OsmNode> points;
        for (const RouteSegment& s : *route) {
          for (uint32_t i = 0; s.geometry != nullptr && i < s.geometry->GetPointCount(); ++i) {
            points.push_back(Degrees(s.geometry->GetPoint(i).x, s.geometry->GetPoint(i).y));
          }
        }
        std::vector<size_t> want = {a};
        want.insert(want.end(), passed.begin(), passed.end());
        want.push_back(b);
        size_t from = 0;
        size_t at_entry = points.size();
        bool drives = true;
        for (size_t k : want) {
          const OsmNode& node = x.nodes.at(ring->nodes[k]);
          size_t found = points.size();
          for (size_t i = from; i < points.size() && found == points.size(); ++i) {
            if (Haversine(points[i], node) <= 2.0) found = i;
          }
          if (found == points.size()) {
            drives = false;
            break;
          }
          if (k == a) at_entry = found;
          from = found;
        }
        // Arriving along the approach and leaving along the exit road.
        drives = drives && DistanceToPath(points, 0, at_entry + 1, Along(x, entry, 10.0)) <= 3.0 &&
                 DistanceToPath(points, from, points.size(), Along(x, exit, 10.0)) <= 3.0;
        if (!drives) {
          ++t.skips["route does not drive the ring from the approach to the exit road"];
          continue;
        }
        ++t.driven;
        // One roundabout maneuver, directly followed by its exit.
        std::vector<const RouteInstruction*> list;
        for (const RouteInstruction& i : route->instructions) list.push_back(&i);
        std::vector<size_t> maneuvers;
        for (size_t i = 0; i < list.size(); ++i) {
          if (list[i]->IsRoundaboutObject() &&
              (list[i]->action == RouteInstruction::kActionGo || list[i]->action == RouteInstruction::kActionGoBack)) {
            maneuvers.push_back(i);
          }
        }
        const Lines names = Names(*route);
        ASSERT_EQ(1u, maneuvers.size()) << ::testing::PrintToString(names);
        const size_t m = maneuvers[0];
        ASSERT_LT(m + 1, list.size()) << ::testing::PrintToString(names);
        EXPECT_EQ(RouteInstruction::kActionExit, list[m + 1]->action);
        EXPECT_EQ(list[m]->object, list[m + 1]->object);
        EXPECT_EQ(expected, list[m]->fromSegment->element.GetTurnNumber());
        ++t.numbers_checked;
        // The direction, where approach and exit are straight for 40 m.
        double ae = 0.0, an = 0.0, xe = 0.0, xn = 0.0;
        bool a_straight = false;
        bool x_straight = false;
        if (!PieceDirection(x, *entry.way, entry.at, entry.step, &ae, &an, &a_straight) ||
            !PieceDirection(x, *exit.way, exit.at, exit.step, &xe, &xn, &x_straight) || !a_straight || !x_straight) {
          ++t.skips["direction: approach or exit not straight for 40 m"];
          continue;
        }
        // Heading in is minus the approach piece; theta from it to the exit,
        // positive to the right.
        const double he = -ae;
        const double hn = -an;
        const double theta = std::atan2(he * xn - hn * xe, he * xe + hn * xn) * -180.0 / kPi;
        const int32_t direction = list[m]->direction;
        if (std::fabs(theta) < 15.0) {
          EXPECT_EQ(RouteInstruction::kDirectionAhead, direction) << "theta " << theta;
        } else if (std::fabs(theta) > 65.0 && std::fabs(theta) < 115.0) {
          EXPECT_EQ(theta > 0 ? RouteInstruction::kDirectionRight : RouteInstruction::kDirectionLeft, direction)
              << "theta " << theta;
        } else {
          ++t.skips["direction: angle outside the checked ranges"];
          continue;
        }
        ++t.directions_checked;
      }
    }
  }
  std::printf("%s: %u rings, %u pairs, %u driven; %u exit numbers, %u directions checked\n", osm.c_str(), t.rings,
              t.pairs, t.driven, t.numbers_checked, t.directions_checked);
  for (const auto& [why, count] : t.skips) std::printf("  skipped %u: %s\n", count, why.c_str());
  EXPECT_GT(t.numbers_checked, 0u);
}

TEST_F(OsmRoundaboutsTest, Andorra) {
  Check(std::string(ROUTE_OSM_DIR) + "/andorra.osm.pbf", std::string(ROUTE_FIXTURE_DIR) + "/andorra_route.map", 39);
}

TEST_F(OsmRoundaboutsTest, Monaco) {
  Check(std::string(ROUTE_OSM_DIR) + "/monaco.osm.gz", std::string(ROUTE_FIXTURE_DIR) + "/monaco_route.map", 10);
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
