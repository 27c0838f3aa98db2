// Fuzz target: an address-point product beside a fixed road map. The road
// map (search_content.h) is built once by the test kit; the input is the
// product's bytes, opened directly as an address-point file (past the
// archive seal). Then everything that reads it runs, bounded: the standard
// iterator over every edge of the map's leaves for every street id, the
// street flags, every feature's entry, points and locations, the formats,
// the names and dictionary words, and, through an address searcher on the
// road map, the generic text search with its feature walks, the house
// numbers of a feature and the result objects with their address texts.
// Everything must end in a result code, never a crash, an out-of-bounds
// access, a leak or a spinning loop.
#include <cstddef>
#include <cstdint>

#include "fuzz/road_map_common.h"
#include "fuzz/search_content.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/iterator.h"
#include "libqeld/map/apt_generic_names_reader.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/resources/country_formats_map.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using namespace libqeld::map;

constexpr uint32_t kEdgeBudget = 16;
constexpr uint32_t kFeatureBudget = 16;
constexpr uint32_t kResultBudget = 64;

// Formats every result object, then frees it; ends a search that delivers
// too many.
class Sink : public search::AbstractSearchReceiverInterface {
 public:
  explicit Sink(search::Searcher* searcher) : searcher_(searcher) {}
  libqeld::ErrorType ProcessResult(search::SearchResult* result) override {
    search::Searcher::String text;
    searcher_->GetFormattedAddress(result, &text);
    delete result;
    return ++count_ < kResultBudget ? kErrNone : libqeld::kErrGeneral;
  }

 private:
  search::Searcher* searcher_;
  uint32_t count_ = 0;
};

void SearchGeneric(apt::File* file, search::Searcher* searcher) {
  if (searcher->SetAPTFile(file) != kErrNone || searcher->apt_searcher() == nullptr) {
    searcher->SetAPTFile(nullptr);
    return;
  }
  Sink sink(searcher);
  searcher->ResetSearch();
  searcher->SetSearchReceiverInterface(&sink);
  for (uint32_t area : {search::Searcher::kNone, 1u, 2u}) {
    searcher->SetAreaFilters(area);
    for (const char* text : {"andorra", "carrer major", "v", "zz"}) {
      searcher->SetSearchText(text);
      searcher->StartAptGenericSearch();
      uint32_t count = 0;
      searcher->GetAptStatistic(search::Searcher::String(text), false, &count);
    }
  }
  AptGenericPointReader* reader = searcher->apt_generic_reader();
  const uint32_t count = reader->GetFeatureCount();
  for (uint32_t id = 1; id <= count && id <= kFeatureBudget; ++id) {
    searcher->SetAptGenericStreetId(id);
    for (const char* text : {"93", "5b", "4"}) {
      searcher->SetSearchText(text);
      searcher->StartHouseNumberSearch();
    }
    AptAddressFormatEntryList format;
    search::Searcher::String out;
    FeatureAddressEntry entry;
    if (reader->GetFeatureAddressEntry(id, &entry) == kErrNone &&
        reader->GetAddressFormat(entry.format_id, &format) == kErrNone) {
      searcher->GetAptGenericFormattedAddress(id, search::Searcher::String("12"), &format, &out);
    }
  }
  searcher->SetAreaFilters(search::Searcher::kNone);
  searcher->SetAPTFile(nullptr);
}

void ReadStandard(apt::File* file, StrandEdgeReader* strands) {
  apt::Iterator* iterator = new apt::Iterator();
  apt::StreetAPTEdgeId* holder = new apt::StreetAPTEdgeId();
  if (iterator != nullptr && holder != nullptr && holder->Construct() == kErrNone &&
      iterator->Construct(file, strands) == kErrNone) {
    for (uint32_t leaf : {0u, 1u, 2u}) {
      for (uint32_t street = 0; street < 4; ++street) {
        if (iterator->Prepare(leaf) != kErrNone || iterator->Begin() != kErrNone) break;
        for (uint32_t edge = 0; edge < kEdgeBudget; ++edge) {
          const libqeld::ErrorType next =
              edge % 2 == 0 ? iterator->Next(street, units::Point2D{100, 100}, holder) : iterator->NextHolder();
          if (next != kErrNone) break;
        }
      }
    }
    for (uint32_t street = 0; street < 8; ++street) {
      bool have = false;
      iterator->StreetIdHaveApts(street, &have);
    }
  }
  delete holder;
  delete iterator;
}

void ReadGeneric(apt::File* file, MapFile* map) {
  AptGenericPointReader* reader = new AptGenericPointReader();
  AptGenericNamesReader* names = new AptGenericNamesReader();
  if (reader == nullptr || names == nullptr || reader->Construct(file) != kErrNone) {
    delete names;
    delete reader;
    return;
  }
  const bool named = names->Construct(map, file) == kErrNone;
  AptAddressFormatEntryList formats;
  AptGenericNamesReader::NameList list;
  search::WordRangeList words;
  apt::GenericAPTId* holder = new apt::GenericAPTId();
  if (holder != nullptr && holder->Construct() == kErrNone && list.Construct() == kErrNone &&
      words.Construct() == kErrNone) {
    search::WordRange range;
    range.firstWordId = 0;
    range.lastWordId = 2;
    words.PushBack(range);
    const uint32_t count = reader->GetFeatureCount();
    for (uint32_t id = 0; id <= count && id <= kFeatureBudget; ++id) {
      FeatureAddressEntry entry;
      if (reader->GetFeatureAddressEntry(id, &entry) != kErrNone) continue;
      holder->ReleaseAll();
      reader->GetAPTs(id, holder);
      for (uint32_t index = 0; index < 3; ++index) {
        units::Point2D position{0, 0};
        units::Point2D access{0, 0};
        reader->GetAPTLocation(id, index, &position, &access);
      }
      reader->GetAddressFormat(entry.format_id, &formats);
      if (named && entry.name_source == AptGenericPointReader::kNameOwn) {
        APTGenericName name;
        names->GetPrimaryName(entry.name_id, id, &name);
        names->GetPrimaryName(entry.name_id, id, 2, &name);
        names->GetName(entry.name_id, id, &list);
        names->GetName(entry.name_id, id, &list, words);
      }
    }
    for (uint32_t format = 0; format < 4; ++format) reader->GetAddressFormat(format, &formats);
  }
  delete holder;
  delete names;
  delete reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput road;
  static fuzz::RoadMapInput points;
  static bool started = road.Start("apt_fuzz") && points.StartFile("apt_fuzz_apt");
  static MapFile* map = nullptr;
  static SearchLoiFiles* loi = nullptr;
  static StrandEdgeReader* strands = nullptr;
  static libqeld::resources::CountryFormatsMap formats;
  static search::Searcher* searcher = nullptr;
  if (!started || size > (1u << 20)) return 0;
  platform::android::LogCapture quiet(false);
  if (map == nullptr) {
    const std::vector<uint8_t> product = fuzz::SearchMap().Product().Build();
    map = new MapFile(5);
    loi = new SearchLoiFiles();
    strands = new StrandEdgeReader();
    if (!road.Write(product.data(), product.size()) ||
        map->Open(road.Path(), libqeld::io::kFileModeReadBinary, 0) != kErrNone || loi->Construct(map) != kErrNone ||
        strands->Construct(map, loi) != kErrNone) {
      started = false;
      return 0;
    }
    searcher = new search::Searcher(&formats);
    if (searcher != nullptr && searcher->Construct(map) != kErrNone) {
      delete searcher;
      searcher = nullptr;
    }
  }
  if (!points.Write(data, size)) return 0;
  apt::File* file = new apt::File(8);
  if (file == nullptr) return 0;
  if (file->Open(points.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) {
    if (file->HasStandardPart()) ReadStandard(file, strands);
    ReadGeneric(file, map);
    if (searcher != nullptr) SearchGeneric(file, searcher);
  }
  file->Release();
  return 0;
}
