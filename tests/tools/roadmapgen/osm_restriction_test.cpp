// Restriction relations of an OpenStreetMap file (written as XML at test
// time) become the model's turn restrictions, or are dropped and counted by
// reason; an imported one reaches the engine as a neighbour path.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/osm_import.h"

namespace roadmapgen {
namespace testing {
namespace {

// A crossing at node 1: ways 10 (2 -> 1, west), 11 (1 -> 3, north),
// 12 (1 -> 4, east), 13 (1 -> 5, south), 14 (3 -> 6, beyond north), 15
// (6 -> 7) and `arms` more ways from node 1; node 8 on no way. Edges follow
// the ways: way 10 is edge 0 .. way 15 edge 5.
std::string CrossingXml(const std::string& relation, int arms) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  // Both lambdas append to `xml`, so the calls below fix the order of the file: nodes, then ways,
  // then the relation. std::to_string prints six decimals, enough for these positions: 42.4995
  // becomes 42.499500.
  auto node = [&](int id, double lon, double lat) {
    xml += "<node id='" + std::to_string(id) + "' version='1' lat='" + std::to_string(lat) + "' lon='" +
           std::to_string(lon) + "'/>\n";
  };
  node(1, 1.500, 42.500);
  node(2, 1.499, 42.500);
  node(3, 1.500, 42.501);
  node(4, 1.501, 42.500);
  node(5, 1.500, 42.499);
  node(6, 1.500, 42.502);
  node(7, 1.500, 42.503);
  node(8, 1.510, 42.510);
  for (int a = 0; a < arms; ++a) node(100 + a, 1.502 + 0.0001 * a, 42.4995);
  auto way = [&](int id, int from, int to) {
    xml += "<way id='" + std::to_string(id) + "' version='1'><nd ref='" + std::to_string(from) + "'/><nd ref='" +
           std::to_string(to) + "'/><tag k='highway' v='residential'/></way>\n";
  };
  way(10, 2, 1);
  way(11, 1, 3);
  way(12, 1, 4);
  way(13, 1, 5);
  way(14, 3, 6);
  way(15, 6, 7);
  // These ways come after ways 10 to 15, so the fixed ways keep edges 0 to 5 and the arms start at
  // edge 6. Four fixed ways already touch node 1, so 12 arms bring it to 16 edges.
  for (int a = 0; a < arms; ++a) way(200 + a, 1, 100 + a);
  xml += relation + "</osm>\n";
  return xml;
}

std::string Relation(const std::string& tags, const std::string& members) {
  return "<relation id='1' version='1'>" + members + tags + "</relation>\n";
}
std::string Member(const char* type, int ref, const char* role) {
  return std::string("<member type='") + type + "' ref='" + std::to_string(ref) + "' role='" + role + "'/>";
}
const char kRestriction[] = "<tag k='type' v='restriction'/><tag k='restriction' v='no_left_turn'/>";
// Coming from the west on way 10, straight on is way 12 (edge 2). Edges 1 and 3, north and south,
// are the other ways out, and the import is expected to forbid them one by one.
const char kOnly[] = "<tag k='type' v='restriction'/><tag k='restriction' v='only_straight_on'/>";

struct Case {
  const char* what;
  std::string relation;
  int arms;
  const char* outcome;  // the report's key
  // An inner list is one forbidden path in travel order: the from edge, the via edges if there are
  // some, the to edge. {0, 1, 4} is way 10, then 11, then 14. A dropped relation expects no list.
  std::vector<std::vector<uint32_t>> edges;  // the model's restrictions (edges)
};

class OsmRestrictionTest : public ProductCheck {};

TEST_F(OsmRestrictionTest, RelationsBecomeRestrictionsOrAreCountedByReason) {
  const std::string via1 = Member("node", 1, "via");
  // In the reversed row the members read 10, 14, 11, 15, yet the expected path is 0, 1, 4, 5: the
  // order has to come from how the ways join, not from the list. Where the ways miss the via node,
  // way 14 does end at node 6 but way 10 does not reach it; node 8 is touched by no way, which
  // counts as another reason.
  const Case cases[] = {
      {"no_* over a via node", Relation(kRestriction, Member("way", 10, "from") + via1 + Member("way", 11, "to")),
       0, "imported", {{0, 1}}},
      {"only_* forbids every other way out",
       Relation(kOnly, Member("way", 10, "from") + via1 + Member("way", 12, "to")), 0, "imported", {{0, 1}, {0, 3}}},
      {"one via way", Relation(kRestriction, Member("way", 10, "from") + Member("way", 11, "via") +
                                                 Member("way", 14, "to")),
       0, "imported", {{0, 1, 4}}},
      {"two via ways, listed in reverse", Relation(kRestriction, Member("way", 10, "from") +
                                                                      Member("way", 14, "via") +
                                                                      Member("way", 11, "via") + Member("way", 15, "to")),
       0, "imported", {{0, 1, 4, 5}}},
      {"vehicle-specific only",
       Relation("<tag k='type' v='restriction'/><tag k='restriction:hgv' v='no_left_turn'/>",
                Member("way", 10, "from") + via1 + Member("way", 11, "to")),
       0, "dropped: no general restriction tag", {}},
      {"neither no_* nor only_*",
       Relation("<tag k='type' v='restriction'/><tag k='restriction' v='give_way'/>",
                Member("way", 10, "from") + via1 + Member("way", 11, "to")),
       0, "dropped: restriction value not no_* or only_*", {}},
      {"no to way", Relation(kRestriction, Member("way", 10, "from") + via1), 0,
       "dropped: not one from way, one via and one to way", {}},
      {"three via ways", Relation(kRestriction, Member("way", 10, "from") + Member("way", 11, "via") +
                                                    Member("way", 14, "via") + Member("way", 15, "via") +
                                                    Member("way", 12, "to")),
       0, "dropped: more than two via ways", {}},
      {"a member way that is not there", Relation(kRestriction, Member("way", 99, "from") + via1 + Member("way", 11, "to")),
       0, "dropped: member way not imported", {}},
      {"a via node on no way", Relation(kRestriction, Member("way", 10, "from") + Member("node", 8, "via") +
                                                          Member("way", 11, "to")),
       0, "dropped: via node not on an imported way", {}},
      {"ways that miss the via node", Relation(kRestriction, Member("way", 10, "from") + Member("node", 6, "via") +
                                                                 Member("way", 14, "to")),
       0, "dropped: ways do not meet at the via once", {}},
      {"16 edges at the via node", Relation(kRestriction, Member("way", 10, "from") + via1 + Member("way", 11, "to")),
       12, "dropped: more than 15 edges at a via node", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Scratch("crossing.osm");
    // The temporary stream is closed at the end of this statement, so the whole text is written
    // before ImportOsm opens the path. The next case truncates the same file.
    std::ofstream(path) << CrossingXml(c.relation, c.arms);
    Network network;
    ImportReport report;
    std::string message;
    ASSERT_TRUE(ImportOsm(path, "AND", &network, &report, &message)) << message;
    EXPECT_EQ(1u, report.restriction_relations);
    ASSERT_EQ(1u, report.restrictions.size());
    // The size is asserted first because looking up a missing key in a standard map adds an entry
    // of zero. Together the two checks say that the relation was counted once, under this reason
    // alone.
    EXPECT_EQ(1u, report.restrictions[c.outcome]);
    std::vector<std::vector<uint32_t>> edges;
    for (const TurnRestriction& restriction : network.restrictions) {
      edges.push_back(restriction.edges);
      // Each via node is where the edge before it arrives.
      for (size_t v = 0; v < restriction.via.size(); ++v) {
        // Node v of `via` is tested against edge v + 1, so the edge list must be longer than the
        // via list. Either end may match, as an edge can be travelled against its own direction.
        // For {0, 1, 4} the junctions are nodes 1 and 3 of the file.
        const Edge& next = network.edges[restriction.edges[v + 1]];
        EXPECT_TRUE(next.from == restriction.via[v] || next.to == restriction.via[v]);
      }
    }
    // The order counts too: the only_* row expects {0, 1} before {0, 3}.
    EXPECT_EQ(c.edges, edges);
    // What was imported reaches the engine's base graph.
    if (!edges.empty()) CheckProduct(network, AssemblyOptions());
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
