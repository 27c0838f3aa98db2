/*
 * Opens a road-map product and reports on it: counts of leaves, nodes and edges, a few street
 * names and, when the caller passes a demo record, a picture of the network and a point snapped to
 * a street. ShowRoadMap drives these steps, and InspectProduct runs it through RunWithEngine
 * without a record. The record is the state the demo steps share: DrawNetwork may move its point,
 * so it has to run before Snap, which reads that point and stores the street name.
 */
#include "tools/kj8host/inspect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/threading/locking.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/png_file.h"
#include "tools/kj8host/session.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;

// Shared by both edge walks and the snap search, so that counts, picture and snapping work on the
// same selection of levels.
constexpr uint16_t kAllLevels = 511;
constexpr uint32_t kNameSample = 8;

// Returns 0 on success, otherwise what Failed gives for the first error; ShowRoadMap goes on to
// the demo steps only after a 0.
int InspectMap(libqeld::map::MapFile* map) {
  libqeld::map::RoadMapLayer* layer = map->GetComplexLayer();
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  uint64_t nodes = 0;
  uint64_t edges = 0;
  std::map<uint32_t, uint64_t> per_level;
  uint32_t leaves = 0;
  // Leaves are numbered from the first leaf id without gaps.
  for (uint32_t leaf = first;; ++leaf) {
    libqeld::map::geometry::edges::Iterator<false, false, true, false> decoder;
    ErrorType error = decoder.Construct(layer);
    if (error != kErrNone) return Failed("edge decoder", error);
    // The number of leaves is not known beforehand: the first id that Prepare refuses ends the
    // walk, whatever error it gives.
    if (decoder.Prepare(leaf) != kErrNone) break;
    error = decoder.Begin(kAllLevels, 0);
    if (error != kErrNone) return Failed("leaf", error);
    // Nodes are summed from the leaf headers, while edges are counted one by one as they decode.
    nodes += decoder.GetLeafHeader().nodeCount;
    libqeld::map::geometry::edges::Edge edge;
    for (;;) {
      error = decoder.Next(&edge);
      if (error == libqeld::kErrIteratorEnd) break;
      if (error != kErrNone) return Failed("edge", error);
      ++edges;
      ++per_level[edge.type.level];
    }
    ++leaves;
  }
  std::printf("leaves: %u (first id %u)\nnodes: %llu\nedges: %llu\n", leaves, first,
              static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(edges));
  for (const auto& entry : per_level) {
    std::printf("  level %u: %llu\n", entry.first, static_cast<unsigned long long>(entry.second));
  }
  libqeld::map::SearchArrayFiles arrays;
  // Built on the address of arrays, which is declared first and so is destroyed after it.
  libqeld::map::NamesReader names;
  ErrorType error = arrays.Construct(map);
  if (error == kErrNone) error = names.Construct(map, &arrays);
  if (error != kErrNone) return Failed("names", error);
  std::printf("street names (sample):\n");
  for (uint32_t id = 1; id <= kNameSample; ++id) {
    libqeld::map::StreetName name;
    // A map with fewer names than the sample size ends the list early, without an error.
    if (names.streetNames.GetStreetName(id, &name) != kErrNone) break;
    std::printf("  %u: %s\n", id, name.text.GetText());
  }
  // A refused first leaf only leaves the loop above, so a map without a readable leaf is turned
  // into a failure here.
  return leaves == 0 ? Failed("leaves", libqeld::kErrNotFound) : 0;
}

// Draws every edge the engine decodes (shape points included) into a
// width x height picture of the layer's node box.
bool DrawNetwork(libqeld::map::MapFile* map, RoadMapDemo* demo) {
  constexpr uint32_t kSize = 1024;
  libqeld::map::RoadMapLayer* layer = map->GetComplexLayer();
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> lines;
  // The limits start inverted so that the first point sets all four. They are 64-bit because the
  // difference of two 32-bit coordinates can exceed the 32-bit range.
  int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
  for (uint32_t leaf = first;; ++leaf) {
    libqeld::map::geometry::edges::Iterator<true, true, false, false> decoder;
    if (decoder.Construct(layer) != kErrNone || decoder.Prepare(leaf) != kErrNone) break;
    if (decoder.Begin(kAllLevels, 0) != kErrNone) return false;
    libqeld::map::geometry::edges::Edge edge;
    for (;;) {
      const ErrorType error = decoder.Next(&edge);
      if (error == libqeld::kErrIteratorEnd) break;
      if (error != kErrNone) return false;
      std::vector<std::pair<int32_t, int32_t>> line;
      for (uint32_t i = 0; i < edge.GetPointCount(); ++i) {
        const auto& point = edge.GetPoint(i);
        line.emplace_back(point.x, point.y);
        min_x = std::min<int64_t>(min_x, point.x);
        max_x = std::max<int64_t>(max_x, point.x);
        min_y = std::min<int64_t>(min_y, point.y);
        max_y = std::max<int64_t>(max_y, point.y);
      }
      lines.push_back(line);
    }
  }
  // Without a point the limits would still be inverted and give no usable box.
  if (lines.empty()) return false;
  // The box in degrees; a point outside it moves to its centre.
  libqeld::map::WgsPoint2D low;
  libqeld::map::WgsPoint2D high;
  libqeld::map::units::Convert(libqeld::map::units::Point2D{static_cast<int32_t>(min_x), static_cast<int32_t>(min_y)}, &low);
  libqeld::map::units::Convert(libqeld::map::units::Point2D{static_cast<int32_t>(max_x), static_cast<int32_t>(max_y)}, &high);
  demo->span_lon = high.lon - low.lon;
  demo->span_lat = high.lat - low.lat;
  if (demo->lon < low.lon || demo->lon > high.lon || demo->lat < low.lat || demo->lat > high.lat) {
    demo->lon = (static_cast<double>(low.lon) + high.lon) / 2.0;
    demo->lat = (static_cast<double>(low.lat) + high.lat) / 2.0;
    demo->moved = true;
    std::printf("the point lies outside the map's roads; the demo uses the map's centre %.6f %.6f\n", demo->lon,
                demo->lat);
  }
  // The longer side sets one scale for both axes, which keeps the proportions; the minimum of 1
  // avoids dividing by zero when all points coincide.
  const double span = static_cast<double>(std::max<int64_t>(std::max(max_x - min_x, max_y - min_y), 1));
  // Leaves a margin of 4 pixels: with 1024 pixels the box spans 1015, so x runs from pixel 4 up to
  // 1019.
  const double scale = (kSize - 9) / span;
  std::vector<uint8_t> pixels(kSize * kSize * 3, 255);
  auto plot = [&](double x, double y) {
    const int64_t px = static_cast<int64_t>((x - min_x) * scale) + 4;
    // Picture rows count downwards, so y is flipped: the lowest y lands on row 1019 and the
    // highest on about row 4.
    const int64_t py = kSize - 5 - static_cast<int64_t>((y - min_y) * scale);
    if (px < 0 || py < 0 || px >= kSize || py >= kSize) return;
    uint8_t* at = &pixels[(static_cast<size_t>(py) * kSize + static_cast<size_t>(px)) * 3];
    at[0] = 40;
    at[1] = 40;
    at[2] = 160;
  };
  for (const auto& line : lines) {
    for (size_t i = 1; i < line.size(); ++i) {
      const double dx = line[i].first - line[i - 1].first, dy = line[i].second - line[i - 1].second;
      // One step more than the whole pixels along the longer axis keeps samples less than a pixel
      // apart, so lines have no gaps. A segment 10.4 pixels long gets 11 steps and 12 plotted
      // points; one of zero length still gets 1 step, so the division by steps is valid.
      const int steps = static_cast<int>(std::max(std::fabs(dx), std::fabs(dy)) * scale) + 1;
      for (int k = 0; k <= steps; ++k) plot(line[i - 1].first + dx * k / steps, line[i - 1].second + dy * k / steps);
    }
  }
  return WriteRgbPng(demo->png_path, kSize, kSize, pixels, demo->attribution);
}

// Finds the road nearest to hand for the demo's point and looks up its street name. Only a missing
// road or a search error makes it fail; a missing name does not.
bool Snap(libqeld::map::MapManager<libqeld::threading::NoLock>* manager, libqeld::map::MapFile* map,
          RoadMapDemo* demo_out) {
  const RoadMapDemo& demo = *demo_out;
  libqeld::map::WgsPoint2D wgs;
  wgs.lon = static_cast<float>(demo.lon);
  wgs.lat = static_cast<float>(demo.lat);
  libqeld::map::units::Point2D point{0, 0};
  ErrorType error = libqeld::map::units::Convert(wgs, &point);
  libqeld::map::SnapCandidate found[1];
  // Named variables because the search takes their addresses; capacity matches the one-element
  // result array.
  const uint32_t radius = 2000, capacity = 1;
  uint32_t count = 0;
  if (error == kErrNone) error = manager->FindSnapCandidates(point, &radius, &kAllLevels, found, &capacity, &count);
  if (error != kErrNone || count == 0) {
    std::printf("snap: %s\n", error != kErrNone ? ErrorTypeName(error) : "no road within reach");
    return false;
  }
  libqeld::map::WgsPoint2D at;
  libqeld::map::units::Convert(found[0].snapPoint, &at);
  std::string street = "(unnamed)";
  libqeld::map::SearchArrayFiles arrays;
  libqeld::map::NamesReader names;
  // The order matters: the edge is checked before it is followed, and the arrays are built before
  // the names reader that uses them. Any failure here just keeps the "(unnamed)" text.
  if (found[0].edge.Get() != nullptr && arrays.Construct(map) == kErrNone && names.Construct(map, &arrays) == kErrNone &&
      found[0].edge->streetIds.Count() != 0) {
    libqeld::map::StreetName name;
    // An edge can carry several street ids; the first one alone is looked up.
    if (names.streetNames.GetStreetName(found[0].edge->streetIds.First()->element, &name) == kErrNone) {
      street = name.text.GetText();
    }
  }
  std::printf("snap: %.6f %.6f -> %.6f %.6f, %.1f m, street: %s\n", demo.lon, demo.lat, at.lon, at.lat,
              found[0].GetDistanceInMeters(), street.c_str());
  // The record's street stays as the caller set it when no name was found, so the placeholder
  // never gets into it.
  if (street != "(unnamed)") demo_out->street = street;
  return true;
}

}  // namespace

// A null demo limits the run to the listing. Otherwise the record is both input (point, picture
// path, attribution) and output (point, spans, street).
bool ShowRoadMap(const std::string& path, RoadMapDemo* demo) {
  MapProducts products;
  ErrorType error = products.OpenRoadMap(path);
  if (error != kErrNone) {
    Failed(path.c_str(), error);
    return false;
  }
  libqeld::map::MapFile* map = products.road_map();
  // Declared after products, so it is destroyed before the object the map pointer came from.
  libqeld::map::MapManager<libqeld::threading::NoLock> manager;
  error = manager.Construct();
  if (error == kErrNone) error = manager.Load(map);
  if (error != kErrNone) {
    Failed("map registry", error);
    return false;
  }
  std::printf("map: %s, product id %u, registered\n", path.c_str(), map->GetProductId());
  bool ok = InspectMap(map) == 0;
  if (ok && demo != nullptr) {
    // Drawn first: the picture's box decides the point.
    const bool drawn = DrawNetwork(map, demo);
    // Snaps even when drawing failed, so that both results are reported; the two are combined only
    // afterwards.
    ok = Snap(&manager, map, demo);
    std::printf("picture: %s %s\n%s\n", demo->png_path.c_str(), drawn ? "written" : "FAILED",
                demo->attribution.c_str());
    ok = ok && drawn;
  }
  // Reached on success and failure alike once Load has succeeded, since the steps above record
  // their result in ok instead of returning.
  manager.Unload(map);
  return ok;
}

int InspectProduct(const std::string& path) {
  // Turns the bool into the 0 or 1 that RunWithEngine expects from its job.
  return RunWithEngine([&path] { return ShowRoadMap(path, nullptr) ? 0 : 1; });
}

}  // namespace kj8host
