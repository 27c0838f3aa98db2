// Fuzz target: the search readers of a road map. A road map with search
// data is built once by the test kit; the first input byte picks one of its
// search sections or offset arrays and the rest of the input replaces it.
// Then every reader runs over all ids and leaves (bounded): the area
// hierarchy with its country, state and distance queries, the house-number
// ranges with the strand edges, the postal codes of strand edges, the
// postal code dictionary and fixed text searches of the base searcher.
// Everything must end in a result code, never a crash, an out-of-bounds
// access, a leak or a spinning count.
#include <cstddef>
#include <cstdint>

#include "fuzz/road_map_common.h"
#include "fuzz/search_content.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/area_settlement_name_reader.h"
#include "libqeld/map/base_searcher.h"
#include "libqeld/map/geocoding_reader.h"
#include "libqeld/map/postalcode_dictionary_reader.h"
#include "libqeld/map/postalcode_strand_edge_reader.h"
#include "libqeld/map/strand_edge_reader.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using namespace libqeld::map;
using String = libutils::VornString<>;

// Caps for the loops below. Their lengths would otherwise follow counts read from the replaced
// bytes, so a forged count could keep an input running for very long.
constexpr uint32_t kLeaves = 4;
constexpr uint32_t kEdges = 32;
constexpr uint32_t kIds = 24;

// Receives the text search results and ends a runaway search by refusing: results 1 to 511 are
// accepted, and from the 512th on the answer is kErrGeneral. The count is not reset, so one
// object's budget covers all the searches it is passed to.
class Counting : public search::AbstractSearchInterface {
 public:
  libqeld::ErrorType ProcessResult(const search::BaseSearchResult*) override { return ++hits < 512 ? kErrNone : libqeld::kErrGeneral; }
  uint32_t hits = 0;
};

// Asks about areas one id at a time, then about the whole map with the ids gathered on the way.
// Result codes of the queries are dropped because an error is a valid answer to damaged data; what
// counts is that the calls return.
void ReadAreas(MapFile* map) {
  AreaHierarchyReader* areas = new AreaHierarchyReader();
  if (areas == nullptr) return;
  if (areas->Construct(map) == kErrNone) {
    AreaHierarchyReader::IdList ids;
    AreaHierarchyReader::IdSet set;
    if (ids.Construct() == kErrNone && set.Construct() == kErrNone) {
      AreaHierarchyData data;
      AreaHierarchyReader::Box box;
      // Both an output of the point queries and an input of the distance queries, so a distance
      // may be measured from a point read out of the replaced section.
      units::Point2D point = {10, 10};
      uint32_t value = 0;
      bool flag = false;
      // The loop includes `last`, so it also asks for ids past the end: 3 areas give ids 0 to 4.
      // From 24 areas on it stops at id 24. One is added just to counts below 24, so a huge count
      // cannot wrap to a small one.
      const uint32_t last = areas->GetAreaCount() < kIds ? areas->GetAreaCount() + 1 : kIds;
      for (uint32_t id = 0; id <= last; ++id) {
        areas->GetAreaHierarchyData(id, &data);
        areas->GetCountryIdForAreaId(id, &value);
        areas->GetCountryCodeForAreaId(id, &value);
        areas->GetStateIdForAreaId(id, &value);
        areas->IsState(id, &flag);
        areas->GetStatePoint(id, &point);
        areas->GetCountryPoint(id, &point);
        areas->GetAreaMinDistance(id, point, &value, &flag, true);
        set.Insert(id);
        ids.PushBack(id);
      }
      // Has to come before the calls below, which take the same list as their output; here it
      // still holds the ids pushed by the loop, unknown ones included.
      areas->GetAreasBoundingBox(ids, &box);
      areas->GetCountriesIds(&ids);
      areas->GetAllStatesIds(&ids);
      areas->GetStatesIds(40, &ids);
      areas->GetMapFileBoundingBox(&box);
      areas->GetMapFileDistance(point, &value);
      areas->GetCountryMinDistance(276, point, &value, &flag);
      areas->GetMapFileMinDistance(point, set, &value, &flag);
      areas->CountryHaveStates(40, &flag);
      areas->IsCountryAvaiable(276, &flag);
      areas->GetAreaHierarchyDataForCountry(276, &data);
    }
  }
  delete areas;
}

// Walks the first leaves of the house-number ranges and of the postal codes. The two halves are
// independent: a failure to construct the first does not skip the second.
void ReadLeaves(MapFile* map, SearchLoiFiles* loi) {
  StrandEdgeReader* strands = new StrandEdgeReader();
  GeocodingReader* ranges = new GeocodingReader();
  PostalcodeStrandEdgeReader* postal = new PostalcodeStrandEdgeReader();
  // The order matters: the range reader is constructed on the strand reader, which must have
  // succeeded first.
  if (strands != nullptr && ranges != nullptr && strands->Construct(map, loi) == kErrNone &&
      ranges->Construct(map, strands, loi) == kErrNone) {
    GeocodingEdgeId edge;
    GeocodingForEdgeId streets;
    if (edge.Construct() == kErrNone && streets.Construct() == kErrNone) {
      for (uint32_t leaf = 0; leaf < kLeaves; ++leaf) {
        // A leaf that cannot be prepared is skipped, and the remaining ones are still tried.
        if (ranges->Prepare(leaf) != kErrNone || ranges->Begin() != kErrNone) continue;
        // The body is empty because Next does the work; the walk ends at its first error or after
        // 32 steps.
        for (uint32_t i = 0; i < kEdges && ranges->Next(&streets) == kErrNone; ++i) {
        }
        // The first walk has moved the reader on, so Begin is called again before the other
        // overload of Next goes over the same leaf.
        if (ranges->Begin() != kErrNone) continue;
        for (uint32_t i = 0; i < kEdges && ranges->Next(2, &edge) == kErrNone; ++i) {
        }
      }
    }
  }
  if (postal != nullptr && postal->Construct(map, loi) == kErrNone) {
    PostalcodeStrandEdgeReader::IdList ids;
    if (ids.Construct() == kErrNone) {
      for (uint32_t leaf = 0; leaf < kLeaves; ++leaf) {
        if (postal->Prepare(leaf) != kErrNone || postal->Begin() != kErrNone) continue;
        uint8_t found = 0, on_edge = 0;
        postal->HasPostalcodeId(42, &found);
        for (uint32_t i = 0; i < kEdges && postal->Next(&ids) == kErrNone; ++i) {
        }
        if (postal->Begin() != kErrNone) continue;
        for (uint32_t i = 0; i < kEdges && postal->Next(9, &found, &on_edge) == kErrNone; ++i) {
        }
      }
    }
  }
  // Runs on every path, as deleting a null pointer does nothing. The range reader goes before the
  // strand reader it was constructed with.
  delete postal;
  delete ranges;
  delete strands;
}

// Looks up ids 0 to 23 without asking how many the dictionary holds, so a short one is also asked
// for ids it lacks.
void ReadPostalCodes(MapFile* map, SearchArrayFiles* arrays) {
  PostalcodeDictionaryReader* dictionary = new PostalcodeDictionaryReader();
  if (dictionary != nullptr && dictionary->Construct(map, arrays) == kErrNone) {
    PostalcodeDictionaryReader::IdList first, second, ids;
    if (first.Construct() == kErrNone && second.Construct() == kErrNone && ids.Construct() == kErrNone) {
      String text;
      for (uint32_t id = 0; id < kIds; ++id) {
        dictionary->GetWord(id, &text);
        // Emptied for every id, so the lists do not grow from one lookup to the next.
        first.Clear();
        second.Clear();
        dictionary->GetPostalAreasForPostalcode(id, &first, &second);
      }
      bool found = false;
      uint32_t count = 0;
      dictionary->GetPostalcodeStatistic(String("10 12"), true, &count);
      dictionary->GetPostalcodeRangeAreaIdFiltred(String("6"), 9, 0, false, &ids, &found);
    }
  }
  delete dictionary;
}

// Runs fixed texts through the base searcher, so differences between inputs come from the map's
// bytes alone.
void Search(MapFile* map, SearchArrayFiles* arrays) {
  BaseSearcher* searcher = new BaseSearcher();
  AreaSettlementNameReader* names = new AreaSettlementNameReader();
  // The two objects need each other: the searcher is given `names` before that is constructed, and
  // `names` then takes the word dictionary from the constructed searcher. Swapping the calls would
  // ask for the dictionary too early.
  if (searcher != nullptr && names != nullptr && searcher->Construct(map, names, arrays) == kErrNone &&
      names->Construct(map, searcher->GetWordDictionary(), arrays) == kErrNone) {
    search::WordRangeList ranges;
    BaseSearcher::IdList candidates, areas;
    BaseSearcher::IdSet a, b, c;
    if (ranges.Construct() == kErrNone && candidates.Construct() == kErrNone && areas.Construct() == kErrNone &&
        a.Construct() == kErrNone && b.Construct() == kErrNone && c.Construct() == kErrNone) {
      // Shared by all texts and queries below, so 512 results in total are enough to make every
      // later one refused.
      Counting hits;
      for (uint32_t id = 1; id < 8; ++id) candidates.PushBack(id);
      for (const char* text : {"m", "maria theresien", "dorfgasse", "innsbruck", "t", "a b c"}) {
        const String query(text);
        searcher->GetStreetsForText(query, &ranges, &hits);
        searcher->GetAreasOrSettlementsForText(query, &ranges, &hits, &hits);
        searcher->GetCountriesForText(query, candidates, &ranges, &hits);
        searcher->GetAreasForStreetNameId(1, query, &areas);
        searcher->GetAreaIdForSettlementId(3, query, &areas);
        searcher->GetAreaIdsReferencesForWordIntersection(query, &a, &b, &c);
        uint32_t others = 0, streets = 0;
        searcher->GetWordDictionaryStatistic(query, 0, &others, &streets);
      }
    }
  }
  // Deleted first because it was constructed with the searcher's dictionary.
  delete names;
  delete searcher;
}

}  // namespace

// Builds a fresh map file per input from the shared base, opens it and runs the four reader passes
// in turn. Inputs that cannot be written, opened or constructed return early or skip the passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("search_readers_fuzz");
  static const formats::RoadMapBuilder base = fuzz::SearchMap();
  // An empty input has no selector byte; the upper limit of 1 MiB bounds the cost of rebuilding
  // the product.
  if (!started || size < 1 || size > (1u << 20)) return 0;
  const std::vector<std::string>& entries = fuzz::SearchEntries();
  // Works on a copy, so a replaced entry does not leak into the next input and a finding can be
  // reproduced from its input alone.
  formats::RoadMapBuilder builder = base;
  // The modulo makes any selector byte valid. A one-byte input replaces the chosen entry with an
  // empty one.
  builder.SetEntry(entries[data[0] % entries.size()], std::vector<uint8_t>(data + 1, data + size));
  const std::vector<uint8_t> product = builder.Product().Build();
  if (!input.Write(product.data(), product.size())) return 0;
  platform::android::LogCapture quiet(false);
  MapFile* map = new MapFile(5);
  if (map == nullptr) return 0;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) {
    SearchArrayFiles* arrays = new SearchArrayFiles();
    SearchLoiFiles* loi = new SearchLoiFiles();
    if (arrays != nullptr && loi != nullptr && arrays->Construct(map) == kErrNone && loi->Construct(map) == kErrNone) {
      ReadAreas(map);
      ReadLeaves(map, loi);
      ReadPostalCodes(map, arrays);
      Search(map, arrays);
    }
    // Both go after the passes that use them and before the map they were constructed on is
    // released.
    delete loi;
    delete arrays;
  }
  // Reached when Open fails too, so the map is given up on that path as well.
  map->Release();
  return 0;
}
