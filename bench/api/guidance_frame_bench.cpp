// A guidance frame through the engine (the root's Update with a navigation
// monitor demonstrating a route on a generated map, an observer and an
// alert observer listening) against the monitor proxy's Animate alone on the
// same route, same run; and the allocations each makes per frame, counted
// at malloc.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "bench/rate_reporter.h"
#include "libqeld/api/navigation.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/proxy/navigation_monitor_proxy.h"
#include "libqeld/qeld.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"

// Every malloc of the process is counted (operator new comes here too).
extern "C" void* __libc_malloc(size_t size);
// The counter is constant-initialised, so allocations made before main starts are counted
// correctly. Relaxed order is enough because only the total is read and nothing else is published
// through it. Threads share the counter, so a difference between two readings includes what other
// threads allocated meanwhile.
std::atomic<uint64_t> g_mallocs{0};
extern "C" void* malloc(size_t size) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

using libqeld::api::NavigationMonitor;
using libqeld::api::Qeld;
using libqeld::api::RootObject;

constexpr uint64_t kFrame = 16667;  // microseconds
// The clock handed to the navigation monitor. It moves only when Frame adds kFrame, so the
// demonstrated drive advances the same distance in time per frame however fast the frames really
// run.
std::atomic<uint64_t> g_now{1000000000};
uint64_t BenchNow() { return g_now.load(); }

std::mutex g_replies_mutex;
std::string g_replies;
void CollectReply(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(g_replies_mutex);
  g_replies.append(bytes, static_cast<size_t>(count));
}
// Finds the text anywhere, not just at the start of a line: "2,S," would also match inside
// "12,S,". The ids passed here must not be the tail of a longer id in use.
bool Replied(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(g_replies_mutex);
  return g_replies.find(prefix) != std::string::npos;
}
void ClearReplies() {
  std::lock_guard<std::mutex> hold(g_replies_mutex);
  g_replies.clear();
}

std::unique_ptr<harness::ScratchDir> g_dir;
// Borrowed from the engine: set by StartEngine, and not to be used after QeldInternalRelease.
RootObject* g_root = nullptr;

void Send(const std::string& line) { QeldProcessMessage((line + "\n").c_str()); }

// The clock steps before the update, so each Update sees a time 16667 microseconds after the last
// one.
void Frame() {
  g_now += kFrame;
  g_root->Update();
}

// The engine on a 400-node generated map, route r1 calculated and followed
// by m1 in a demonstration, observer o1 and alert observer a1 started.
bool StartEngine() {
  g_dir = std::make_unique<harness::ScratchDir>("qeld_guidance_bench_");
  // Installed before the engine starts, so m1 runs on the bench clock from its creation.
  NavigationMonitor::SetClockForTesting(&BenchNow);
  const roadmapgen::Network network = roadmapgen::Synthetic(400, 11);
  roadmapgen::AssemblyOptions options;
  options.max_leaf_nodes = 64;
  formats::RoadMapBuilder builder("");
  roadmapgen::Placement placement;
  const std::string path = g_dir->path() + "/roads.product";
  if (roadmapgen::Assemble(network, options, &builder, &placement) != libqeld::kErrNone ||
      !builder.Product().WriteFile(path)) {
    return false;
  }
  if (QeldInternalInitialize(&CollectReply, nullptr, g_dir->path().c_str(), 64) != 1) return false;
  g_root = Qeld::GetInstance()->GetRoot();
  // Writes a node's position as a message argument, longitude first. The longest text, such as
  // [C,-180.0000000,-90.0000000], has 28 characters and fits the buffer.
  auto at = [&](uint32_t n) {
    libqeld::map::WgsPoint2D wgs{};
    libqeld::map::units::Convert(libqeld::map::units::Point2D{network.nodes[n].at.x, network.nodes[n].at.y}, &wgs);
    char text[96];
    std::snprintf(text, sizeof text, "[C,%.7f,%.7f]", static_cast<double>(wgs.lon), static_cast<double>(wgs.lat));
    return std::string(text);
  };
  Send("1,ProductRegistry.AddProducts [[\"roads\",\"" + path + "\"]]");
  Send("2,Routing.CreateItinerary it1");
  Send("3,Routing.it1.CreateWaypoint wp1," + at(0));
  Send("4,Routing.it1.CreateWaypoint wp2," + at(350));
  Send("5,Routing.CreateProfile car");
  Send("6,Routing.it1.CreateRoute r1");
  Send("7,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}");
  // Waits for any status of message 7, so a failed calculation ends the loop at once and the next
  // check tells success from failure. The sleeps bound the wait at no less than 30 seconds of real
  // time, while the bench clock may advance about 500 seconds.
  for (int i = 0; i < 30000 && !Replied("7,S,"); ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!Replied("7,S,kErrNone")) {
    std::fprintf(stderr, "%s\n", g_replies.c_str());
    return false;
  }
  Send("8,Navigation.CreateNavigationMonitor m1");
  Send("9,Navigation.m1.CreateObserver o1 {instruction_visibility_count:2}");
  Send("10,Navigation.m1.CreateAlertObserver a1");
  Send("11,Navigation.m1.FollowRoute Routing.it1.r1");
  for (int i = 0; i < 5; ++i) Frame();
  Send("12,Navigation.m1.o1.Start");
  Send("13,Navigation.m1.a1.Start");
  Send("14,Navigation.m1.DemonstrateRoute");
  for (int i = 0; i < 5; ++i) Frame();
  // Needs both the demonstration accepted and a further reply under message 12, the observer's
  // Start, so the timed frames include a listener that is really being answered.
  const bool ok = Replied("14,S,kErrNone") && Replied("12,D,");
  if (!ok) std::fprintf(stderr, "%s\n", g_replies.c_str());
  ClearReplies();
  return ok;
}

// Null when the name finds nothing or something other than a route. No reference is taken here, so
// the path is used only while the engine is up.
libqeld::nav::routing::RoutePath* FollowedPath() {
  auto* route = dynamic_cast<libqeld::api::Route*>(g_root->FindObject("Routing.it1.r1"));
  return route != nullptr ? route->GetRoutePath() : nullptr;
}

// Carries on with the demonstration StartEngine began; repeated runs continue from where the last
// one left the clock and the route.
void BM_GuidanceFrame(benchmark::State& state) {
  const uint64_t before = g_mallocs.load();
  for (auto _ : state) {
    Frame();
    if (state.iterations() % 256 == 0) ClearReplies();
  }
  state.counters["mallocs_per_frame"] =
      static_cast<double>(g_mallocs.load() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  ClearReplies();
}

// Uses a proxy of its own on the path m1 follows, so StartEngine must have succeeded and the
// engine must still be up.
void BM_AnimateAlone(benchmark::State& state) {
  libqeld::proxy::NavigationMonitorProxy proxy;
  proxy.SetRoadMaps(libqeld::map::LeafGraphManager::GetInstance()->GetMapManager());
  if (proxy.Construct(nullptr) != libqeld::kErrNone || FollowedPath() == nullptr ||
      proxy.StartFollowingRoute(FollowedPath()) != libqeld::kErrNone ||
      proxy.StartRouteDemonstration(false, 1.0f) != libqeld::kErrNone) {
    state.SkipWithError("proxy");
    return;
  }
  // A local clock, so the result does not depend on how many engine frames ran before.
  uint64_t now = 1000000000;
  uint32_t mask = 0;
  uint32_t advice = 0;
  // Ten untimed frames keep first-call costs out of both the time and the allocation count; the
  // first timed frame is at 1000183337.
  for (int i = 0; i < 10; ++i) proxy.Animate(&mask, &advice, now += kFrame);
  const uint64_t before = g_mallocs.load();
  for (auto _ : state) {
    // Both outputs are cleared so that no call starts with the previous frame's bits.
    mask = 0;
    advice = 0;
    proxy.Animate(&mask, &advice, now += kFrame);
    benchmark::DoNotOptimize(mask);
  }
  state.counters["mallocs_per_frame"] =
      static_cast<double>(g_mallocs.load() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  proxy.StopFollowingRoute();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartEngine()) {
    std::fprintf(stderr, "guidance_frame_bench: the engine did not start its route\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_GuidanceFrame", BM_GuidanceFrame);
  benchmark::RegisterBenchmark("BM_AnimateAlone", BM_AnimateAlone);
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double frame = reporter.Seconds("BM_GuidanceFrame");
  const double animate = reporter.Seconds("BM_AnimateAlone");
  // Both times must be positive, which also keeps the division from having a zero divisor.
  if (frame > 0 && animate > 0) std::printf("guidance frame time / Animate alone: %.2f\n", frame / animate);
  // The engine goes first, while the clock it was given and the directory holding its road map
  // still exist.
  QeldInternalRelease();
  NavigationMonitor::SetClockForTesting(nullptr);
  g_dir.reset();
  return 0;
}
