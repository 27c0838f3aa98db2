// PickIdAround: the items nearest to a picked map point - the nearest road,
// settlement and POI, as the record-type mask asks - each described by a
// searcher of the engine's bound to the item's map file, collected and sent
// together at the end.
#include "libqeld/debug/error_line.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/nearest_items.h"
#include "libqeld/search/simple_process_results_interface.h"

namespace libqeld {
namespace search {

namespace {

// Bits of PickIdAround's record_mask that choose the kinds to look for. They combine, so 0x83 asks
// for all three; a mask with none of them collects nothing and ends in kErrNotFound.
constexpr uint32_t kRoadBit = 0x01;
constexpr uint32_t kSettlementBit = 0x02;
constexpr uint32_t kPoiBit = 0x80;
constexpr uint16_t kAllSettlementClasses = 0xFFFF;
constexpr uint16_t kAllPoiGroups = 0xFFFF;

// The growing radius of the candidate searches, shared by the kinds: a
// given radius above 0 is tried once per kind, else the radius grows after
// each try that found nothing until it passes the last radius.
class PickRadius {
 public:
  // The added 1 keeps the growth alive: 0 metres starts at radius 1 and goes on to 10, 100, 1000,
  // 2000, where a start of 0 would stay 0 under NextRadius. A negative value starts at
  // kFirstRadius, and only a value above 0 fixes the radius.
  explicit PickRadius(int32_t metres)
      : radius_(metres >= 0 ? static_cast<uint32_t>(static_cast<float>(metres) * map::units::kUnitsPerMeter + 1.0f)
                            : kFirstRadius),
        fixed_(metres > 0) {}

  // Runs `find` (which answers whether it found a candidate) at the radius
  // until it finds one or the radius is used up.
  template <class Find>
  bool Search(Find find) {
    if (fixed_) return find(radius_);
    // From a start of 10 the tries run 10, 100, 1000, 2000 and so on up to 32000; the next step,
    // 64000, ends the loop.
    while (radius_ <= kLastRadius) {
      if (find(radius_)) return true;
      radius_ = NextRadius(radius_);
    }
    return false;
  }

 private:
  // In map units, and carried from one kind to the next unless fixed: a road found at 1000 makes
  // the settlement search start at 1000, not at the first radius again.
  uint32_t radius_;
  const bool fixed_;
};

}  // namespace

// Up to three passes run in the order road, settlement, POI. Each looks for the single nearest
// candidate, then binds that kind's searcher to the candidate's map file and lets it describe the
// item into the collector. An error while describing returns before the send, so items collected
// by an earlier pass are not sent either.
ErrorType Engine::PickIdAround(SearchReplyInterface* receiver, uint32_t invoke_id,
                               const map::units::Point2D& point, uint32_t record_mask, bool as_array,
                               bool send_done, int32_t radius_metres, const String* street_name) {
  SimpleProcessResultsInterface collector(receiver, invoke_id);
  collector.referencePoint = point;
  ErrorType error_ck = collector.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Taken before engineMutex_ and kept until the return, while engineMutex_ is released at the end
  // of the inner block. Code that needs both has to keep this order, since opposite orders can
  // deadlock.
  MutexHold unload(unloadMutex_);
  {
    MutexHold engine(engineMutex_);
    PickRadius radius(radius_metres);
    // The searchers must outlive the collected results, which point to them.
    map::search::Searcher road_searcher(&countryFormats_);
    // Each kind has its own searcher because results already collected point to theirs; binding a
    // shared one to the next item's map file would change it under them.
    map::search::Searcher settlement_searcher(&countryFormats_);
    map::search::Searcher poi_map_searcher(&countryFormats_);
    map::search::PoiSearcher poi_searcher(useSystemLanguageForPoiNames != 0);
    for (map::search::Searcher* searcher : {&road_searcher, &settlement_searcher, &poi_map_searcher}) {
      searcher->defaultNames = useSystemLanguageForAreaNames;
      searcher->mapLanguage = useSystemLanguageForStreetNames;
    }

    if ((record_mask & kRoadBit) != 0) {
      map::SnapCandidate candidate;
      uint32_t count = 0;
      // The answer of Search is dropped: count and candidate, captured by reference, hold the
      // outcome of the last try. The parameter r is this try's copy, so a value written through &r
      // reaches the try's remaining map files but not PickRadius.
      radius.Search([&](uint32_t r) {
        count = 0;
        const uint32_t capacity = 1;
        const uint16_t mask = kAllRoadClasses;
        MapTable::DepthFirstIterator walk;
        if (mapFiles_.CreateDepthFirstIterator(&walk) != kErrNone) return false;
        while (MapTable::Node* node = walk.Next()) {
          map::MapFile* map_file = node->value.mapFile;
          if (map_file == nullptr || !map_file->Contains(point.x, point.y)) continue;
          const ErrorType found =
              street_name != nullptr
                  ? map_file->FindNameSnapCandidates(point, &r, &mask, &candidate, &capacity, &count, *street_name)
                  : map_file->FindSnapCandidatesWithoutNames(point, &r, &mask, &candidate, &capacity, &count);
          // A failing candidate search counts as no candidate.
          if (found != kErrNone) {
            count = 0;
            return false;
          }
        }
        return count == 1 && candidate.edge.Get() != nullptr;
      });
      if (count == 1 && candidate.edge.Get() != nullptr) {
        MapTable::Node* node = mapFiles_.Find(candidate.mapId);
        if (node == nullptr || node->value.mapFile == nullptr) return kErrReverseGeocodingNotPossible;
        error_ck = road_searcher.Construct(node->value.mapFile);
        if (error_ck == kErrNone) error_ck = road_searcher.SetSearchReceiverInterface(&collector);
        if (error_ck == kErrNone) {
          // A negative index becomes 0 before the cast, which would turn -1 into 4294967295.
          const uint32_t segment = static_cast<uint32_t>(candidate.segmentIndex < 0 ? 0 : candidate.segmentIndex);
          error_ck = road_searcher.ReverseGeocodingEdge(candidate.edge->id, record_mask, segment,
                                                        candidate.snapPoint, point, 1);
        }
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }

    if ((record_mask & kSettlementBit) != 0) {
      map::settlements::Settlement settlement;
      uint64_t distance = 0;
      uint32_t count = 0;
      radius.Search([&](uint32_t r) {
        count = 0;
        const uint32_t capacity = 1;
        MapTable::DepthFirstIterator walk;
        if (mapFiles_.CreateDepthFirstIterator(&walk) != kErrNone) return false;
        while (MapTable::Node* node = walk.Next()) {
          map::MapFile* map_file = node->value.mapFile;
          if (map_file == nullptr || map_file->GetSettlementsFile() == nullptr ||
              !map_file->Contains(point.x, point.y)) {
            continue;
          }
          if (map_file->FindSettlementCandidates(point, &r, kAllSettlementClasses, &settlement, &capacity, &count,
                                                 nullptr, &distance) != kErrNone) {
            count = 0;
            return false;
          }
        }
        return count == 1;
      });
      if (count == 1) {
        MapTable::Node* node = mapFiles_.Find(settlement.mapId);
        if (node == nullptr || node->value.mapFile == nullptr) return kErrReverseGeocodingNotPossible;
        error_ck = settlement_searcher.Construct(node->value.mapFile);
        if (error_ck == kErrNone) error_ck = settlement_searcher.SetSearchReceiverInterface(&collector);
        int32_t area_id = -1;
        // The first area carried by the candidate is preferred. Only a settlement without areas
        // needs the look-up, which runs on the searcher bound above and so depends on error_ck.
        if (!settlement.areas.IsEmpty()) {
          area_id = static_cast<int32_t>(settlement.areas.First()->element.areaId);
        } else if (error_ck == kErrNone) {
          error_ck = settlement_searcher.GetAreaIdForSettlement(settlement.id, &area_id);
        }
        if (error_ck == kErrNone) {
          error_ck = settlement_searcher.ReverseGeocodingSettlement(settlement.id, area_id, record_mask);
        }
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }

    if ((record_mask & kPoiBit) != 0) {
      map::pois::PoiRecord record;
      uint64_t distance = 0;
      uint32_t count = 0;
      radius.Search([&](uint32_t r) {
        count = 0;
        FileTable::DepthFirstIterator walk;
        if (poiFiles_.CreateDepthFirstIterator(&walk) != kErrNone) return false;
        // This pass walks the POI files instead of the map files. An entry that is not a
        // map::pois::File, or for which no map file is found, is passed over without failing the
        // try.
        while (FileTable::Node* node = walk.Next()) {
          auto* file = dynamic_cast<map::pois::File*>(node->value);
          map::MapFile* map_file = nullptr;
          if (file == nullptr || FindMapFileForPoiFile(file, &map_file) != kErrNone) continue;
          if (file->FindPoiCandidates(map_file, point, r, kAllPoiGroups, &record, 1, &count, nullptr, 0,
                                      &distance) != kErrNone) {
            count = 0;
            return false;
          }
        }
        return count == 1;
      });
      if (count == 1) {
        // The top 16 bits of the identifier are the key of its POI file: 0x0005000000000012 gives
        // 5.
        FileTable::Node* node = poiFiles_.Find(static_cast<uint16_t>(record.identifier >> 48));
        auto* file = node != nullptr ? dynamic_cast<map::pois::File*>(node->value) : nullptr;
        map::MapFile* map_file = nullptr;
        if (file == nullptr || FindMapFileForPoiFile(file, &map_file) != kErrNone) {
          return kErrReverseGeocodingNotPossible;
        }
        // The map searcher has to be bound first, as the POI searcher is constructed on it.
        error_ck = poi_map_searcher.Construct(map_file);
        if (error_ck == kErrNone) error_ck = poi_searcher.Construct(file, &poi_map_searcher);
        if (error_ck == kErrNone) error_ck = poi_searcher.SetSearchReceiverInterface(&collector);
        if (error_ck == kErrNone) error_ck = poi_searcher.ReverseGeocodingPoi(record.identifier, record_mask);
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }

    // With nothing collected nothing is sent, whatever send_done asks for.
    if (collector.results.IsEmpty()) return kErrNotFound;
    // The send stays inside the block because the results point to searchers that are destroyed at
    // its end; it therefore runs with both mutexes held.
    error_ck = collector.SendResults(as_array, kFieldSet, send_done);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
