#include "tools/kj8host/reverse.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "libqeld/threading/locking.h"
#include "osal/osal_init.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;
namespace map = libqeld::map;
namespace search = libqeld::map::search;

constexpr uint32_t kMemoryMegabytes = 64;
constexpr uint32_t kPageSize = 4096;
constexpr uint16_t kMapProductId = 1;
constexpr uint16_t kFirstPointsId = 2;
constexpr uint32_t kRadiusMeters = 2000;
constexpr uint16_t kAllLevels = 0x1FF;
// Streets, areas, countries, states (printed as areas), house numbers and
// postal codes.
constexpr uint32_t kKinds = 0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40;

int Failed(const std::string& step, ErrorType error) {
  std::printf("%s: %s\n", step.c_str(), ErrorTypeName(error));
  return 1;
}

std::string Text(const libutils::VornString<>& text) {
  return text.GetText() != nullptr ? std::string(text.GetText(), text.GetByteLength()) : std::string();
}

// Keeps every result object in report order.
class Collector : public search::AbstractSearchReceiverInterface {
 public:
  ~Collector() override {
    for (search::SearchResult* result : results) delete result;
  }
  ErrorType ProcessResult(search::SearchResult* result) override {
    results.push_back(result);
    return kErrNone;
  }
  void searchStarted() override {}
  void searchEnded() override {}
  std::vector<search::SearchResult*> results;
};

const char* KindOf(search::SearchResult* result) {
  if (dynamic_cast<search::HouseNumberSearchResult*>(result) != nullptr) return "house number";
  if (dynamic_cast<search::StreetSearchResult*>(result) != nullptr) return "street";
  if (dynamic_cast<search::PostalcodeSearchResult*>(result) != nullptr) return "postal code";
  if (dynamic_cast<search::CountrySearchResult*>(result) != nullptr) return "country";
  return "area";
}

// The address-point products beside `road_path` that name the road map.
std::vector<map::apt::File*> FindAddressPoints(const std::string& road_path, const libutils::VornString<>& name) {
  std::vector<map::apt::File*> found;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(road_path).parent_path();
  uint16_t id = kFirstPointsId;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
    if (!entry.is_regular_file(error) || entry.path() == std::filesystem::path(road_path)) continue;
    libqeld::products::File* file = nullptr;
    if (libqeld::products::File::Create(libutils::VornString<>(entry.path().c_str()), id, &file) != kErrNone) {
      continue;
    }
    map::apt::File* points = dynamic_cast<map::apt::File*>(file);
    if (points != nullptr && points->GetDependencyName().Compare(name) == 0) {
      found.push_back(points);
      ++id;
    } else {
      file->Release();
    }
  }
  return found;
}

int Reverse(const std::string& path, double lat, double lon) {
  libqeld::products::File* file = nullptr;
  ErrorType error = libqeld::products::File::Create(libutils::VornString<>(path.c_str()), kMapProductId, &file);
  if (error != kErrNone) return Failed(path, error);
  map::MapFile* road = dynamic_cast<map::MapFile*>(file);
  if (road == nullptr) {
    file->Release();
    return Failed(path, libqeld::kErrProductInvalid);
  }
  std::vector<map::apt::File*> candidates = FindAddressPoints(path, road->GetName());
  int result = 0;
  {
    map::MapManager<libqeld::threading::NoLock> manager;
    libqeld::resources::CountryFormatsMap formats;
    search::Searcher searcher(&formats);
    Collector collector;
    map::apt::File* points = nullptr;
    error = manager.Construct();
    if (error == kErrNone) error = manager.Load(road);
    for (map::apt::File* candidate : candidates) {
      if (error == kErrNone) error = manager.Load(candidate);
    }
    if (error == kErrNone) error = manager.FindAPTForMapFile(road, &points);
    if (error == libqeld::kErrNotFound) error = kErrNone;
    if (error != kErrNone) result = Failed("map registry", error);
    std::printf("road map: %s, address points: %s\n", path.c_str(),
                points != nullptr ? points->GetFilePath().GetText() : "none");
    map::units::Point2D query{0, 0};
    if (result == 0) {
      error = map::units::Convert(map::WgsPoint2D{static_cast<float>(lon), static_cast<float>(lat)}, &query);
      if (error != kErrNone) result = Failed("position", error);
    }
    map::SnapCandidate found[1];
    const uint32_t radius = static_cast<uint32_t>(map::units::MetersToUnits(static_cast<float>(kRadiusMeters)));
    const uint32_t capacity = 1;
    uint32_t count = 0;
    if (result == 0) {
      error = manager.FindSnapCandidates(query, &radius, &kAllLevels, found, &capacity, &count);
      if (error != kErrNone) result = Failed("FindSnapCandidates", error);
    }
    if (result == 0 && (count == 0 || found[0].edge.Get() == nullptr)) {
      std::printf("no road within %u m of %.6f, %.6f\n", kRadiusMeters, lat, lon);
      result = 1;
    }
    if (result == 0) {
      map::WgsPoint2D at{0, 0};
      map::units::Convert(found[0].snapPoint, &at);
      std::printf("%.6f, %.6f -> edge 0x%016llx at %.6f, %.6f (%.1f m)\n", lat, lon,
                  static_cast<unsigned long long>(found[0].edge->id), at.lat, at.lon,
                  found[0].GetDistanceInMeters());
      error = searcher.Construct(road);
      if (error == kErrNone) error = searcher.SetAPTFile(points);
      if (error == kErrNone) error = searcher.SetSearchReceiverInterface(&collector);
      if (error == kErrNone) {
        error = searcher.ReverseGeocodingEdge(found[0].edge->id, kKinds, static_cast<uint32_t>(found[0].segmentIndex),
                                              found[0].snapPoint, query, 1);
      }
      if (error != kErrNone) result = Failed("ReverseGeocodingEdge", error);
    }
    if (result == 0) {
      for (search::SearchResult* item : collector.results) {
        libqeld::map::AbstractName* name = item->GetPrimaryName();
        std::string text = name != nullptr ? Text(name->text) : "";
        if (auto* number = dynamic_cast<search::HouseNumberSearchResult*>(item)) {
          text += " (" + Text(number->streetName);
          if (!number->postalcode.IsEmpty()) text += ", " + Text(number->postalcode);
          text += ")";
        }
        if (auto* street = dynamic_cast<search::StreetSearchResult*>(item)) {
          if (text.empty()) text = street->GetElementId() == 0 ? "(unnamed)" : "";
        }
        std::printf("  %-12s %s\n", KindOf(item), text.c_str());
      }
    }
    std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
    searcher.SetAPTFile(nullptr);
    for (map::apt::File* candidate : candidates) manager.Unload(candidate);
    manager.Unload(road);
  }
  for (map::apt::File* candidate : candidates) candidate->Release();
  road->Release();
  return result;
}

}  // namespace

int ReverseGeocode(const std::string& path, double lat, double lon) {
  if (OsalInitialize() != 1) return Failed("OS layer", libqeld::kErrGeneral);
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  ErrorType error = trace != nullptr ? trace->Construct() : libqeld::kErrNoMemory;
  if (error == kErrNone) error = libqeld::memory::MemoryManager::GetInstance()->Construct(kMemoryMegabytes, kPageSize);
  if (error == kErrNone) {
    libqeld::io::DataCache* cache = new libqeld::io::DataCache();
    error = cache->Construct();
  }
  const int result = error != kErrNone ? Failed("engine start", error) : Reverse(path, lat, lon);
  delete libqeld::io::DataCache::GetInstance();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalRelease();
  return result;
}

}  // namespace kj8host
