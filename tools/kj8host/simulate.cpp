#include "tools/kj8host/simulate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "libqeld/base/error_type.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/nav/monitor/follow_route_simulator.h"
#include "libqeld/nav/monitor/navigation_logger.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/route_words.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/route.h"
#include "tools/kj8host/route_supplier.h"
#include "tools/kj8host/session.h"
#include "tools/harness/nav/frame_pump.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::nav::routing::RoutePath;
using libqeld::nav::snap::SnapEngine;

constexpr uint32_t kMaxFixes = 5000;
// Fixes at one position that end a drive.
constexpr uint32_t kStandingFixes = 10;
// The drive runs on its own clock: one simulator step, then one frame of the
// fix interval that takes it, so what the engine sees never depends on how
// fast this machine runs the drive.
// The route search of a whole extract needs more than the tool's default.
constexpr uint32_t kMemoryMegabytes = 256;
// Calculation passes of one re-route: a patch (or a full route), then a full
// route. The manager retries a failed pass every 2 s, but from the fixed
// location the tool hands it every retry answers as the last one did, so a
// re-route still running when the pass after these starts is cancelled and
// ends the drive. Counted, not timed: a loaded machine gives the same result.
constexpr int kReRoutePasses = 2;

using Options = SimulateOptions;

// The route the manager holds: its first solution's first path.
RoutePath* Held(const libqeld::nav::routing::RouteCalculationManager& calculation) {
  libqeld::nav::routing::Solution* solution = calculation.GetSolution();
  return solution != nullptr && solution->GetCount() > 0 ? solution->GetRoutePath(0) : nullptr;
}

class Session {
 public:
  int Run(const Options& o) {
    int32_t from[2];
    int32_t to[2];
    if (!command_line::ToMapUnits(o.lat[0], o.lon[0], &from[0], &from[1]) ||
        !command_line::ToMapUnits(o.lat[1], o.lon[1], &to[0], &to[1])) {
      std::fprintf(Messages(), "kj8host: a point lies outside the map plane (latitudes beyond about 85 degrees)\n");
      return command_line::kUsageStatus;
    }
    libqeld::nav::SupplierPosition origin{};
    libqeld::nav::SupplierPosition destination{};
    origin.x = from[0];
    origin.y = from[1];
    destination.x = to[0];
    destination.y = to[1];
    itinerary_.reset(new kj8host::Itinerary(origin, destination, kj8host::Itinerary::kProfileFastest, 0));
    kj8host::RoadMaps roads;
    const int opened = roads.Open({o.product});
    if (opened != 0) return 1;
    libqeld::map::MapFile* map = roads.Files().front();
    libqeld::nav::snap::MapCandidateSource::Registry maps;
    if (maps.Construct() != kErrNone || maps.Load(map) != kErrNone) return 1;
    int result = 1;
    {
      kj8host::RouteCalculation routing;
      libqeld::nav::routing::RouteCalculationManager& calculation = routing.manager;
      kj8host::RouteProxy& proxy = routing.proxy;
      ErrorType error = routing.Construct();
      const uint32_t alternatives = 0;
      if (error == kErrNone) error = calculation.PrepareRouteCalculation(itinerary_.get(), nullptr, &alternatives);
      if (error == kErrNone) error = kj8host::RunAndPump(&calculation, &proxy);
      RoutePath* route = error == kErrNone ? Held(calculation) : nullptr;
      if (route == nullptr) {
        result = command_line::NoRoute(kj8host::Messages(), "kj8host",
                                       error == kErrNone ? libqeld::kErrGeneral : error);
      } else {
        std::printf("route: %u segments, %.0f m, %.0f s, %u instructions\n", route->Count(),
                    static_cast<double>(route->length), static_cast<double>(route->duration),
                    route->instructions.Count());
        result = Drive(o, &maps, route, &calculation, &proxy);
      }
    }
    maps.Unload(map);
    return result;
  }

 private:
  int Drive(const Options& o, libqeld::nav::snap::MapCandidateSource::Registry* maps, RoutePath* route,
            libqeld::nav::routing::RouteCalculationManager* calculation, kj8host::RouteProxy* proxy) {
    libqeld::nav::snap::MapCandidateSource engine_maps(maps);
    libqeld::nav::snap::MapCandidateSource detour_maps(maps);
    SnapEngine engine;
    harness::FramePump pump;
    ErrorType error = engine.Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1});
    if (error == kErrNone) error = pump.Construct(&engine);
    engine.SetCandidateSource(&engine_maps);
    if (error == kErrNone) error = engine.OnRouteLoaded(route);
    libqeld::nav::monitor::NavigationLogger logger;
    if (error == kErrNone && !o.record.empty()) error = StartLogger(o.record, &logger);
    auto simulator = std::make_unique<libqeld::nav::monitor::FollowRouteSimulator>();
    if (error == kErrNone) error = simulator->Construct(route, &engine, o.speed, o.interval);
    simulator->SetMapSource(&detour_maps);
    // The drive ends at the destination instead of starting over.
    simulator->SetStopAtDestination(true);
    if (error != kErrNone) {
      std::printf("drive: %s\n", libqeld::ErrorTypeName(error));
      simulator.reset();
      engine.OnRouteUnloaded(route);
      return 1;
    }
    uint32_t fixes = 0;
    uint32_t on_route = 0;
    bool arrived = false;
    bool detouring = false;
    bool failed = false;
    RoutePath::Segment position = route->First();  // the last route position
    uint64_t last_timestamp = 0;
    int32_t last_x = 0, last_y = 0;
    uint32_t standing = 0;
    const uint64_t frame_us = static_cast<uint64_t>(o.interval) * 1000u;
    uint64_t steps = 0;
    while (fixes < kMaxFixes && steps < 2 * kMaxFixes && !arrived && !failed) {
      const ErrorType step = simulator->GetMode() == libqeld::nav::monitor::FollowRouteSimulator::kModeRoute
                                 ? simulator->GenerateNextLocationUpdate()
                                 : simulator->GenerateNextDetourLocationUpdate();
      if (step != kErrNone) {
        std::printf("simulator: %s\n", libqeld::ErrorTypeName(step));
        failed = true;
        break;
      }
      // The simulator makes its fix at the destination and then says it has
      // arrived: the frame below takes that fix, and the drive ends.
      arrived = simulator->HasArrived();
      ++steps;
      pump.Frame(frame_us);
      const libqeld::nav::snap::MotionData& m = engine.GetMotion();
      if (!m.IsValid()) continue;
      // A detour stops at the end of its road; if the engine never left the
      // route meanwhile, nothing moves the vehicle again.
      standing = m.x == last_x && m.y == last_y ? standing + 1 : 0;
      if (standing >= kStandingFixes) {
        std::printf("standing still at the end of the detour road: the drive ends\n");
        break;
      }
      if (m.x == last_x && m.y == last_y && m.timestamp == last_timestamp) continue;
      last_x = m.x;
      last_y = m.y;
      last_timestamp = m.timestamp;
      ++fixes;
      on_route += engine.IsOnRoute() ? 1 : 0;
      RoutePath::Segment active = nullptr;
      if (engine.IsOnRoute() && engine.GetActiveRouteSegment(&active) == kErrNone && active != nullptr) {
        position = active;
      }
      if (!o.record.empty()) LogFix(m, &logger);
      const double seconds = static_cast<double>(steps * frame_us) / 1e6;
      PrintFix(fixes, seconds, engine, *route);
      if (o.detour != 0 && fixes == o.detour) {
        const ErrorType detour = simulator->SimulateRouteDetour();
        std::printf("detour: %s\n", libqeld::ErrorTypeName(detour));
        detouring = detour == kErrNone;
      } else if (detouring && !engine.IsOnRoute() && engine.IsSnappedToRoad()) {
        // Off the route: the manager re-routes from what the engine
        // answers. The route changes in place or goes away, so the engine
        // lets it go first; the simulator drives the detour road meanwhile.
        // Off every road the manager would only wait for the location to
        // come back to one, so the drive goes on to the next fix instead.
        kj8host::Vehicle location;
        error = location.TakeFrom(engine);
        engine.OnRouteUnloaded(route);
        if (error == kErrNone) error = calculation->PrepareReRouteCalculation(itinerary_.get(), &location, &position);
        // Each pass asks the location (off the route) whether it is on a road.
        const auto retried = [&location] { return location.RoadQuestions() > kReRoutePasses; };
        if (error == kErrNone) error = kj8host::RunAndPump(calculation, proxy, retried);
        RoutePath* next = error == kErrNone ? Held(*calculation) : nullptr;
        if (next != nullptr) error = simulator->UpdateRoute(next);
        if (next == nullptr || error != kErrNone) {
          std::printf("re-route: %s (%d)\n", libqeld::ErrorTypeName(error == kErrNone ? libqeld::kErrGeneral : error),
                      static_cast<int>(error));
          // The old route may be gone: the simulator must not drive it on.
          simulator.reset();
          route = nullptr;
          failed = true;
          break;
        }
        route = next;
        engine.OnRouteLoaded(route);
        std::printf("re-routed: %s, %u segments, %.0f m, %u instructions\n",
                    calculation->LastPassPatched() ? "patch" : "full", route->Count(),
                    static_cast<double>(route->length), route->instructions.Count());
        position = route->First();
        detouring = false;
      }
    }
    simulator.reset();
    if (!o.record.empty()) logger.Stop();
    if (arrived && route != nullptr) {
      const libqeld::nav::snap::MotionData& m = engine.GetMotion();
      const float km = libqeld::nav::CalculateGreatCircleDistance(m.x, m.y, route->endPoint.x, route->endPoint.y);
      std::printf("arrived: the last fix %.1f m from the destination\n", static_cast<double>(km) * 1000.0);
    }
    if (route != nullptr) engine.OnRouteUnloaded(route);
    std::printf("fixes %u, on the route %.1f %%\n", fixes, fixes == 0 ? 0.0 : 100.0 * on_route / fixes);
    return fixes == 0 || failed ? 1 : 0;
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

  static void PrintFix(uint32_t n, double seconds, const SnapEngine& engine, const RoutePath& route) {
    const libqeld::map::StreetNameReader::NameList* names = nullptr;
    const char* street = "";
    if (engine.GetActiveRoadStreetNames(&names) == kErrNone && !names->IsEmpty()) {
      street = names->First()->element.text.GetText();
    }
    // The next instruction: the one the active route segment leads to, at
    // its distance from the start less the way along the route so far.
    libutils::VornString<> next;
    float to_next = -1.0f;
    RoutePath::Segment segment = nullptr;
    if (engine.IsOnRoute() && engine.GetActiveRouteSegment(&segment) == kErrNone && segment != nullptr &&
        segment != route.Zero() && segment->element.instruction != nullptr) {
      float along = 0.0f;
      float remaining = 0.0f;
      libqeld::map::SnapCandidate road;
      bool forward = true;
      if (engine.GetActiveSnappedRoad(&road, &forward) == kErrNone && road.edge &&
          road.GetRoadDistanceToSnapPoint(&along, &remaining) == kErrNone) {
        along = forward ? along : remaining;
      } else {
        along = 0.0f;
      }
      const float covered = segment->element.distance + std::min(along, route.GetSegmentLength(segment));
      for (auto* i = route.instructions.First(); i != route.instructions.Zero(); i = i->next) {
        if (&i->element != segment->element.instruction) continue;
        i->element.GetName(&next);
        to_next = std::max(0.0f, route.GetInstructionDistance(i) - covered);
      }
    }
    std::printf("%u t %.2f state %d street \"%s\" route %s next \"%s\" %.0f m\n", n, seconds, engine.GetSnapState(),
                street, engine.IsOnRoute() ? "on" : "off", next.GetText(), static_cast<double>(to_next));
  }

  std::unique_ptr<kj8host::Itinerary> itinerary_;
};

}  // namespace

int Simulate(const SimulateOptions& options) {
  // RunWithEngine starts the platform layer too (threads, the simulator's
  // timer).
  return RunWithEngine(
      [&options] {
        Session session;
        return session.Run(options);
      },
      kMemoryMegabytes);
}

}  // namespace kj8host
