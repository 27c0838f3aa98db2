/*
 * Stresses the leaf graph manager from several threads at once. Each worker fetches a graph, walks
 * its nodes with both edge iterators and releases it, while another thread keeps emptying the
 * cache. Workers report through atomic counters, which the main thread checks once every thread
 * has joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "tests/libqeld/map/graph/graph_fixture.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

class GraphThreadsTest : public GraphFixture {};

// Workers walk the shared leaves with growing load flags while the cache is
// emptied under them; run under the tsan preset as well.
TEST_F(GraphThreadsTest, WorkersIterateWhileTheCacheIsFlushed) {
  // Two leaves in two profiles make four cache keys, so a capacity of 3 forces evictions even
  // between flushes.
  StartManager(MapA(), 3);
  constexpr int kWorkers = 4;
  constexpr int kRounds = 6;
  std::atomic<int> failures{0};
  std::atomic<int> edges_seen{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // w is copied because the loop changes it; the other captures outlive the threads, which are
    // joined below.
    workers.emplace_back([&, w] {
      // Each value adds one bit to the last, so a cached graph may lack a set the next request
      // needs.
      const uint8_t flags[] = {1, 3, 7, 15};
      SmartEdgeIterator smart;
      if (smart.Construct() != kErrNone) ++failures;
      for (int round = 0; round < kRounds; ++round) {
        for (uint8_t load : flags) {
          // With four workers, two share each profile and so compete for the same graphs.
          const Profile profile = (w % 2) == 0 ? Profile::kFastest : Profile::kShortest;
          for (uint32_t leaf : {10u, 11u}) {
            LeafGraph* graph = nullptr;
            if (manager_->GetGraph(leaf, kMapA, profile, load, &graph) != kErrNone) {
              ++failures;
              continue;
            }
            const uint32_t nodes = graph->GetNodeCount();
            for (uint32_t index = 0; index < nodes; ++index) {
              const NodeId node = Node(kMapA, leaf, index);
              if (smart.Prepare(node, profile, load, false) != kErrNone || smart.Begin(0) != kErrNone) {
                ++failures;
                continue;
              }
              while (smart.HasMoreHandles()) {
                const Edge* edge = nullptr;
                smart.Next(&edge);
                if (edge->target.GetMapId() != kMapA) ++failures;
                ++edges_seen;
              }
              EdgeIterator plain;
              if (plain.Prepare(node, profile, load) != kErrNone || plain.Begin(0) != kErrNone) {
                ++failures;
                continue;
              }
              while (plain.HasNext()) {
                const Edge* edge = nullptr;
                plain.Next(&edge);
                ++edges_seen;
              }
            }
            // Held through the whole walk, this reference keeps the graph alive when a flush drops
            // the cache's own.
            graph->Release();
          }
        }
      }
    });
  }
  std::thread flusher([&] {
    while (!done.load()) {
      manager_->ClearCache();
      manager_->OnLowMemory();
      std::this_thread::yield();
    }
  });
  for (std::thread& worker : workers) worker.join();
  // Set only after the workers have joined, so flushing spans their whole run.
  done = true;
  flusher.join();
  EXPECT_EQ(0, failures.load());
  // Without this, a run that walked no edges would pass.
  EXPECT_GT(edges_seen.load(), 0);
}

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
