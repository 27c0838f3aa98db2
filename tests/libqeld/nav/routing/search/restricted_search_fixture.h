// Fixture of the route repair and route patch tests: one synthetic network
// with the generator's and extra random turn restrictions, routes between
// points, and routes read back as model edges.
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_RESTRICTED_SEARCH_FIXTURE_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_RESTRICTED_SEARCH_FIXTURE_H_

#include <vector>

#include "tests/libqeld/nav/routing/search/restriction_model.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

class RestrictedSearchFixture : public SearchFixture {
 protected:
  // Runs the search from point a to point b; the solution stays in `job`.
  ErrorType Route(TestHnr* job, const roadmapgen::Point& a, const roadmapgen::Point& b, int32_t profile,
                  uint8_t avoid, TurnRestrictionCorrection* correction) {
    itinerary_.origin = {a.x, a.y, 0};
    itinerary_.destination = {b.x, b.y, 0};
    itinerary_.profile = profile;
    itinerary_.avoid = avoid;
    itinerary_.test_mode = false;
    EXPECT_EQ(kErrNone, job->Construct());
    if (correction != nullptr) job->SetTurnRestrictionCorrection(correction);
    const uint32_t alternatives = 0;
    ErrorType error_ck = job->Prepare(&itinerary_, nullptr, &alternatives);
    if (error_ck == kErrNone) error_ck = job->Run();
    return error_ck;
  }

  // The route's road elements as model edges (single map; CheckRoute
  // has read the edge order).
  std::vector<Driven> Decode(const RoutePath& path) {
    std::vector<Driven> out;
    uint32_t previous = Model(path.startNode);
    for (const RouteSegment& segment : path) {
      const roadmapgen::EdgeSlot slot = orders_[0][previous][segment.GetStartEdgeNumber()];
      const roadmapgen::Edge& edge = network_.edges[slot.edge];
      previous = slot.reversed ? edge.from : edge.to;
      out.push_back({slot.edge, previous});
    }
    return out;
  }
  uint32_t Model(const map::NodeId& node) { return models_[node.GetValue()].second; }

  void Build(uint32_t nodes, uint32_t seed, double extra) {
    network_ = roadmapgen::Synthetic(nodes, seed);
    AddRandomRestrictions(&network_, extra, seed + 1);
    AddModel(network_, 1);
    Start();
  }

  Itinerary itinerary_;
  roadmapgen::Network network_;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_RESTRICTED_SEARCH_FIXTURE_H_
