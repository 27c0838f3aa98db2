// Fuzz target: the street data of a road map from arbitrary bytes, opened
// directly (MapFile::Open, bypassing the archive's seal check). When it
// opens: the strand edge reader over the first leaves (edge walk and leaf
// questions), the word dictionary (words, names, token ranges), the word
// references, the street names and the area and settlement names of the
// first ids. Everything must end in a result code, never a crash, an
// out-of-bounds access or a leak. Seeds: road maps with street data written
// by the test kit.
#include <cstddef>
#include <cstdint>

#include "fuzz/road_map_common.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/strand_edge_reader.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using namespace libqeld::map;

constexpr uint32_t kLeaves = 6;
constexpr uint32_t kIds = 24;

void ReadStrands(MapFile* map) {
  SearchLoiFiles loi;
  StrandEdgeReader strands;
  if (loi.Construct(map) != kErrNone || strands.Construct(map, &loi) != kErrNone) return;
  StrandEdgeReader::IdList streets;
  StrandEdgeReader::IdList areas;
  StrandEdgeReader::IdSet all;
  if (streets.Construct() != kErrNone || areas.Construct() != kErrNone || all.Construct() != kErrNone) return;
  for (uint32_t leaf = 0; leaf < kLeaves; ++leaf) {
    if (strands.Prepare(leaf) != kErrNone || strands.Begin() != kErrNone) continue;
    bool found = false;
    strands.LeafHasStreetId(1, &found);
    strands.LeafHasAreaIdInRange(0, 10, &found);
    strands.GetAllAreaIds(&all);
    for (uint32_t edge = 0; edge < 64 && strands.Next(&streets, &areas) == kErrNone; ++edge) {
    }
  }
}

void ReadNames(MapFile* map) {
  SearchArrayFiles arrays;
  if (arrays.Construct(map) != kErrNone) return;
  NamesReader* names = new NamesReader();
  if (names == nullptr) return;
  if (names->Construct(map, &arrays) == kErrNone) {
    libutils::VornString<> text;
    for (uint32_t id = 0; id < kIds; ++id) names->wordDictionary.GetWord(id, &text);
    search::WordRangeList ranges;
    bool all = false;
    if (ranges.Construct() == kErrNone) {
      names->wordDictionary.GetRangesForText(libutils::VornString<>("a rua b"), false, &ranges, &all);
    }
    StreetName street;
    AreaSettlementName area;
    AreaSettlementNameReader::NameList list;
    AreaSettlementNameReader::TokenLists tokens;
    StreetNameReader::IdList ids;
    if (list.Construct() == kErrNone && tokens.Construct() == kErrNone && ids.Construct() == kErrNone) {
      for (uint32_t id = 0; id < kIds; ++id) {
        names->streetNames.GetStreetName(id, &street);
        names->streetNames.GetStreetName(id, &street, ranges);
        names->streetNames.GetStreetAbbreviatedName(id, &street);
        ids.PushBack(id);
        names->areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kEither, id, &area);
        names->areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kSettlement, id, &area, ranges, true);
        names->areaSettlementNames.GetName(AreaSettlementNameReader::kArea, id, &list, ranges);
        names->areaSettlementNames.GetTokensNamesListPrimaryNames(id, &tokens);
      }
      names->streetNames.GetPrimaryStreetNameIds(ids, &ids);
    }
  }
  delete names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("street_names_fuzz");
  if (!started || size > 0xFFFFFFFFu || !input.Write(data, size)) return 0;
  platform::android::LogCapture quiet(false);
  MapFile* map = new MapFile(5);
  if (map == nullptr) return 0;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) {
    ReadStrands(map);
    ReadNames(map);
  }
  map->Release();
  return 0;
}
