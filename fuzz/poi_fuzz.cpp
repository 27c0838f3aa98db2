// Fuzz target: a point-of-interest product beside a fixed road map. The road
// map (search_content.h) is built once by the test kit; the input is the POI
// product's bytes, opened directly as a POI file (past the archive seal).
// Then everything that reads it runs, bounded: the leaf sets, the iterator
// on every leaf by node and by id, every offset getter, the info, names and
// details of every POI, categories and vicinity, text and category searches
// and the nearest-POI search with a name and a category. Everything must end
// in a result code, never a crash, an out-of-bounds access, a leak or a
// spinning loop.
#include <cstddef>
#include <cstdint>

#include "fuzz/road_map_common.h"
#include "fuzz/search_content.h"
#include "libqeld/map/poi_base_searcher.h"
#include "libqeld/map/poi_categories_reader.h"
#include "libqeld/map/poi_details_reader.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using namespace libqeld::map;
using String = libutils::VornString<>;

// The leaf list comes from the input, so its length is not known in advance. These two budgets
// bound the work on it.
constexpr uint32_t kLeafBudget = 8;
constexpr uint32_t kPoiBudget = 32;
// The sides are 2147483647 and 2147483646 long, so the differences between opposite edges still
// fit an int.
const libqeld::math::Aabb2D<int> kEverywhere(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 - 1);

class Counting : public search::AbstractSearchInterface {
 public:
  // Accepts 255 results and answers the 256th and later ones with an error. The count is not reset
  // between searches, so once the limit is reached, later searches with the same object are
  // refused at their first result.
  libqeld::ErrorType ProcessResult(const search::BaseSearchResult*) override {
    return ++hits < 256 ? kErrNone : libqeld::kErrGeneral;
  }
  uint32_t hits = 0;
};

// Result codes of the getters are ignored on purpose of coverage: what counts is that each call
// returns. Only a failed iterator Construct ends the function early.
void ReadLeaves(pois::File* file, const pois::File::LeafList& leaves, PoiSearchArrayLoiFiles* arrays) {
  pois::Iterator iterator;
  if (iterator.Construct(file) != kErrNone) return;
  uint32_t visited = 0;
  for (auto it = leaves.begin(); it != leaves.end() && visited < kLeafBudget; ++it, ++visited) {
    pois::PoiRecord record;
    // Walks the leaf twice, first prepared from the leaf object, then from its id alone. If one
    // way fails, the other is still tried.
    for (int by_id = 0; by_id < 2; ++by_id) {
      const libqeld::ErrorType prepared = by_id == 0 ? iterator.Prepare(*it) : iterator.Prepare((*it).id);
      if (prepared != kErrNone || iterator.Begin() != kErrNone) continue;
      // The body is empty because calling Next is the whole work. The loop ends at the first
      // result other than kErrNone or after 32 records.
      for (uint32_t i = 0; i < kPoiBudget && iterator.Next(&record) == kErrNone; ++i) {
      }
    }
    int32_t start = 0, end = 0;
    arrays->GetPoiInfoLeafOffset((*it).id, &start);
    arrays->GetPoiInfoLeafOffset((*it).id, &start, &end);
    arrays->GetPoiCompressedInfoLeafOffset((*it).id, &start);
    arrays->GetPoiOfflineMediaLeafOffset((*it).id, &start);
  }
  // Sixteen words go beyond the dictionaries of PoiProduct, which has four name words and two
  // address words, so even that intact product is asked for words it lacks.
  for (uint32_t word = 0; word < 16; ++word) {
    int32_t offset = 0;
    arrays->GetPoiNameWordOffset(word, &offset);
    arrays->GetPoiAddressWordOffset(word, &offset);
  }
}

// Needs the address searcher already constructed, as the names reader takes the road map file,
// names, hierarchy and postal codes from it. Names and details are independent halves: if one
// cannot be constructed, the other still runs.
void ReadRecords(pois::File* file, const pois::File::LeafList& leaves, PoiSearchArrayLoiFiles* arrays,
                 search::Searcher* address) {
  PoiNamesReader* names = new PoiNamesReader();
  PoiDetailsReader* details = new PoiDetailsReader();
  PoiDetails* record = new PoiDetails();
  if (names != nullptr &&
      names->Construct(file, arrays, address->map_file(), address->names(), address->hierarchy(),
                       address->postalcodes()) == kErrNone) {
    PoiNamesReader::NameList list;
    if (list.Construct() == kErrNone) {
      uint32_t visited = 0;
      for (auto it = leaves.begin(); it != leaves.end() && visited < kLeafBudget; ++it, ++visited) {
        // PoiProduct stores three records per leaf, so index 3 asks for one past its last. A
        // failed GotoPoi leaves this leaf and goes on with the next.
        for (uint32_t index = 0; index < 4; ++index) {
          if (names->GotoPoi((*it).id, index) != kErrNone) break;
          PoiName name;
          StreetName street;
          AreaSettlementName area;
          String text;
          uint32_t area_id = 0;
          // GotoPoi has selected the POI these getters work on; none of them takes a leaf or an
          // index. The outputs for area and text are reused from call to call.
          names->SelectPoiName(&name);
          names->GetPoiNames(&list);
          names->GetPoiAddressStreetName(0xFFFF, &street);
          names->GetPoiAddressCityName(0xFFFF, &area);
          names->GetPoiAddressStateName(0xFFFF, &area);
          names->GetPoiAddressCountryName(0xFFFF, &area);
          names->GetPoiAddressPostalcode(&text);
          names->GetPoiAddressHouseNumber(&text);
          names->GetPoiAreaId(&area_id);
        }
      }
    }
  }
  // The reader sets up the record itself through PoiDetailsConstruct, which must succeed before
  // Next may fill it. The same record is then reused for each POI.
  if (details != nullptr && record != nullptr && details->Construct(file, arrays) == kErrNone &&
      details->PoiDetailsConstruct(record) == kErrNone) {
    uint32_t visited = 0;
    for (auto it = leaves.begin(); it != leaves.end() && visited < kLeafBudget; ++it, ++visited) {
      if (details->Prepare((*it).id) != kErrNone || details->Begin() != kErrNone) continue;
      for (uint32_t i = 0; i < kPoiBudget && details->Next(record) == kErrNone; ++i) {
        // Languages 1 and 2 are the ones for which PoiProduct carries texts.
        PoiDetailsReader::SelectLanguageEntry({1, 2}, record);
      }
    }
  }
  // There is no early return above, so each path arrives here. The record goes before the reader
  // that set it up.
  delete record;
  delete details;
  delete names;
}

// The two readers are independent, and each output list has to be constructed before it is passed
// in.
void ReadCategoriesAndVicinity(pois::File* file) {
  PoiCategoriesInfoReader categories;
  if (categories.Construct(file) == kErrNone) {
    PoiCategoriesInfoReader::CategoryList list;
    PoiCategoriesInfoReader::ChangeList changes;
    if (list.Construct() == kErrNone && changes.Construct() == kErrNone) {
      categories.GetAvaiableCategories(&list);
      categories.GetCategoryHierarchyChanges(false, &changes);
      categories.GetCategoryHierarchyChanges(true, &changes);
    }
  }
  PoiVicinityReader vicinity;
  if (vicinity.Construct(file) == kErrNone) {
    PoiVicinityReader::PoiIdList ids;
    bool has = false;
    if (ids.Construct() == kErrNone) {
      const uint32_t first = vicinity.GetFirstAreaId();
      // The bounds derive from a number the reader returns, and the unsigned sum can wrap: a first
      // of 0xFFFFFFF0 gives an upper bound of 0x30, below the lower one. With PoiProduct they are
      // 2 and 66.
      vicinity.GetVicinityPois(first, first + 64, &ids);
      vicinity.AreaHaveVicinityPois(first, first + 64, &has);
    }
  }
}

// Runs text and category searches through one searcher, then the nearest-POI search on the file
// itself, which needs the road map but no searcher and so runs even if Construct failed.
void Search(pois::File* file, const pois::File::LeafList& leaves, PoiSearchArrayLoiFiles* arrays,
            MapFile* map) {
  PoiBaseSearcher* searcher = new PoiBaseSearcher();
  if (searcher != nullptr && searcher->Construct(file, arrays) == kErrNone) {
    search::WordRangeList ranges;
    PoiBaseSearcher::IdList ids;
    if (ranges.Construct() == kErrNone && ids.Construct() == kErrNone) {
      Counting hits;
      for (const char* text : {"c", "cafe pi", "bar", "x y z"}) {
        // Both resets come before each text, so that ranges and visited leaves of the previous
        // search do not carry over into the next.
        ranges.Clear();
        searcher->ClearSearchedLeaves();
        searcher->GetPoisForTextInName(String(text), &ranges, &hits);
      }
      // Set only now, so the four text searches above run without an area filter.
      searcher->SetAreaFilter(2, 4);
      uint32_t visited = 0;
      for (auto it = leaves.begin(); it != leaves.end() && visited < kLeafBudget; ++it, ++visited) {
        // The same list type serves two purposes: here it holds leaf ids, and after the Clear
        // below it holds category 3.
        ids.PushBack((*it).id);
      }
      searcher->GetPoisForCategoties(ids, &hits);
      ids.Clear();
      ids.PushBack(3);
      searcher->SetCategories(ids);
      searcher->ClearSearchedLeaves();
      ranges.Clear();
      searcher->GetPoisForTextInName(String("pi"), &ranges, &hits);
    }
  }
  delete searcher;
  pois::PoiRecord records[4];
  uint64_t distances[4] = {};
  // Gives four searches: without and with a name, each for category 0 and 3. The cast is needed
  // because a bare nullptr and a string literal do not deduce one element type.
  for (const char* name : {static_cast<const char*>(nullptr), "cafe del pi"}) {
    for (int32_t category : {0, 3}) {
      uint32_t count = 0;
      // The 4 is the capacity of both records and distances, so change all three together.
      file->FindPoiCandidates(map, units::Point2D{150, 150}, 5000, 0xFFFF, records, 4, &count, name, category,
                              distances);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput road;
  static fuzz::RoadMapInput poi;
  // Not const, because a failure to build the road map below clears it.
  static bool started = road.Start("poi_fuzz") && poi.StartFile("poi_fuzz_poi");
  static MapFile* map = nullptr;
  static search::Searcher* address = nullptr;
  // Static like address, whose constructor receives a pointer to it.
  static libqeld::resources::CountryFormatsMap formats;
  if (!started || size > (1u << 20)) return 0;
  platform::android::LogCapture quiet(false);
  // The road map and its searcher are built on the first accepted input and kept for the whole
  // process, so later runs only rewrite the POI file.
  if (map == nullptr) {
    const std::vector<uint8_t> product = fuzz::SearchMap().Product().Build();
    map = new MapFile(5);
    address = new search::Searcher(&formats);
    if (!road.Write(product.data(), product.size()) ||
        map->Open(road.Path(), libqeld::io::kFileModeReadBinary, 0) != kErrNone ||
        address->Construct(map) != kErrNone) {
      // The map pointer is already set at this point, so the null test above would not try again.
      // Clearing the flag keeps later runs from using a half-built searcher.
      started = false;
      return 0;
    }
  }
  if (!poi.Write(data, size)) return 0;
  pois::File* file = new pois::File(7);
  if (file == nullptr) return 0;
  if (file->Open(poi.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) {
    pois::File::LeafList leaves;
    PoiSearchArrayLoiFiles* arrays = new PoiSearchArrayLoiFiles();
    // Only running out of memory stops the reading here. After any other result the readers run
    // with whatever leaves the list holds, possibly none.
    if (leaves.Construct() == kErrNone && file->GetLeafSet(kEverywhere, &leaves, 0xFFFF) != libqeld::kErrNoMemory &&
        arrays != nullptr && arrays->Construct(file) == kErrNone) {
      ReadLeaves(file, leaves, arrays);
      ReadRecords(file, leaves, arrays, address);
      ReadCategoriesAndVicinity(file);
      Search(file, leaves, arrays, map);
    }
    // The leaves and the arrays both came from the file, so they are given up before it is
    // released.
    leaves.Clear();
    delete arrays;
  }
  file->Release();
  return 0;
}
