// The instructions factory on the real extracts, with no code or parameter
// of their own: every *_link way of Andorra and Monaco (as osmium
// tags-filter selects them), routed from 30 m before it to 30 m past it.
// Where the route uses the link, its inner segments match the haversine
// length of their OSM way pieces, and where the link leaves a straight road
// at a junction of three roads, a Right or Left instruction there names the
// side of the link as the test computes it from the OSM coordinates.
//
// Map data (c) OpenStreetMap contributors, ODbL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"
#include "tests/libqeld/nav/routing/instructions/osm_extract.h"

#ifndef ROUTE_FIXTURE_DIR
#define ROUTE_FIXTURE_DIR ""
#endif

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

struct Tally {
  uint32_t links = 0;
  uint32_t routed = 0;
  uint32_t used = 0;
  uint32_t pieces_checked = 0;
  uint32_t sides_checked = 0;
  uint32_t streets_checked = 0;
  std::map<std::string, uint32_t> skips;
};

class OsmLinksTest : public OsmRouteFixture {
 protected:
  void Check(const std::string& osm, const std::string& product, uint32_t expected_links);
};

// The route segment whose geometry ends within 2 m of `p` and whose next
// segment's geometry passes within 2 m of `q` (the zero node when none).
RouteSegmentIterator SegmentEndingAt(const RoutePath& route, const OsmNode& p, const OsmNode& q) {
  for (RouteSegmentIterator s = route.First(); s != route.Zero(); s = s->next) {
    const geometry::Path<int>* g = s->element.geometry;
    if (g == nullptr || g->GetPointCount() == 0 || s->next == route.Zero()) continue;
    const geometry::Point3D<int>& last = g->GetPoint(g->GetPointCount() - 1);
    if (Haversine(Degrees(last.x, last.y), p) > 2.0) continue;
    const geometry::Path<int>* h = s->next->element.geometry;
    for (uint32_t i = 0; h != nullptr && i < h->GetPointCount(); ++i) {
      if (Haversine(Degrees(h->GetPoint(i).x, h->GetPoint(i).y), q) <= 2.0) return s;
    }
  }
  return route.Zero();
}

void OsmLinksTest::Check(const std::string& osm, const std::string& product, uint32_t expected_links) {
  Extract x;
  ASSERT_TRUE(ReadExtract(osm, "w/highway", &x));
  std::vector<const OsmWay*> links;
  for (const OsmWay& w : x.ways) {
    if (w.highway.size() > 5 && w.highway.compare(w.highway.size() - 5, 5, "_link") == 0) links.push_back(&w);
  }
  // The count osmium tags-filter gives for w/highway=*_link.
  ASSERT_EQ(expected_links, links.size());
  OpenProduct(product);
  Tally t;
  for (const OsmWay* link : links) {
    ++t.links;
    SCOPED_TRACE("way " + std::to_string(link->id));
    const OsmNode& n0 = x.nodes.at(link->nodes[0]);
    const OsmNode& n1 = x.nodes.at(link->nodes[1]);
    const OsmNode& m1 = x.nodes.at(link->nodes[link->nodes.size() - 2]);
    const OsmNode& m0 = x.nodes.at(link->nodes.back());
    RoutePath* route = Search(Beyond(n1, n0, 30.0), Beyond(m1, m0, 30.0));
    if (route == nullptr) {
      ++t.skips["no route"];
      continue;
    }
    ++t.routed;
    const ErrorType built = BuildRouteInstructions(route);
    if (built != kErrNone) {
      // The graph could not give a leaf's extended data: the factory reports
      // it and leaves the route unprepared.
      ++t.skips[std::string("instructions not built: ") + ErrorTypeName(built)];
      continue;
    }
    // The route uses the link when each of its nodes lies on the route.
    std::vector<OsmNode> points;
    for (const RouteSegment& s : *route) {
      for (uint32_t i = 0; s.geometry != nullptr && i < s.geometry->GetPointCount(); ++i) {
        points.push_back(Degrees(s.geometry->GetPoint(i).x, s.geometry->GetPoint(i).y));
      }
    }
    bool uses = true;
    for (long long id : link->nodes) {
      double best = 1e9;
      for (const OsmNode& p : points) best = std::min(best, Haversine(p, x.nodes.at(id)));
      uses = uses && best <= 2.0;
    }
    if (!uses) {
      ++t.skips["route does not use the link"];
      continue;
    }
    ++t.used;
    // Inner segments: both ends on link nodes; their length against the
    // haversine length of the way piece between those nodes.
    for (RouteSegmentIterator s = route->First(); s != route->Zero(); s = s->next) {
      if (s == route->First() || s->next == route->Zero()) continue;
      const geometry::Path<int>* g = s->element.geometry;
      if (g == nullptr || g->GetPointCount() < 2) continue;
      const OsmNode a = Degrees(g->GetPoint(0).x, g->GetPoint(0).y);
      const OsmNode b = Degrees(g->GetPoint(g->GetPointCount() - 1).x, g->GetPoint(g->GetPointCount() - 1).y);
      size_t ia = link->nodes.size();
      size_t ib = link->nodes.size();
      for (size_t i = 0; i < link->nodes.size(); ++i) {
        if (Haversine(x.nodes.at(link->nodes[i]), a) <= 1.0 && ia == link->nodes.size()) ia = i;
        if (Haversine(x.nodes.at(link->nodes[i]), b) <= 1.0) ib = i;
      }
      if (ia == link->nodes.size() || ib == link->nodes.size() || ia == ib) continue;
      double metres = 0.0;
      const size_t lo = std::min(ia, ib);
      const size_t hi = std::max(ia, ib);
      for (size_t i = lo; i < hi; ++i) metres += Haversine(x.nodes.at(link->nodes[i]), x.nodes.at(link->nodes[i + 1]));
      EXPECT_NEAR(metres, route->GetSegmentLength(s), 0.01 * metres + 2.0) << "piece " << ia << "-" << ib;
      ++t.pieces_checked;
    }
    // The junction at the link's first node.
    const std::vector<size_t>& at = x.ways_at[link->nodes[0]];
    std::vector<std::pair<const OsmWay*, size_t>> roads;  // other way, node index
    for (size_t w : at) {
      const OsmWay& way = x.ways[w];
      if (&way == link) continue;
      for (size_t i = 0; i < way.nodes.size(); ++i) {
        if (way.nodes[i] == link->nodes[0]) roads.push_back({&way, i});
      }
    }
    // Three roads: the link and one way running through, or two ending here.
    std::vector<std::pair<double, double>> pieces;
    bool straight = true;
    for (const auto& [way, index] : roads) {
      for (int step : {-1, 1}) {
        double e = 0.0;
        double n = 0.0;
        bool piece_straight = false;
        if (PieceDirection(x, *way, index, step, &e, &n, &piece_straight)) {
          pieces.push_back({e, n});
          straight = straight && piece_straight;
        }
      }
    }
    if (pieces.size() != 2) {
      ++t.skips["first node is not a junction of three roads"];
      continue;
    }
    if (!straight) {
      ++t.skips["roads at the first node not straight for 40 m"];
      continue;
    }
    RouteSegmentIterator before = SegmentEndingAt(*route, n0, n1);
    if (before == route->Zero()) {
      ++t.skips["route does not reach the link at its first node"];
      continue;
    }
    // Which piece the route arrives on: the one its previous point lies on.
    const geometry::Path<int>* g = before->element.geometry;
    OsmNode previous = n0;
    for (uint32_t i = g->GetPointCount(); i-- > 0;) {
      const OsmNode p = Degrees(g->GetPoint(i).x, g->GetPoint(i).y);
      if (Haversine(p, n0) > 5.0) {
        previous = p;
        break;
      }
    }
    double pe = 0.0;
    double pn = 0.0;
    EastNorth(n0, previous, &pe, &pn);
    const double pl = std::sqrt(pe * pe + pn * pn);
    if (pl < 1e-6) {
      ++t.skips["no approach"];
      continue;
    }
    pe /= pl;
    pn /= pl;
    const size_t approach = (pieces[0].first * pe + pieces[0].second * pn) > (pieces[1].first * pe + pieces[1].second * pn) ? 0 : 1;
    const auto continuing = pieces[1 - approach];
    double le = 0.0;
    double ln = 0.0;
    bool link_straight = false;
    if (!PieceDirection(x, *link, 0, 1, &le, &ln, &link_straight)) {
      ++t.skips["no link direction"];
      continue;
    }
    // Heading into the junction: minus the approach piece.
    const double he = -pieces[approach].first;
    const double hn = -pieces[approach].second;
    const double turn = std::acos(std::max(-1.0, std::min(1.0, he * continuing.first + hn * continuing.second))) * 180.0 / kPi;
    if (std::fabs(turn - 60.0) < 5.0) {
      ++t.skips["continuing road turns within 5 degrees of 60"];
      continue;
    }
    const double re = turn > 60.0 ? he : continuing.first;
    const double rn = turn > 60.0 ? hn : continuing.second;
    const double cross = re * ln - rn * le;  // > 0: the link lies to the left
    const double angle = std::asin(std::max(-1.0, std::min(1.0, std::fabs(cross)))) * 180.0 / kPi;
    if (angle < 5.0) {
      ++t.skips["link within 5 degrees of the reference"];
      continue;
    }
    const RouteInstruction* instruction = before->element.instruction;
    if (instruction == nullptr || instruction->fromSegment != before ||
        (instruction->direction != RouteInstruction::kDirectionRight &&
         instruction->direction != RouteInstruction::kDirectionLeft)) {
      ++t.skips["no Right or Left instruction at the junction"];
      continue;
    }
    EXPECT_EQ(cross > 0 ? RouteInstruction::kDirectionLeft : RouteInstruction::kDirectionRight, instruction->direction)
        << "turn " << turn << " cross " << cross;
    ++t.sides_checked;
    // Its street: the first named road after the link, else the link's own.
    std::string expected = link->name;
    for (size_t w : x.ways_at[link->nodes.back()]) {
      const OsmWay& way = x.ways[w];
      if (&way == link || way.name.empty()) continue;
      bool on_route = false;
      for (long long id : way.nodes) {
        if (id == link->nodes.back()) continue;
        for (const OsmNode& p : points) on_route = on_route || Haversine(p, x.nodes.at(id)) <= 2.0;
      }
      if (on_route) {
        expected = way.name;
        break;
      }
    }
    libutils::VornString<> street;
    for (auto* i = route->instructions.First(); i != route->instructions.Zero(); i = i->next) {
      if (&i->element == instruction) i->element.GetDestinationStreetName(&street, *route);
    }
    EXPECT_EQ(expected, street.GetText());
    ++t.streets_checked;
  }
  std::printf("%s: %u links, %u routed, %u used; %u inner pieces, %u sides, %u streets checked\n", osm.c_str(),
              t.links, t.routed, t.used, t.pieces_checked, t.sides_checked, t.streets_checked);
  for (const auto& [why, count] : t.skips) std::printf("  skipped %u: %s\n", count, why.c_str());
  EXPECT_GT(t.used, 0u);
  EXPECT_GT(t.pieces_checked, 0u);
}

TEST_F(OsmLinksTest, Andorra) {
  Check(std::string(ROUTE_OSM_DIR) + "/andorra.osm.pbf", std::string(ROUTE_FIXTURE_DIR) + "/andorra_route.map", 21);
}

TEST_F(OsmLinksTest, Monaco) {
  Check(std::string(ROUTE_OSM_DIR) + "/monaco.osm.gz", std::string(ROUTE_FIXTURE_DIR) + "/monaco_route.map", 19);
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
