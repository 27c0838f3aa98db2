// Boost Graph's Dijkstra over the base graph of the generator's hierarchy
// query: the distances the hierarchy tests check the upward query against.
// Compiled optimised and without the sanitizers in a sanitizer build (it is
// the tests' reference, not the generator under test), so that a source's
// full Dijkstra costs little beside the query it checks.
#ifndef TESTS_TOOLS_ROADMAPGEN_BOOST_DISTANCES_H_
#define TESTS_TOOLS_ROADMAPGEN_BOOST_DISTANCES_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/roadmapgen/oracles/hierarchy_query.h"

namespace roadmapgen {
namespace testing {

class BoostDistances {
 public:
  // The base graph of all the query's maps under one avoidance setting.
  BoostDistances(const HierarchyQuery& query, uint8_t avoid);
  ~BoostDistances();
  BoostDistances(const BoostDistances&) = delete;
  BoostDistances& operator=(const BoostDistances&) = delete;

  // The distance from `source` to every node; HierarchyQuery::kUnreachable
  // where there is no path.
  std::vector<uint64_t> From(uint32_t source) const;

 private:
  struct Graph;
  std::unique_ptr<Graph> graph_;
};

}  // namespace testing
}  // namespace roadmapgen

#endif  // TESTS_TOOLS_ROADMAPGEN_BOOST_DISTANCES_H_
