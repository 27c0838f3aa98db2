#include "tools/kj8host/route.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/kml_writer.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/route_calculation_manager.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/routing/route_path_kml.h"
#include "tools/command_line/command_line.h"
#include "tools/command_line/engine_session.h"
#include "tools/command_line/route_words.h"
#include "tools/harness/text_output.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/session.h"
#include "tools/harness/nav/route_snapper.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

// The route search's graphs of a country's maps want room.
constexpr command_line::EngineParts kRouteEngine{256, 1024};

// The itinerary's waypoints are map units.
bool ToUnits(double lat, double lon, libqeld::nav::SupplierPosition* out) {
  return command_line::ToMapUnits(lat, lon, &out->x, &out->y);
}

// What to do with the route besides its summary.
struct RouteOutputs {
  bool instructions = false;
  std::string kml;  // empty: no KML export
};

// The instructions of the route: its name, then per instruction the
// distance from the start, its name, the destination street, the exit
// number and the lane text, tab-separated.
void PrintInstructions(const libqeld::nav::routing::RoutePath& path) {
  std::printf("%s\n", path.routeName.GetText());
  for (auto* i = path.instructions.First(); i != path.instructions.Zero(); i = i->next) {
    const libqeld::nav::routing::RouteInstruction& instruction = i->element;
    libutils::VornString<> name;
    libutils::VornString<> street;
    instruction.GetName(&name);
    instruction.GetDestinationStreetName(&street, path);
    const auto from = instruction.fromSegment;
    const bool has_from = from != nullptr && from != path.Zero();
    const libutils::VornString<> lanes = has_from ? from->element.GetLaneText() : libutils::VornString<>();
    std::printf("%.1f\t%s\t%s\t%u\t%s\n", static_cast<double>(path.GetInstructionDistance(i)), name.GetText(),
                street.GetText(), has_from ? from->element.GetTurnNumber() : 0u, lanes.GetText());
  }
}

// The snap is searched by the map's scaled distance, which at the map's
// latitudes reaches farther on the ground than the radius says: an end
// snapped farther than the radius on the ground is said on stderr.
void ReportFarSnap(const char* which, const libqeld::nav::SupplierPosition& asked,
                   const libqeld::map::SnapCandidate& end) {
  const float metres =
      1000.0f * libqeld::nav::CalculateGreatCircleDistance(asked.x, asked.y, end.snapPoint.x, end.snapPoint.y);
  if (metres <= static_cast<float>(libqeld::nav::routing::Routing::kSnapRadiusFar)) return;
  std::fprintf(Messages(), "kj8host: the %s is %.0f m from the road it snapped to, beyond the %u m a snap reaches\n",
               which, static_cast<double>(metres), static_cast<unsigned>(libqeld::nav::routing::Routing::kSnapRadiusFar));
}

void PrintEnds(libqeld::nav::routing::Routing* job, Itinerary* itinerary) {
  for (int i = 0; i < 2; ++i) {
    const libqeld::map::SnapCandidate& end = i == 0 ? job->GetStart() : job->GetEnd();
    if (end.edge.Get() == nullptr) continue;
    float a = 0.0f;
    float b = 0.0f;
    if (i == 0) {
      job->GetStartOffsets(&a, &b);
    } else {
      job->GetEndOffsets(&a, &b);
    }
    std::printf("%s: %d %d, offsets %.2f %.2f m\n", i == 0 ? "start" : "end", end.snapPoint.x, end.snapPoint.y, a, b);
    std::printf("%s edge: %llu of map %u\n", i == 0 ? "start" : "end", static_cast<unsigned long long>(end.edge->id),
                static_cast<unsigned>(end.mapId));
    libqeld::nav::SupplierPosition asked{};
    if ((i == 0 ? itinerary->GetOrigin(&asked) : itinerary->GetDestination(&asked)) == kErrNone) {
      ReportFarSnap(i == 0 ? "start" : "destination", asked, end);
    }
  }
}

// Both ends on one road edge: the search refuses them, and the route is
// the one along that edge, prepared for navigation by the manager as a
// calculated route is.
ErrorType SameStreetRoute(Itinerary* itinerary, libqeld::nav::routing::RouteCalculationManager* calculation,
                          RouteProxy* proxy) {
  libqeld::nav::routing::HNR job;
  ErrorType error = job.Construct();
  if (error == kErrNone) error = job.PrepareSameEdge(itinerary);
  if (error != kErrNone) return error;
  std::printf("same street: both ends on one edge\n");
  PrintEnds(&job, itinerary);
  error = job.Run();
  libqeld::nav::routing::RoutePath* path =
      error == kErrNone && job.GetSolution()->GetCount() > 0 ? job.GetSolution()->TakeRoutePath(0) : nullptr;
  if (path == nullptr) return error != kErrNone ? error : libqeld::kErrRoutingNoRouteFound;
  error = calculation->PrepareRouteCalculation(path);
  if (error != kErrNone) {
    delete path;
    return error;
  }
  return RunAndPump(calculation, proxy);
}

uint32_t RepairCount(libqeld::nav::routing::HNR* job) { return job->GetTurnRestrictionCorrection()->GetRepairCount(); }

// The re-route of --reroute: the vehicle at `from` (heading in degrees, or
// NaN for none) on the route the manager holds.
struct Reroute {
  libqeld::nav::SupplierPosition from{};
  double heading = NAN;
};

int RunReroute(libqeld::nav::routing::RouteCalculationManager* calculation, RouteProxy* proxy,
               Itinerary* itinerary, const Reroute& reroute) {
  using libqeld::nav::routing::RoutePath;
  Vehicle location;
  libqeld::map::SnapCandidate road;
  ErrorType error = libqeld::nav::routing::Routing::SnapPoint(reroute.from, 0, &road);
  if (error != kErrNone) {
    std::printf("re-route: no road near the vehicle (%s)\n", libqeld::ErrorTypeName(error));
    std::fprintf(Messages(), "kj8host: no re-route: no road within %u m of the vehicle (%s); exit 1\n",
                 static_cast<unsigned>(libqeld::nav::routing::Routing::kSnapRadiusFar), libqeld::ErrorTypeName(error));
    return 1;
  }
  ReportFarSnap("vehicle", reroute.from, road);
  // With a heading the vehicle drives its road the way the heading points:
  // along the road's own direction or against it.
  bool forward = true;
  if (!std::isnan(reroute.heading)) {
    const double radians = reroute.heading * 3.14159265358979323846 / 180.0;
    const float east = static_cast<float>(std::sin(radians));
    const float north = static_cast<float>(std::cos(radians));
    float orientation[2] = {0.0f, 0.0f};
    if (road.GetOrientationVector(orientation) == kErrNone) forward = east * orientation[0] + north * orientation[1] >= 0.0f;
    location.SetDirection(east, north);
  }
  const bool on_route = !std::isnan(reroute.heading);
  location.SetSnapped(on_route, true);
  location.SetRoad(road, forward);
  location.SetPosition(reroute.from.x, reroute.from.y);
  location.SetSpeed(10.0f);
  libqeld::nav::SupplierPosition destination;
  itinerary->GetDestination(&destination);
  const float km = libqeld::nav::CalculateGreatCircleDistance(reroute.from.x, reroute.from.y, destination.x, destination.y);
  // The vehicle's last route position: the route's first segment.
  RoutePath* kept = calculation->GetSolution()->GetRoutePath(0);
  libqeld::nav::routing::RouteSegmentIterator position = kept->First();
  const uint32_t repairs_before = RepairCount(calculation->GetRouteSearch());
  error = calculation->PrepareReRouteCalculation(itinerary, &location, &position);
  // The manager retries a failed pass every 2 s from the vehicle it holds,
  // and this vehicle stays where it is: every retry answers as the first
  // pass did, so without a bound a re-route that cannot succeed never ends.
  // The re-route is given up once a third pass has begun. Off the route,
  // a pass asks whether the vehicle is on a road once, at its start. On
  // the route (a heading given) that question is never asked, and two
  // passes ask whether it is on the route at most kTwoPassQuestions times.
  // Counted, not timed, like --simulate's.
  constexpr int kTwoPassQuestions = 5;
  const auto retrying = [&location, on_route] {
    return on_route ? location.RouteQuestions() > kTwoPassQuestions : location.RoadQuestions() > 2;
  };
  if (error == kErrNone) error = RunAndPump(calculation, proxy, retrying);
  const bool given_up = error == libqeld::kErrRoutingCancelled && retrying();
  const bool patched = calculation->LastPassPatched();
  std::printf("re-route: %s (destination %.1f km %s 100 km, patches %u/%u)\n", patched ? "patch" : "full", km,
              km * 1000.0f > libqeld::nav::routing::RouteCalculationManager::kPatchDistanceMetres ? "beyond" : "within",
              calculation->GetPatchCount(), libqeld::nav::routing::RouteCalculationManager::kPatchLimit);
  RoutePath* path = error == kErrNone && calculation->GetSolution() != nullptr
                        ? calculation->GetSolution()->GetRoutePath(0)
                        : nullptr;
  if (given_up) {
    std::fprintf(Messages(),
                 "kj8host: no route: every pass of the re-route failed from the vehicle's road, so it was given up; "
                 "exit 1\n");
    return 1;
  }
  if (path == nullptr) return command_line::NoRoute(Messages(), "kj8host", error == kErrNone ? libqeld::kErrGeneral : error);
  if (patched) {
    const libqeld::nav::routing::PatchCalc::Outcome& outcome = calculation->GetPatchCalc()->GetOutcome();
    auto cost = [](uint64_t value) { return value == ~uint64_t{0} ? std::string("none") : std::to_string(value); };
    std::printf("patch costs: forward %s, backward %s; side %s (preferred %c)\n", cost(outcome.forwardCost).c_str(),
                cost(outcome.backwardCost).c_str(), outcome.side == 'B' ? "backward" : "forward",
                calculation->GetPatchCalc()->GetPreferredDirection());
    std::printf("rejoin: segment %u of the new route\n", outcome.patchSegments);
  }
  std::printf("new route: length %.1f m, time %.1f s, edges %u\n", static_cast<double>(path->length),
              static_cast<double>(path->duration), path->Count());
  std::printf("restriction repairs: %u\n", RepairCount(calculation->GetRouteSearch()) - repairs_before);
  return 0;
}

int RunRoute(const std::vector<std::string>& products, Itinerary* itinerary,
             const RouteOutputs& outputs, const Reroute* reroute) {
  RoadMaps maps;
  int status = maps.Open(products);
  if (status != 0) return status;
  status = 1;
  ErrorType error = kErrNone;
  {
    using libqeld::nav::routing::RoutePath;
    RouteCalculation routing;
    libqeld::nav::routing::RouteCalculationManager& calculation = routing.manager;
    RouteProxy& proxy = routing.proxy;
    error = routing.Construct();
    const uint32_t alternatives = 0;
    if (error == kErrNone) error = calculation.PrepareRouteCalculation(itinerary, nullptr, &alternatives);
    if (error == kErrNone) PrintEnds(calculation.GetRouteSearch(), itinerary);
    if (error == kErrNone) error = RunAndPump(&calculation, &proxy);
    if (error == libqeld::kErrRoutingEndpointsTooClose) error = SameStreetRoute(itinerary, &calculation, &proxy);
    const uint32_t repairs = RepairCount(calculation.GetRouteSearch());
    RoutePath* path = error == kErrNone && calculation.GetSolution() != nullptr
                          ? calculation.GetSolution()->GetRoutePath(0)
                          : nullptr;
    if (path == nullptr) {
      status = command_line::NoRoute(Messages(), "kj8host", error == kErrNone ? libqeld::kErrGeneral : error);
    } else {
      std::printf("cost: %u %s, avoided %u\n", path->weight, path->profile == 1 ? "1/100 s" : "cm",
                  path->avoidedWeight);
      // The route's length and time as the instructions step totalled
      // them: the driven pieces of its end edges, the profile's own speeds.
      std::printf("length: %.1f m\ntime: %.1f s\n", static_cast<double>(path->length),
                  static_cast<double>(path->duration));
      // The route's own totals as the API writes them (a route object's
      // total_distance and total_time), for comparing the two.
      harness::TextOutput totals;
      totals.PutFloat(path->length);
      totals.PutChar(',');
      totals.PutFloat(path->duration);
      std::printf("totals: %s\n", totals.text.c_str());
      std::printf("edges: %u\nsettled: %u, visited: %u\n", path->Count(), path->settledNodes, path->visitedNodes);
      std::printf("restriction repairs: %u\n", repairs);
      status = 0;
      // The manager's instructions step has built the instructions.
      if (outputs.instructions) PrintInstructions(*path);
      if (status == 0 && !outputs.kml.empty()) {
        libqeld::nav::KmlWriter writer;
        writer.Construct(outputs.kml.c_str(), nullptr);
        if (!writer.HasFile()) {
          std::fprintf(Messages(), "kj8host --route: cannot write %s\n", outputs.kml.c_str());
          status = 1;
        } else {
          libqeld::nav::routing::ExportToKml(*path, &writer);
          if (writer.closeDocument() != kErrNone) {
            std::fprintf(Messages(), "kj8host --route: cannot write %s\n", outputs.kml.c_str());
            status = 1;
          }
        }
      }
    }
    if (status == 0 && reroute != nullptr) status = RunReroute(&calculation, &proxy, itinerary, *reroute);
  }
  return status;
}

}  // namespace

RoadMaps::~RoadMaps() {
  if (started_) {
    libqeld::map::LeafGraphManager::DestroyInstance();
    libqeld::map::LeafGraphManager::InstallProductRegistry(nullptr);
  }
}

int RoadMaps::Open(const std::vector<std::string>& products) {
  ErrorType error = products_.OpenRoadMaps(products);
  if (error != kErrNone) {
    std::fprintf(Messages(), "kj8host: %s: not a road map (%s)\n", products[products_.road_maps().size()].c_str(),
                 libqeld::ErrorTypeName(error));
    return 2;
  }
  libqeld::map::LeafGraphManager::InstallProductRegistry(products_.registry());
  started_ = true;
  libqeld::map::LeafGraphManager* manager = libqeld::map::LeafGraphManager::GetInstance();
  error = manager == nullptr ? libqeld::kErrNoMemory
                             : manager->Construct(libqeld::map::LeafGraphManager::kDefaultCapacity);
  if (error != kErrNone) return Failed("leaf graph manager", error);
  return 0;
}

RouteCalculation::~RouteCalculation() {
  manager.ClearAndWait();
  manager.SetDelegate(nullptr);
}

ErrorType RouteCalculation::Construct() {
  const ErrorType error = proxy.Construct();
  return error != kErrNone ? error : job.Construct(&proxy);
}

ErrorType RunAndPump(libqeld::nav::routing::RouteCalculationManager* manager, RouteProxy* proxy,
                     const std::function<bool()>& give_up) {
  bool cancelled = false;
  ErrorType error = manager->Start();
  bool idle = error != kErrNone;
  while (!idle) {
    idle = manager->IsIdle();
    if (!idle && !cancelled && give_up && give_up()) {
      manager->Cancel(nullptr);
      cancelled = true;
    }
    proxy->Pump();
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return error != kErrNone ? error : manager->GetResult();
}

namespace {

int Command(const RouteRequest& request) {
  RouteOutputs outputs;
  outputs.instructions = request.instructions;
  outputs.kml = request.kml;
  Reroute reroute;
  reroute.heading = request.heading;
  libqeld::nav::SupplierPosition origin{};
  libqeld::nav::SupplierPosition destination{};
  if (!ToUnits(request.lat[0], request.lon[0], &origin) || !ToUnits(request.lat[1], request.lon[1], &destination) ||
      (request.reroute && !ToUnits(request.from_lat, request.from_lon, &reroute.from))) {
    std::fprintf(Messages(), "kj8host: a point lies outside the map plane (latitudes beyond about 85 degrees)\n");
    return command_line::kUsageStatus;
  }
  // The itinerary the API route object would give: points, profile, the
  // road kinds avoided.
  Itinerary itinerary(origin, destination, request.profile, request.avoid);
  return RunWithEngine(kRouteEngine, [&] {
    return RunRoute(request.products, &itinerary, outputs, request.reroute ? &reroute : nullptr);
  });
}

}  // namespace

int RouteCommand(const RouteRequest& request) { return Command(request); }

}  // namespace kj8host
