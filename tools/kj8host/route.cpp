#include "tools/kj8host/route.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/nav/kml_writer.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/routing/route_path_kml.h"
#include "libqeld/products/file.h"
#include "libqeld/products/listener_registry_interface.h"
#include "osal/osal_init.h"
#include "tools/testkit/nav/supplier_fakes.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

constexpr uint32_t kMemoryMegabytes = 256;
constexpr uint32_t kPageSize = 1024;

// Hands the opened products to the listeners that register, as the
// engine's product registry does.
class ProductList : public libqeld::products::ListenerRegistryInterface {
 public:
  ErrorType RegisterListener(libqeld::products::ListenerInterface* listener) override {
    for (libqeld::products::File* file : files) {
      const ErrorType error = listener->Load(file);
      if (error != kErrNone) return error;
    }
    listener_ = listener;
    return kErrNone;
  }
  ErrorType UnregisterListener(libqeld::products::ListenerInterface* listener) override {
    if (listener != listener_) return libqeld::kErrNotFound;
    for (libqeld::products::File* file : files) listener->Unload(file);
    listener_ = nullptr;
    return kErrNone;
  }
  std::vector<libqeld::products::File*> files;

 private:
  libqeld::products::ListenerInterface* listener_ = nullptr;
};

bool ParseDegrees(const char* text, double limit, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0' && *out >= -limit && *out <= limit;
}

bool ToUnits(double lat, double lon, libqeld::nav::SupplierPosition* out) {
  // The itinerary's waypoints are map units.
  libqeld::map::WgsPoint2D wgs{static_cast<float>(lon), static_cast<float>(lat)};
  libqeld::map::units::Point2D point;
  if (!libqeld::map::units::IsValidMercatorWgsPoint(wgs) ||
      libqeld::map::units::Convert(wgs, &point) != kErrNone) {
    return false;
  }
  out->x = point.x;
  out->y = point.y;
  return true;
}

int Usage(const char* message) {
  std::fprintf(stderr, "kj8host --route: %s\n%s", message, RouteUsage());
  return 2;
}

// Length (m) and time (s) of the route from each segment's weight and its
// edge's speed (auxWeight, cm/s).
ErrorType Measure(const libqeld::nav::routing::RoutePath& path, double* length, double* time) {
  using libqeld::nav::routing::RouteSegment;
  libqeld::map::graph::SmartEdgeIterator it;
  ErrorType error = it.Construct();
  libqeld::map::NodeId previous = path.startNode;
  const bool fastest = path.profile == 1;
  *length = 0.0;
  *time = 0.0;
  for (auto* node = path.First(); error == kErrNone && node != path.Zero(); node = node->next) {
    const RouteSegment& segment = node->element;
    const float start = fastest ? segment.time : segment.distance;
    const float end = node->next != path.Zero() ? (fastest ? node->next->element.time : node->next->element.distance)
                                                 : static_cast<float>(path.weight);
    const double weight = end > start ? end - start : 0.0;
    error = it.Prepare(previous, static_cast<libqeld::map::graph::Profile>(path.profile), 1, true);
    const libqeld::map::graph::Edge* edge = nullptr;
    if (error == kErrNone) {
      error = it.Find(segment.GetStartEdgeNumber(), 0, segment.endNode.GetMapId(), &edge);
    }
    if (error != kErrNone || edge == nullptr || edge->auxWeight == 0) {
      // The piece of a start or end edge: the search does not keep its edge.
      error = kErrNone;
    } else if (fastest) {
      *time += weight / 100.0;
      *length += weight * edge->auxWeight / 10000.0;
    } else {
      *length += weight / 100.0;
      *time += weight / edge->auxWeight;
    }
    previous = segment.endNode;
  }
  return error;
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

int RunRoute(const std::vector<std::string>& products, testkit::FakeItinerarySupplier* itinerary,
             const RouteOutputs& outputs) {
  ProductList registry;
  for (size_t i = 0; i < products.size(); ++i) {
    libqeld::products::File* file = nullptr;
    const libutils::VornString<> path(products[i].c_str());
    const ErrorType error = libqeld::products::File::Create(path, static_cast<uint16_t>(i + 1), &file);
    if (error != kErrNone || dynamic_cast<libqeld::map::MapFile*>(file) == nullptr) {
      if (file != nullptr) file->Release();
      std::printf("%s: not a road map (%s)\n", products[i].c_str(), libqeld::ErrorTypeName(error));
      for (libqeld::products::File* opened : registry.files) opened->Release();
      return 2;
    }
    registry.files.push_back(file);
  }
  int status = 1;
  libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
  libqeld::map::LeafGraphManager* manager = libqeld::map::LeafGraphManager::GetInstance();
  ErrorType error = manager == nullptr ? libqeld::kErrNoMemory
                                       : manager->Construct(libqeld::map::LeafGraphManager::kDefaultCapacity);
  {
    libqeld::nav::routing::HNR job;
    if (error == kErrNone) error = job.Construct();
    const uint32_t alternatives = 0;
    if (error == kErrNone) error = job.Prepare(itinerary, nullptr, &alternatives);
    for (int i = 0; i < 2 && error == kErrNone; ++i) {
      const libqeld::map::SnapCandidate& end = i == 0 ? job.GetStart() : job.GetEnd();
      if (end.edge.Get() == nullptr) continue;
      float a = 0.0f;
      float b = 0.0f;
      if (i == 0) {
        job.GetStartOffsets(&a, &b);
      } else {
        job.GetEndOffsets(&a, &b);
      }
      std::printf("%s: %d %d, offsets %.2f %.2f m\n", i == 0 ? "start" : "end", end.snapPoint.x, end.snapPoint.y,
                  a, b);
      std::printf("%s edge: %llu of map %u\n", i == 0 ? "start" : "end",
                  static_cast<unsigned long long>(end.edge->id), static_cast<unsigned>(end.mapId));
    }
    if (error == kErrNone) error = job.Run();
    libqeld::nav::routing::RoutePath* path =
        error == kErrNone && job.GetSolution() != nullptr ? job.GetSolution()->GetRoutePath(0) : nullptr;
    if (path == nullptr) {
      std::printf("no route: %s (%d)\n", libqeld::ErrorTypeName(error == kErrNone ? libqeld::kErrGeneral : error),
                  static_cast<int>(error));
      status = error == libqeld::kErrRoutingInvalidProfile ? 2 : 1;
    } else {
      std::printf("cost: %u %s, avoided %u\n", path->weight, path->profile == 1 ? "1/100 s" : "cm",
                  path->avoidedWeight);
      double length = 0.0;
      double time = 0.0;
      Measure(*path, &length, &time);
      std::printf("length: %.1f m\ntime: %.1f s\nedges: %u\nsettled: %u, visited: %u\n", length, time,
                  path->Count(), path->settledNodes, path->visitedNodes);
      status = 0;
      if (outputs.instructions || !outputs.kml.empty()) {
        error = libqeld::nav::routing::BuildRouteInstructions(path);
        if (error != kErrNone) {
          std::printf("no instructions: %s (%d)\n", libqeld::ErrorTypeName(error), static_cast<int>(error));
          status = 1;
        }
      }
      if (status == 0 && outputs.instructions) PrintInstructions(*path);
      if (status == 0 && !outputs.kml.empty()) {
        libqeld::nav::KmlWriter writer;
        writer.Construct(outputs.kml.c_str(), nullptr);
        if (!writer.HasFile()) {
          std::fprintf(stderr, "kj8host --route: cannot write %s\n", outputs.kml.c_str());
          status = 1;
        } else {
          libqeld::nav::routing::ExportToKml(*path, &writer);
          if (writer.closeDocument() != kErrNone) {
            std::fprintf(stderr, "kj8host --route: cannot write %s\n", outputs.kml.c_str());
            status = 1;
          }
        }
      }
    }
  }
  libqeld::map::LeafGraphManager::DestroyInstance();
  libqeld::map::LeafGraphManager::InstallProductRegistry(nullptr);
  for (libqeld::products::File* file : registry.files) file->Release();
  return status;
}

}  // namespace

const char* RouteUsage() {
  return "       kj8host --route PRODUCT[,PRODUCT...] LAT LON LAT LON [--profile fastest|shortest|pedestrian]\n"
         "               [--avoid toll,motorway,ferry] [--instructions] [--kml FILE]\n"
         "  --route  the route between two points over the road maps (bordering maps as a list):\n"
         "           each end snaps to the nearest edge of any level (scaled distance, first of equals)\n"
         "           within 50 m, else 1000 m; within 10.0 m of an end node the point is that node; an end\n"
         "           edge costs its covered share. Exit 0 with a route, 1 without, 2 for bad input.\n"
         "           --instructions: the route name, then per instruction the distance from the start (m),\n"
         "           name, destination street, exit number and lane text, tab-separated. --kml FILE: the\n"
         "           route as KML (exit 1 when FILE cannot be written).\n";
}

int RouteCommand(int argc, char** argv, int first) {
  std::vector<std::string> positional;
  // The itinerary the API route object would give: points, profile, the
  // road kinds avoided.
  testkit::FakeItinerarySupplier itinerary;
  itinerary.Synchronous(true);
  uint8_t avoid = 0;
  RouteOutputs outputs;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--instructions") {
      outputs.instructions = true;
    } else if (arg == "--kml") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--kml needs a file");
      outputs.kml = argv[++i];
    } else if (arg == "--profile" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value == "fastest" || value == "shortest" || value == "pedestrian") {
        itinerary.ProfileText(value);
      } else {
        return Usage("unknown profile");
      }
    } else if (arg == "--avoid" && i + 1 < argc) {
      std::string list = argv[++i];
      size_t at = 0;
      while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string word = list.substr(at, comma - at);
        if (word == "toll") {
          avoid |= 1;
        } else if (word == "motorway") {
          avoid |= 2;
        } else if (word == "ferry") {
          avoid |= 4;
        } else if (!word.empty() || list.empty()) {
          return Usage("unknown road kind to avoid");
        }
        at = comma + 1;
      }
    } else {
      positional.push_back(arg);
    }
  }
  itinerary.AvoidFlags(avoid);
  if (positional.size() != 5) return Usage("needs PRODUCT[,PRODUCT...] LAT LON LAT LON");
  std::vector<std::string> products;
  size_t at = 0;
  while (at <= positional[0].size()) {
    size_t comma = positional[0].find(',', at);
    if (comma == std::string::npos) comma = positional[0].size();
    if (comma == at) return Usage("empty product name");
    products.push_back(positional[0].substr(at, comma - at));
    at = comma + 1;
  }
  double degrees[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseDegrees(positional[1 + i].c_str(), i % 2 == 0 ? 90.0 : 180.0, &degrees[i])) {
      return Usage("a coordinate is not a number of degrees");
    }
  }
  libqeld::nav::SupplierPosition origin;
  libqeld::nav::SupplierPosition destination;
  if (!ToUnits(degrees[0], degrees[1], &origin) || !ToUnits(degrees[2], degrees[3], &destination)) {
    return Usage("a point lies outside the map plane");
  }
  itinerary.Origin(origin.x, origin.y).Destination(destination.x, destination.y);
  if (OsalInitialize() != 1) return 1;
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  ErrorType error = trace != nullptr ? trace->Construct() : libqeld::kErrNoMemory;
  if (error == kErrNone) error = libqeld::memory::MemoryManager::GetInstance()->Construct(kMemoryMegabytes, kPageSize);
  libqeld::io::DataCache* cache = nullptr;
  if (error == kErrNone) {
    cache = new libqeld::io::DataCache();
    error = cache == nullptr ? libqeld::kErrNoMemory : cache->Construct();
  }
  int status = 1;
  if (error != kErrNone) {
    std::printf("engine start: %s\n", libqeld::ErrorTypeName(error));
  } else {
    status = RunRoute(products, &itinerary, outputs);
  }
  delete libqeld::io::DataCache::GetInstance();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalRelease();
  return status;
}

}  // namespace kj8host
