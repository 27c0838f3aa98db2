// The route search on several threads: four jobs over shared maps with a
// small graph cache and a low-memory notice in between give their
// single-thread results; a cancellation from another thread ends a running
// search with 88; a job that runs refuses a new preparation (93).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using roadmapgen::Network;

struct Result {
  ErrorType error = kErrGeneral;
  uint32_t weight = 0;
  uint32_t avoided = 0;
  uint32_t segments = 0;
};

class ThreadsTest : public SearchFixture {
 protected:
  Result Route(uint32_t a, uint32_t b, int32_t profile, uint8_t avoid) {
    Itinerary itinerary;
    itinerary.origin = {network_.nodes[a].at.x, network_.nodes[a].at.y, 0};
    itinerary.destination = {network_.nodes[b].at.x, network_.nodes[b].at.y, 0};
    itinerary.profile = profile;
    itinerary.avoid = avoid;
    TestHnr job;
    Result result;
    if (job.Construct() != kErrNone) return result;
    const uint32_t alternatives = 0;
    result.error = job.Prepare(&itinerary, nullptr, &alternatives);
    if (result.error == kErrNone) result.error = job.Run();
    if (result.error == kErrNone && job.GetSolution()->GetCount() > 0) {
      const RoutePath* path = job.GetSolution()->GetRoutePath(0);
      result.weight = path->weight;
      result.avoided = path->avoidedWeight;
      result.segments = path->Count();
    }
    return result;
  }

  Network network_ = roadmapgen::Synthetic(800, 7);
};

TEST_F(ThreadsTest, FourJobsOverSharedMapsMatchTheirSingleThreadResults) {
  AddModel(network_, 1, 128);
  Start(8);  // a small graph cache: graphs come and go while the jobs run
  struct Job {
    uint32_t a;
    uint32_t b;
    int32_t profile;
    uint8_t avoid;
  };
  const uint32_t last = static_cast<uint32_t>(network_.nodes.size() - 1);
  const Job jobs[4] = {{0, 230, 1, 0}, {last, last - 170, 2, 7}, {300, 520, 3, 0}, {17, 400, 1, 5}};
  Result alone[4];
  for (int i = 0; i < 4; ++i) alone[i] = Route(jobs[i].a, jobs[i].b, jobs[i].profile, jobs[i].avoid);
  for (int round = 0; round < 1; ++round) {
    Result together[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] { together[i] = Route(jobs[i].a, jobs[i].b, jobs[i].profile, jobs[i].avoid); });
    }
    map::LeafGraphManager::GetInstance()->OnLowMemory();
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(kErrNone, alone[i].error);
      EXPECT_EQ(alone[i].error, together[i].error);
      EXPECT_EQ(alone[i].weight, together[i].weight);
      EXPECT_EQ(alone[i].avoided, together[i].avoided);
      EXPECT_EQ(alone[i].segments, together[i].segments);
    }
  }
}

// Holds the job at its first progress report until the test has cancelled
// it (and tried to prepare it again).
class HoldingDelegate : public WorkerDelegate {
 public:
  ErrorType OnWorkerNotification(Worker* worker, WorkerNotificationType type) override {
    (void)worker;
    if (type == kWorkerNotificationProgress && !held_.exchange(true)) {
      reached_.set_value();
      release_.get_future().wait();
    }
    return kErrNone;
  }
  std::promise<void> reached_;
  std::promise<void> release_;

 private:
  std::atomic<bool> held_{false};
};

TEST_F(ThreadsTest, CancelFromAnotherThreadAndPrepareWhileRunning) {
  AddModel(network_, 1, 128);
  Start();
  Itinerary itinerary;
  const uint32_t last = static_cast<uint32_t>(network_.nodes.size() - 1);
  itinerary.origin = {network_.nodes[0].at.x, network_.nodes[0].at.y, 0};
  itinerary.destination = {network_.nodes[last].at.x, network_.nodes[last].at.y, 0};
  TestHnr job;
  ASSERT_EQ(kErrNone, job.Construct());
  HoldingDelegate delegate;
  job.SetDelegate(&delegate);
  const uint32_t alternatives = 0;
  ASSERT_EQ(kErrNone, job.Prepare(&itinerary, nullptr, &alternatives));
  std::future<void> reached = delegate.reached_.get_future();
  ASSERT_EQ(kErrNone, job.Start());
  reached.wait();
  EXPECT_EQ(kErrRoutingNotReady, job.Prepare(&itinerary, nullptr, &alternatives));
  EXPECT_EQ(kErrNone, job.Cancel(nullptr));
  delegate.release_.set_value();
  while (!job.IsIdle()) std::this_thread::yield();
  EXPECT_EQ(Worker::kStateCancelled, job.GetState());
  EXPECT_EQ(kErrRoutingCancelled, job.GetResult());
  ASSERT_NE(nullptr, job.GetSolution());
  EXPECT_EQ(0u, job.GetSolution()->GetCount());
  job.SetDelegate(nullptr);
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
