/*
 * Answers two questions about a road map and its paired address-point product: what lies at a
 * position, and where a house number of a street is. Both entry points nest the same way: the
 * engine is started, WithRoadMap opens and registers the products, and a callback does the search
 * with them. Reverse snaps the position to one edge, geocodes it into a Collector and may add the
 * nearest address point before printing. HouseNumbers first finds streets by name, then searches
 * the number on each. Status travels back as 0 or 1, and failures are printed where they happen.
 */
#include "tools/kj8host/reverse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"
#include "libqeld/products/file.h"
#include "libqeld/threading/locking.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/session.h"
#include "tools/harness/recording_receiver.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;
namespace map = libqeld::map;
namespace search = libqeld::map::search;

constexpr uint32_t kRadiusMeters = 2000;
constexpr uint16_t kAllLevels = 0x1FF;
// The other roads whose streets' address points may hold the number: those
// within this distance of the position, at most this many.
constexpr uint32_t kNearbyMeters = 100;
// Doubles as the length of the candidate array in NearbyStreets and the capacity passed with it,
// so the two cannot drift apart.
constexpr uint32_t kNearbyRoads = 16;
// Streets, areas, countries, states (printed as areas), house numbers and
// postal codes.
constexpr uint32_t kKinds = 0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40;

// A null text becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string Text(const libutils::VornString<>& text) {
  return text.GetText() != nullptr ? std::string(text.GetText(), text.GetByteLength()) : std::string();
}

// Keeps every result object in report order.
class Collector : public search::AbstractSearchReceiverInterface {
 public:
  // The collector owns what it was given, so no result pointer may be used once it is gone.
  ~Collector() override {
    for (search::SearchResult* result : results) delete result;
  }
  // Ownership passes to the collector here. The same object must not be reported twice, or it
  // would be deleted twice.
  ErrorType ProcessResult(search::SearchResult* result) override {
    results.push_back(result);
    return kErrNone;
  }
  void searchStarted() override {}
  void searchEnded() override {}
  std::vector<search::SearchResult*> results;
};

// The first cast that succeeds decides the label, and whatever matches none of them is called an
// area.
const char* KindOf(search::SearchResult* result) {
  if (dynamic_cast<search::HouseNumberSearchResult*>(result) != nullptr) return "house number";
  if (dynamic_cast<search::StreetSearchResult*>(result) != nullptr) return "street";
  if (dynamic_cast<search::PostalcodeSearchResult*>(result) != nullptr) return "postal code";
  if (dynamic_cast<search::CountrySearchResult*>(result) != nullptr) return "country";
  return "area";
}

using Manager = map::MapManager<libqeld::threading::NoLock>;

// Opens the road map at `path`, registers it and the address-point
// products beside it that name it, prints which one the registry pairs
// with it and runs `use` on them (`points` null when none); the data's
// attribution last. 1 after the failing step.
int WithRoadMap(const std::string& path,
                const std::function<int(Manager* manager, map::MapFile* road, map::apt::File* points)>& use) {
  // Lives outside the block below, so the opened files are still there when the registry unloads
  // them and is destroyed.
  MapProducts products;
  ErrorType error = products.OpenRoadMap(path, libqeld::products::kProductTypeAddressPoint);
  if (error != kErrNone) return Failed(path, error);
  map::MapFile* road = products.road_map();
  std::vector<map::apt::File*> candidates;
  for (libqeld::products::File* file : products.beside()) candidates.push_back(dynamic_cast<map::apt::File*>(file));
  int result = 0;
  {
    Manager manager;
    map::apt::File* points = nullptr;
    error = manager.Construct();
    if (error == kErrNone) error = manager.Load(road);
    // After the first failure the remaining loads are skipped, and that first error is the one
    // reported.
    for (map::apt::File* candidate : candidates) {
      if (error == kErrNone) error = manager.Load(candidate);
    }
    if (error == kErrNone) error = manager.FindAPTForMapFile(road, &points);
    // A road map without address points is an ordinary case: `points` stays null and the callback
    // still runs.
    if (error == libqeld::kErrNotFound) error = kErrNone;
    if (error != kErrNone) result = Failed("map registry", error);
    std::printf("road map: %s, address points: %s\n", path.c_str(),
                points != nullptr ? points->GetFilePath().GetText() : "none");
    if (result == 0) result = use(&manager, road, points);
    std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
    // Reached after a failed `use` as well. It has to come after `use`, whose searcher works on
    // these same files.
    for (map::apt::File* candidate : candidates) manager.Unload(candidate);
    manager.Unload(road);
  }
  return result;
}

// The named streets among `results`, appended to `streets` once each.
void StreetIds(const std::vector<search::SearchResult*>& results, std::vector<uint32_t>* streets) {
  for (search::SearchResult* item : results) {
    auto* street = dynamic_cast<search::StreetSearchResult*>(item);
    // Id 0 marks an unnamed street, which has no address points to look up by name. Results with
    // the ids 7, 0, 7, 9 leave 7, 9 in the list, in report order.
    if (street == nullptr || street->GetElementId() == 0) continue;
    if (std::find(streets->begin(), streets->end(), street->GetElementId()) == streets->end()) {
      streets->push_back(street->GetElementId());
    }
  }
}

// The streets of the other roads near the query (reverse geocoding of each
// for its streets alone): a house stands beside its street, while the road
// nearest to it may be an unnamed lane or another street.
ErrorType NearbyStreets(Manager* manager, search::Searcher* searcher, Collector* collector,
                        const map::units::Point2D& query, uint64_t snapped, std::vector<uint32_t>* streets) {
  // Room for every candidate that may be returned; `count` tells how many entries were filled.
  map::SnapCandidate found[kNearbyRoads];
  const uint32_t radius = static_cast<uint32_t>(map::units::MetersToUnits(static_cast<float>(kNearbyMeters)));
  const uint32_t capacity = kNearbyRoads;
  uint32_t count = 0;
  ErrorType error = manager->FindSnapCandidates(query, &radius, &kAllLevels, found, &capacity, &count);
  for (uint32_t i = 0; i < count && error == kErrNone; ++i) {
    // The snapped edge was already geocoded by the caller, and its streets are in the list.
    if (found[i].edge.Get() == nullptr || found[i].edge->id == snapped) continue;
    // A new collector for each edge: its results are freed at the end of the pass, and only the
    // street ids copied out of them remain.
    Collector named;
    error = searcher->SetSearchReceiverInterface(&named);
    if (error == kErrNone) {
      error = searcher->ReverseGeocodingEdge(found[i].edge->id, 0x01, static_cast<uint32_t>(found[i].segmentIndex),
                                             found[i].snapPoint, query, 0);
    }
    StreetIds(named.results, streets);
  }
  // Done after a failure too. The searcher was last pointed at a `named` that no longer exists,
  // and the caller's next report must land in its own collector. An error from the loop takes
  // precedence over one from this call.
  const ErrorType restored = searcher->SetSearchReceiverInterface(collector);
  return error != kErrNone ? error : restored;
}

// Reverse geocoding gives the numbers of the ranges at the point; an
// extract's address points are no ranges. Without a number from them, the
// house number is the address point nearest the query (a standard point of
// the address-point product) of the reported streets and of those of the
// roads near it, reported through the searcher as its house-number search
// reports one. Before the streets, as reverse geocoding orders its results.
ErrorType NearestAddressPoint(Manager* manager, search::Searcher* searcher, Collector* collector,
                              const map::units::Point2D& query, uint64_t snapped) {
  // A house number that came from a range stands, and no address point is looked for.
  for (search::SearchResult* item : collector->results) {
    if (dynamic_cast<search::HouseNumberSearchResult*>(item) != nullptr) return kErrNone;
  }
  if (searcher->apt_file() == nullptr) return kErrNone;
  std::vector<uint32_t> streets;
  StreetIds(collector->results, &streets);
  // The list already holds the reported streets, so this only appends streets not seen yet. It
  // also switches the receiver for a while and sets it back, which the report further down depends
  // on.
  const ErrorType nearby = NearbyStreets(manager, searcher, collector, query, snapped, &streets);
  if (nearby != kErrNone) return nearby;
  if (streets.empty()) return kErrNone;
  const map::apt::APTStruct* nearest = nullptr;
  uint64_t nearest_edge = 0;
  uint32_t nearest_street = 0;
  uint64_t best = UINT64_MAX;
  // The points of every street, kept until the nearest is reported.
  std::vector<std::unique_ptr<map::apt::APTForStreetNameId>> kept;
  for (uint32_t street : streets) {
    // Each set is allocated on its own, so growing the vector moves only the pointers and
    // `nearest` keeps pointing at a live point.
    kept.emplace_back(new map::apt::APTForStreetNameId());
    const ErrorType error = searcher->GetAPTStandard(street, kept.back().get());
    if (error != kErrNone) return error;
    for (const map::apt::StreetAPTEdgeId* edge : *kept.back()) {
      // Counts the points within one edge and starts again at 0 for the next. It must advance with
      // the loop, since the location is asked for by edge, street and this index.
      uint32_t index = 0;
      for (const map::apt::APTStruct* point : *edge) {
        // The points' positions are kept relative to their edge's start.
        map::units::Point2D at{0, 0};
        map::units::Point2D access{0, 0};
        int32_t area = -1;
        int32_t postal = -1;
        const ErrorType located =
            searcher->GetStreetAPTStandardLocation(edge->id, street, index++, &at, &access, &area, &postal);
        if (located != kErrNone) return located;
        // Squared distances order the points as plain ones would, so no root is needed. The strict
        // comparison keeps the first of equals: of 900, 400 and 400 the second point wins.
        const uint64_t d2 = map::snap::SquaredScaledDistance(at, query);
        if (d2 < best) {
          best = d2;
          nearest = point;
          nearest_edge = edge->id;
          nearest_street = street;
        }
      }
    }
  }
  // The streets may have no address points at all; the results then stay as they were.
  if (nearest == nullptr) return kErrNone;
  // Marks where the new report begins. With two streets and an area, `before` is 3; the house
  // number arrives as the fourth entry, and the rotation puts it first while the others keep their
  // order.
  const size_t before = collector->results.size();
  const ErrorType error =
      searcher->PreProcessAPTStandardResult(*nearest, nearest_edge, nearest_street, 0, 0xFF, searcher);
  if (error != kErrNone) return error;
  // Moved in front of the streets.
  std::rotate(collector->results.begin(), collector->results.begin() + static_cast<std::ptrdiff_t>(before),
              collector->results.end());
  return kErrNone;
}

// Later steps run only while `result` is 0. Failures set it instead of returning, so each path
// reaches the clean-up at the end.
int Reverse(Manager* manager, map::MapFile* road, map::apt::File* points, double lat, double lon) {
  libqeld::resources::CountryFormatsMap formats;
  search::Searcher searcher(&formats);
  Collector collector;
  int result = 0;
  map::units::Point2D query{0, 0};
  // The point takes longitude first, the reverse of this function's parameters.
  ErrorType error = map::units::Convert(map::WgsPoint2D{static_cast<float>(lon), static_cast<float>(lat)}, &query);
  if (error != kErrNone) result = Failed("position", error);
  map::SnapCandidate found[1];
  const uint32_t radius = static_cast<uint32_t>(map::units::MetersToUnits(static_cast<float>(kRadiusMeters)));
  const uint32_t capacity = 1;
  uint32_t count = 0;
  if (result == 0) {
    error = manager->FindSnapCandidates(query, &radius, &kAllLevels, found, &capacity, &count);
    if (error != kErrNone) result = Failed("FindSnapCandidates", error);
  }
  // Finding no road is not an error of the search, so it gets a message of its own and status 1.
  if (result == 0 && (count == 0 || found[0].edge.Get() == nullptr)) {
    std::printf("no road within %u m of %.6f, %.6f\n", kRadiusMeters, lat, lon);
    result = 1;
  }
  if (result == 0) {
    map::WgsPoint2D at{0, 0};
    map::units::Convert(found[0].snapPoint, &at);
    std::printf("%.6f, %.6f -> edge 0x%016llx at %.6f, %.6f (%.1f m)\n", lat, lon,
                static_cast<unsigned long long>(found[0].edge->id), at.lat, at.lon, found[0].GetDistanceInMeters());
    error = searcher.Construct(road);
    // `points` may be null here; NearestAddressPoint then sees no address-point file and leaves
    // the results alone.
    if (error == kErrNone) error = searcher.SetAPTFile(points);
    if (error == kErrNone) error = searcher.SetSearchReceiverInterface(&collector);
    if (error == kErrNone) {
      // Edge, segment and snapped point together fix the place on the road, while `query` remains
      // the position asked for.
      error = searcher.ReverseGeocodingEdge(found[0].edge->id, kKinds, static_cast<uint32_t>(found[0].segmentIndex),
                                            found[0].snapPoint, query, 1);
    }
    if (error != kErrNone) result = Failed("ReverseGeocodingEdge", error);
  }
  // Has to run before the printing, as it may put a house number at the front of the collected
  // results.
  if (result == 0) {
    error = NearestAddressPoint(manager, &searcher, &collector, query, found[0].edge->id);
    if (error != kErrNone) result = Failed("address points", error);
  }
  if (result == 0) {
    for (search::SearchResult* item : collector.results) {
      libqeld::map::AbstractName* name = item->GetPrimaryName();
      std::string text = name != nullptr ? Text(name->text) : "";
      // Number 12 on High Street with postal code 1234 prints as "12 (High Street, 1234)", and
      // without a code as "12 (High Street)".
      if (auto* number = dynamic_cast<search::HouseNumberSearchResult*>(item)) {
        text += " (" + Text(number->streetName);
        if (!number->postalcode.IsEmpty()) text += ", " + Text(number->postalcode);
        text += ")";
      }
      if (auto* street = dynamic_cast<search::StreetSearchResult*>(item)) {
        // Only id 0 earns "(unnamed)"; a street that has an id but no text is printed blank.
        if (text.empty()) text = street->GetElementId() == 0 ? "(unnamed)" : "";
      }
      std::printf("  %-12s %s\n", KindOf(item), text.c_str());
    }
  }
  // The file belongs to the products opened by WithRoadMap, so the searcher lets go of it before
  // both go away.
  searcher.SetAPTFile(nullptr);
  return result;
}

// A kind with no word here is printed as "?", so the line keeps its columns.
const char* HouseNumberKindName(uint32_t kind) {
  switch (kind) {
    case search::kHouseNumberOnRange:
      return "range";
    case search::kHouseNumberStandardPoint:
      return "point";
    case search::kHouseNumberGenericPoint:
      return "generic point";
    default:
      return "?";
  }
}

// Searches in two stages with one searcher: the street text gives a list of street ids, then the
// number is searched on each id in turn. The first failing step ends the loop.
int HouseNumbers(map::MapFile* road, map::apt::File* points, const std::string& street, const std::string& number) {
  libqeld::resources::CountryFormatsMap formats;
  search::Searcher searcher(&formats);
  ErrorType error = searcher.Construct(road);
  if (error == kErrNone) error = searcher.SetAPTFile(points);
  if (error != kErrNone) return Failed("address searcher", error);
  // The streets whose name is the text, whole words.
  harness::RecordingReceiver streets;
  // The same searcher serves the street search and each number search, so every one of them starts
  // with a reset and then sets its own inputs.
  searcher.ResetSearch();
  searcher.SetWholeWordMatch(1);
  error = searcher.StartStreetSearch(libutils::VornString<>(street.c_str()), &streets);
  int result = error != kErrNone ? Failed("StartStreetSearch", error) : 0;
  uint32_t hits = 0;
  // Results with match type 2 are the nearest number of a range, not the
  // number asked for.
  uint32_t nearest = 0;
  for (uint32_t id : streets.Ids(search::kSearchResultStreet)) {
    if (result != 0) break;
    // Holds the results of one street and frees them at the end of the pass. The receiver is
    // therefore set anew for each street before its search starts.
    Collector numbers;
    searcher.ResetSearch();
    error = searcher.SetSearchReceiverInterface(&numbers);
    if (error == kErrNone) error = searcher.SetSearchText(number.c_str());
    if (error == kErrNone) error = searcher.SetStreetId(id);
    if (error == kErrNone) error = searcher.StartHouseNumberSearch();
    if (error != kErrNone) {
      result = Failed("StartHouseNumberSearch", error);
      break;
    }
    for (search::SearchResult* item : numbers.results) {
      auto* found = dynamic_cast<search::HouseNumberSearchResult*>(item);
      if (found == nullptr) continue;
      // These are counted but not printed. They only appear in the message for a number that was
      // not found.
      if (found->matchType == 2) {
        ++nearest;
        continue;
      }
      map::WgsPoint2D at{0, 0}, access{0, 0};
      map::units::Convert(found->location, &at);
      map::units::Convert(found->entryPoint, &access);
      std::printf("  %-6s %s (match %u), street %u %s | %.6f %.6f | %d %d | access %.6f %.6f | %d %d\n",
                  HouseNumberKindName(found->GetHouseNumberKind()), Text(found->houseNumber.text).c_str(),
                  found->matchType, id,
                  Text(found->streetName).c_str(), at.lon, at.lat, found->location.x, found->location.y, access.lon,
                  access.lat, found->entryPoint.x, found->entryPoint.y);
      ++hits;
    }
  }
  std::printf("house numbers: %u\n", hits);
  searcher.SetAPTFile(nullptr);
  // A search that ran without a hit also ends in status 1. If 12 was asked for and three ranges
  // offered only a near number, the message reports 3 left out.
  if (result == 0 && hits == 0) {
    std::fprintf(Messages(), "house number %s not found on %s (%u nearest numbers of ranges left out)\n",
                 number.c_str(), street.c_str(), nearest);
    return 1;
  }
  return result;
}

}  // namespace

// The engine is the outermost layer, so the products and the registry are closed while it still
// runs.
int ReverseGeocode(const std::string& path, double lat, double lon) {
  return RunWithEngine([&] {
    return WithRoadMap(path, [&](Manager* manager, map::MapFile* road, map::apt::File* points) {
      return Reverse(manager, road, points, lat, lon);
    });
  });
}

// The registry is ignored here: this search starts from a street's name, so nothing has to be
// snapped to a road.
int FindHouseNumber(const std::string& path, const std::string& street, const std::string& number) {
  return RunWithEngine([&] {
    return WithRoadMap(path, [&](Manager*, map::MapFile* road, map::apt::File* points) {
      return HouseNumbers(road, points, street, number);
    });
  });
}

}  // namespace kj8host
