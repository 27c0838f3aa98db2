#include "tools/kj8host/simulate.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "libqeld/base/error_type.h"
#include "libqeld/map/map_file.h"
#include "libqeld/nav/monitor/follow_route_simulator.h"
#include "libqeld/nav/monitor/navigation_logger.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "libqeld/products/file.h"
#include "tools/kj8host/inspect.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/testkit/nav/frame_pump.h"
#include "tools/testkit/scratch_dir.h"
#include "tools/tracegen/trace_generator.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::nav::snap::SnapEngine;

constexpr uint16_t kMapId = 1;
constexpr uint32_t kMaxFixes = 5000;

struct Options {
  std::string network;
  double lat[2] = {0, 0};
  double lon[2] = {0, 0};
  float speed = 1.0f;
  uint32_t interval = 1000;
  uint32_t detour = 0;  // 0: none
  std::string log;
};

bool ParseDouble(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*out);
}

bool ParseUnsigned(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || end != text.c_str() + text.size() || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseArgs(const std::vector<std::string>& args, Options* o) {
  if (args.size() < 5) return false;
  o->network = args[0];
  if (!ParseDouble(args[1], &o->lat[0]) || !ParseDouble(args[2], &o->lon[0]) || !ParseDouble(args[3], &o->lat[1]) ||
      !ParseDouble(args[4], &o->lon[1])) {
    return false;
  }
  for (size_t i = 5; i < args.size(); ++i) {
    const bool has = i + 1 < args.size();
    double multiplier = 0;
    if (args[i] == "--speed" && has && ParseDouble(args[i + 1], &multiplier)) {
      o->speed = static_cast<float>(multiplier);
    } else if (args[i] == "--interval" && has && ParseUnsigned(args[i + 1], &o->interval)) {
    } else if (args[i] == "--detour" && has && ParseUnsigned(args[i + 1], &o->detour)) {
    } else if (args[i] == "--log" && has && !args[i + 1].empty()) {
      o->log = args[i + 1];
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

bool MakeNetwork(const std::string& spec, roadmapgen::Network* network) {
  const std::string synthetic = "synthetic:";
  if (spec.compare(0, synthetic.size(), synthetic) == 0) {
    uint32_t nodes = 0;
    uint32_t seed = 1;
    const std::string rest = spec.substr(synthetic.size());
    const size_t colon = rest.find(':');
    if (!ParseUnsigned(rest.substr(0, colon), &nodes) || nodes == 0 ||
        (colon != std::string::npos && !ParseUnsigned(rest.substr(colon + 1), &seed))) {
      std::printf("%s: not synthetic:NODES[:SEED]\n", spec.c_str());
      return false;
    }
    *network = roadmapgen::Synthetic(nodes, seed);
    return true;
  }
  roadmapgen::ImportReport report;
  std::string message;
  if (!roadmapgen::ImportOsm(spec, "AND", network, &report, &message)) {
    std::printf("%s: %s\n", spec.c_str(), message.c_str());
    return false;
  }
  return true;
}

// The test kit's location supplier over the engine's queries: the model
// step of the engine's active road in its direction of travel.
bool ActiveStep(const SnapEngine& engine, const roadmapgen::Network& network,
                const std::vector<libqeld::map::NodeId>& nodes, tracegen::Step* out) {
  libqeld::map::SnapCandidate active;
  bool along = true;
  if (engine.GetActiveSnappedRoad(&active, &along) != kErrNone) return false;
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const roadmapgen::Edge& edge = network.edges[e];
    if (nodes[edge.from] == active.edge->source && nodes[edge.to] == active.edge->target) {
      *out = {e, along};
      return true;
    }
  }
  return false;
}

class Session {
 public:
  int Run(const Options& o) {
    roadmapgen::Network network;
    if (!MakeNetwork(o.network, &network)) return 1;
    roadmapgen::Placement placement;
    testkit::RoadMapBuilder builder("");
    if (roadmapgen::Assemble(network, roadmapgen::AssemblyOptions(), &builder, &placement) != kErrNone) {
      std::printf("%s: the product cannot be made\n", o.network.c_str());
      return 1;
    }
    testkit::ScratchDir scratch("kj8host_simulate_");
    const std::string path = scratch.File("roads.map");
    libqeld::products::File* file = nullptr;
    const libutils::VornString<> text(path.c_str());
    if (!builder.Product().WriteFile(path) || libqeld::products::File::Create(text, kMapId, &file) != kErrNone) {
      std::printf("%s: the product does not open\n", path.c_str());
      if (file != nullptr) file->Release();
      return 1;
    }
    libqeld::map::MapFile* map = dynamic_cast<libqeld::map::MapFile*>(file);
    int result = map == nullptr ? 1 : Simulate(o, network, placement, map);
    file->Release();
    return result;
  }

 private:
  int Simulate(const Options& o, const roadmapgen::Network& network, const roadmapgen::Placement& placement,
            libqeld::map::MapFile* map) {
    libqeld::nav::snap::MapCandidateSource::Registry maps;
    if (maps.Construct() != kErrNone || maps.Load(map) != kErrNone) return 1;
    const std::vector<libqeld::map::NodeId> nodes = tracegen::EngineNodes(placement, kMapId);
    const uint32_t from = tracegen::NearestRoadNode(network, o.lon[0], o.lat[0]);
    const uint32_t to = tracegen::NearestRoadNode(network, o.lon[1], o.lat[1]);
    const tracegen::Drive path = tracegen::ShortestDrive(network, from, to, true);
    auto route = std::make_unique<libqeld::nav::routing::RoutePath>();
    if (path.empty() || tracegen::BuildRoute(network, placement, kMapId, path, route.get()) != kErrNone) {
      std::printf("no route between the two points\n");
      maps.Unload(map);
      return 1;
    }
    std::printf("route: %zu segments, %.0f m\n", path.size(), route->length);
    int result = 0;
    {
      libqeld::nav::snap::MapCandidateSource engine_maps(&maps);
      libqeld::nav::snap::MapCandidateSource detour_maps(&maps);
      SnapEngine engine;
      testkit::FramePump pump;
      ErrorType error = engine.Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1});
      if (error == kErrNone) error = pump.Construct(&engine);
      engine.SetCandidateSource(&engine_maps);
      if (error == kErrNone) error = engine.OnRouteLoaded(route.get());
      libqeld::nav::monitor::NavigationLogger logger;
      if (error == kErrNone && !o.log.empty()) error = StartLogger(o.log, &logger);
      auto simulator = std::make_unique<libqeld::nav::monitor::FollowRouteSimulator>();
      if (error == kErrNone) error = simulator->Construct(route.get(), &engine, o.speed, o.interval);
      simulator->SetMapSource(&detour_maps);
      if (error == kErrNone) error = simulator->Start();
      if (error != kErrNone) {
        std::printf("drive: %s\n", libqeld::ErrorTypeName(error));
        maps.Unload(map);
        return 1;
      }
      std::unique_ptr<libqeld::nav::routing::RoutePath> rerouted;
      uint32_t fixes = 0;
      uint32_t on_route = 0;
      double driven = 0.0;
      bool detouring = false;
      uint64_t last_timestamp = 0;
      int32_t last_x = 0, last_y = 0;
      auto previous = std::chrono::steady_clock::now();
      while (fixes < kMaxFixes && driven < route->length) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        const auto now = std::chrono::steady_clock::now();
        const uint64_t elapsed =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - previous).count());
        previous = now;
        pump.Frame(elapsed);
        const libqeld::nav::snap::MotionData& m = engine.GetMotion();
        if (!m.IsValid() || (m.x == last_x && m.y == last_y && m.timestamp == last_timestamp)) continue;
        last_x = m.x;
        last_y = m.y;
        last_timestamp = m.timestamp;
        ++fixes;
        driven += m.speed;
        on_route += engine.IsOnRoute() ? 1 : 0;
        if (!o.log.empty()) LogFix(m, &logger);
        PrintFix(fixes, engine, *route);
        if (o.detour != 0 && fixes == o.detour) {
          const ErrorType detour = simulator->SimulateRouteDetour();
          std::printf("detour: %s\n", libqeld::ErrorTypeName(detour));
          detouring = detour == kErrNone;
        } else if (detouring && !engine.IsOnRoute()) {
          // Off the route: a new one from the road the engine holds.
          tracegen::Step step;
          if (ActiveStep(engine, network, nodes, &step)) {
            tracegen::Drive again{step};
            const tracegen::Drive rest = tracegen::ShortestDrive(network, tracegen::StepEnd(network, step), to, true);
            again.insert(again.end(), rest.begin(), rest.end());
            auto next = std::make_unique<libqeld::nav::routing::RoutePath>();
            const float along = simulator->GetDetourInterpolation() != nullptr
                                    ? simulator->GetDetourInterpolation()->GetCurrentDistance()
                                    : 0.0f;
            if (tracegen::BuildRoute(network, placement, kMapId, again, next.get(), along) == kErrNone &&
                simulator->UpdateRoute(next.get()) == kErrNone) {
              engine.OnRouteUnloaded(rerouted ? rerouted.get() : route.get());
              engine.OnRouteLoaded(next.get());
              std::printf("re-routed: %zu segments, %.0f m\n", again.size(), next->length);
              rerouted = std::move(next);
              detouring = false;
            }
          }
        }
      }
      simulator.reset();
      if (!o.log.empty()) logger.Stop();
      engine.OnRouteUnloaded(rerouted ? rerouted.get() : route.get());
      std::printf("fixes %u, on the route %.1f %%\n", fixes, fixes == 0 ? 0.0 : 100.0 * on_route / fixes);
      result = fixes == 0 ? 1 : 0;
    }
    maps.Unload(map);
    return result;
  }

  static ErrorType StartLogger(const std::string& dir, libqeld::nav::monitor::NavigationLogger* logger) {
    std::error_code ignored;
    std::filesystem::create_directories(dir + "/work", ignored);
    std::filesystem::create_directories(dir + "/upload", ignored);
    ErrorType error = logger->Construct();
    logger->rootDirectory.Assign(dir.c_str());
    logger->workingDirectory.Assign((dir + "/work").c_str());
    logger->uploadDirectory.Assign((dir + "/upload").c_str());
    logger->extraText.Assign("kj8host");
    logger->headerComment.Assign("kj8host --simulate");
    if (error == kErrNone) error = logger->SetMinIntervalSeconds(0);
    if (error == kErrNone) error = logger->SetMaxFileSize(1 << 20);
    if (error == kErrNone) error = logger->Start();
    return error;
  }

  // The fix the engine took, as the logger records it.
  static void LogFix(const libqeld::nav::snap::MotionData& m, libqeld::nav::monitor::NavigationLogger* logger) {
    libqeld::nav::LocationData fix;
    fix.x = m.x;
    fix.y = m.y;
    fix.horizontalAccuracy = 0.0f;
    fix.speed = m.speed;
    if (m.hasDirection) {
      float course = 90.0f - m.GetOrientation();
      if (course < 0.0f) course += 360.0f;
      fix.courseOverGround = course;
    }
    fix.timestamp = m.timestamp;
    logger->ReceiveLocation(fix);
  }

  static void PrintFix(uint32_t n, const SnapEngine& engine, const libqeld::nav::routing::RoutePath& route) {
    const libqeld::map::StreetNameReader::NameList* names = nullptr;
    const char* street = "";
    if (engine.GetActiveRoadStreetNames(&names) == kErrNone && !names->IsEmpty()) {
      street = names->First()->element.text.GetText();
    }
    libqeld::nav::routing::RoutePath::Segment segment = nullptr;
    float to_end = -1.0f;
    if (engine.GetActiveRouteSegment(&segment) == kErrNone) to_end = route.length - segment->element.distance;
    std::printf("%u state %d street \"%s\" route %s to end %.0f m\n", n, engine.GetSnapState(), street,
                engine.IsOnRoute() ? "on" : "off", static_cast<double>(to_end));
  }
};

}  // namespace

int Simulate(const std::vector<std::string>& args) {
  Options options;
  if (!ParseArgs(args, &options)) return 2;
  // RunWithEngine starts the platform layer too (threads, the simulator's
  // timer).
  return RunWithEngine([&options] {
    Session session;
    return session.Run(options);
  });
}

}  // namespace kj8host
