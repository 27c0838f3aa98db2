// Fuzz target: the address searcher. The test kit's town (a road leaf with
// its search data) is built once; the input picks one of its search or
// leaf entries and replaces it, and brings the search text (see
// address_search.h). Then the searcher is constructed and runs every start
// operation, the crossings of street 1 and the look-ups over all ids
// (bounded). Everything must end in a result code, never a crash, an
// out-of-bounds access, a leak or a spinning count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/address_search.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/resources/country_formats_map.h"
#include "platform/android/log_capture.h"
#include "tools/testkit/map/town_scenario.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::search::BaseSearchResult;
using libqeld::map::search::SearchResult;
using libqeld::map::search::Searcher;

// Given both to the MapFile and to the node ids built in Run, so that the node look-ups refer to
// the loaded map.
constexpr uint16_t kMapId = 7;
// The last id tried; the loop includes it and so makes 25 rounds, from 0 to 24.
constexpr uint32_t kIds = 24;
// Shared by all searches of one Run, since the sink's count is not reset between them. The first
// 255 results are accepted; the 256th and later ones are answered with an error.
constexpr uint32_t kResultBudget = 256;

// Accepts registrations without storing them, which gives the graph manager a registry to work
// with but no listeners to call.
class NoProducts : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
};

// Frees every result at once; ends a search that delivers too many.
class Sink : public libqeld::map::search::AbstractSearchReceiverInterface,
             public libqeld::map::search::AbstractSearchInterface {
 public:
  // This overload receives ownership and must delete the result even when it answers with an
  // error. The const overload below only borrows its object and must not free it.
  libqeld::ErrorType ProcessResult(SearchResult* result) override {
    delete result;
    return ++count < kResultBudget ? kErrNone : libqeld::kErrGeneral;
  }
  libqeld::ErrorType ProcessResult(const BaseSearchResult*) override {
    return ++count < kResultBudget ? kErrNone : libqeld::kErrGeneral;
  }
  uint32_t count = 0;
};

// Result codes of the searches and look-ups are deliberately dropped: damaged data may make one
// fail, and the rest should still run. The order matters, because the searcher keeps the text,
// receiver and filters between calls.
void Run(Searcher* searcher, const std::string& text) {
  // The searcher is given this local object's address, so it must not start another search after
  // Run returns unless it gets a new receiver. The caller deletes it right away.
  Sink sink;
  const Searcher::String query(text.c_str());
  const Searcher::Box box(0, 0, 4096, 4096);
  // State comes first: the searches that take no arguments depend on the text and receiver set
  // here.
  searcher->ResetSearch();
  searcher->SetSearchText(text.c_str());
  searcher->SetSearchReceiverInterface(&sink);
  searcher->StartCountrySearch();
  searcher->StartStateSearch();
  searcher->GetAllCountries();
  searcher->GetAllStates();
  searcher->StartAreaOrSettlementSearch(true, true);
  searcher->StartAreaOrSettlementSearch(true, false);
  searcher->StartAreaOrSettlementSearch(false, true);
  searcher->StartAreaAndSettlementSearch(query, &sink);
  searcher->StartStreetSearch();
  searcher->StartStreetSearch(query, &sink);
  searcher->StartStreetSearchInBox(box);
  searcher->StartAreaOrSettlementSearchInBox(box, true, false);
  searcher->StartAreaOrSettlementSearchInBox(box, false, true);
  searcher->StartPostalcodeSearch();
  searcher->StartPostalcodeSearchInBox(box);
  searcher->SetAreaFilters(2u);
  searcher->StartPostalcodeSearchUsingAreaId();
  // The street searches ran before without this filter; repeating them after it is set exercises
  // the filtered path too.
  searcher->SetPostalCodeFilter(1);
  searcher->StartStreetSearch();
  searcher->StartStreetSearchInBox(box);
  searcher->SetStreetId(1);
  searcher->StartCrossingSearch();
  bool flag = false;
  searcher->ExpandSearchArea(&flag);

  Searcher::IdList ids;
  Searcher::IdSet set;
  // Both containers must be constructed before use, so a failure here skips the look-ups.
  if (ids.Construct() != kErrNone || set.Construct() != kErrNone) return;
  for (uint32_t id = 0; id <= kIds; ++id) {
    int32_t area = 0;
    uint32_t value = 0;
    uint8_t has = 0;
    libqeld::map::units::Point2D point = {0, 0};
    searcher->GetBestPostalArea(id, &area);
    searcher->GetAreaIdForStreet(id, &area);
    searcher->GetAreaIdForSettlement(id, &area);
    searcher->GetAreaMinAreaId(id, &value);
    searcher->StreetHavePostalCodeId(id, testkit::TownScenario::kLeaf, 1, &has, &point);
    searcher->GetStreetAnywhereLocation(id, 2, &point, &area);
    searcher->GetPostalcodeLocation(id, Searcher::kNone, &point);
    searcher->HaveAreaThisName(query, id, &flag);
    searcher->ValidateStreetName(id, query, &flag);
    searcher->ValidateAreaSettlementNameFullMatch(id, query, &flag);
    // Spreads the ids over two edge arguments: id 17 gives 5 and 1, and id 24 gives 0 and 2. The
    // last argument of the next call cycles through 1, 2 and 3, being 3 for id 17.
    const uint64_t edge = libqeld::map::MakeEdgeId(testkit::TownScenario::kLeaf, id % 12, id / 12);
    searcher->GetAreaIdForEdgeId(edge, &area, 1 + id % 3);
    searcher->GetStreetNamesForEdgeId(edge, &ids);
    libqeld::map::NodeId node;
    // Ids from 12 upwards come round to the same node indexes again: 12 gives 0 and 23 gives 11.
    node.Set(id % 12, testkit::TownScenario::kLeaf, kMapId);
    searcher->GetAreaIdForNodeId(node, 1, &area);
    searcher->GetNodeLocation(node, &point);
    searcher->GetAllAreaIds(id, &set);
  }
  searcher->GetAreaIdsReferencesForWordIntersection(query);
}

}  // namespace

// The static objects are set up on the first call and reused for every later input, so only the
// product is rebuilt each time. If the set-up fails, all inputs are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("address_search_fuzz");
  static NoProducts registry;
  static libqeld::map::LeafGraphManager* manager = [] {
    // The registry is installed before the manager is obtained and constructed. It is static as
    // well, so the pointer stays valid between inputs.
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
    libqeld::map::LeafGraphManager* created = libqeld::map::LeafGraphManager::GetInstance();
    return created != nullptr && created->Construct(8) == kErrNone ? created : nullptr;
  }();
  static const formats::RoadMapBuilder base = testkit::TownScenario().Build();
  // The two leading bytes are read below, so shorter inputs are turned away; the upper limit is 1
  // MiB.
  if (!started || manager == nullptr || size < 2 || size > (1u << 20)) return 0;
  // The length byte is cut to what the input holds. With 10 bytes, a length of 3 leaves 5 bytes
  // for the entry, while a length of 200 gives 8 bytes of text and an empty entry.
  const size_t text_length = data[1] < size - 2 ? data[1] : size - 2;
  const std::string text(reinterpret_cast<const char*>(data + 2), text_length);
  const std::vector<std::string>& entries = fuzz::AddressSearchEntries();
  // Works on a copy, so one input's replacement does not carry over to the next and a finding can
  // be reproduced from its input alone.
  formats::RoadMapBuilder builder = base;
  // The remainder turns any selector byte into a valid index.
  builder.SetEntry(entries[data[0] % entries.size()], std::vector<uint8_t>(data + 2 + text_length, data + size));
  const std::vector<uint8_t> product = builder.Product().Build();
  if (!input.Write(product.data(), product.size())) return 0;
  platform::android::LogCapture quiet(false);
  libqeld::map::MapFile* map = new libqeld::map::MapFile(kMapId);
  if (map == nullptr) return 0;
  // Unload is paired with a successful Load only, whereas Release below runs even when the file
  // could not be opened.
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone && manager->Load(map) == kErrNone) {
    libqeld::resources::CountryFormatsMap formats;
    Searcher* searcher = new Searcher(&formats);
    if (searcher != nullptr && searcher->Construct(map) == kErrNone) Run(searcher, text);
    // The searcher was constructed on this map, so it goes before the map is unloaded and
    // released.
    delete searcher;
    manager->Unload(map);
  }
  map->Release();
  return 0;
}
