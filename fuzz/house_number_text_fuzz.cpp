// Fuzz target: typed house numbers. The test kit's town with house-number
// ranges and an address-point product of both parts is built once; the
// input is the typed text, run through both house-number searches (every
// street of the town, the generic street) and the searcher's own start,
// which builds the result objects. Everything must end in a result code,
// never a crash, an out-of-bounds access or a leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/testkit/map/house_number_town.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/resources/country_formats_map.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::search::BaseSearchResult;
using libqeld::map::search::SearchResult;
using libqeld::map::search::Searcher;

// Accepts listeners and drops them, so the graph manager has a registry to talk to but is never
// told of a product.
class NoProducts : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
};

// Serves as receiver for both the direct searches and the searcher's own start, which is why it
// implements two interfaces.
class Sink : public libqeld::map::search::AbstractSearchReceiverInterface,
             public libqeld::map::search::AbstractSearchInterface {
 public:
  libqeld::ErrorType ProcessResult(const BaseSearchResult*) override { return kErrNone; }
  // The mutable overload owns what it is given: without the delete, each result object would leak.
  // The const overload above must leave its result alone.
  libqeld::ErrorType ProcessResult(SearchResult* result) override {
    delete result;
    return kErrNone;
  }
  void searchStarted() override {}
  void searchEnded() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput road;
  static fuzz::RoadMapInput points;
  // Not const, because a failed setup below clears it and later inputs then return at once.
  static bool started = road.Start("house_number_text_fuzz") && points.StartFile("house_number_text_apt");
  static NoProducts registry;
  static testkit::TownScenario town;
  static libqeld::map::MapFile* map = nullptr;
  static libqeld::map::apt::File* apt = nullptr;
  static Searcher* searcher = nullptr;
  static libqeld::resources::CountryFormatsMap formats;
  if (!started || size > 4096) return 0;
  platform::android::LogCapture quiet(false);
  // Runs for the first input that passes the size check; later inputs reuse the same town, files
  // and searcher.
  if (searcher == nullptr) {
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
    libqeld::map::LeafGraphManager* manager = libqeld::map::LeafGraphManager::GetInstance();
    // Fills town with the street ids, so it must run before the address points are built from them
    // and before the searches below.
    const std::vector<uint8_t> product = testkit::HouseNumberTown(&town).Product().Build();
    libqeld::ErrorType built = libqeld::kErrGeneral;
    const std::vector<uint8_t> apt_product =
        testkit::HouseNumberPoints(town).Product("points", "town", &built).Build();
    map = new libqeld::map::MapFile(7);
    apt = new libqeld::map::apt::File(8);
    searcher = new Searcher(&formats);
    // The order matters: each product is written to its path before it is opened, and the map is
    // open before the manager and the searcher get it.
    if (built != kErrNone || manager == nullptr || manager->Construct(8) != kErrNone ||
        !road.Write(product.data(), product.size()) ||
        !points.Write(apt_product.data(), apt_product.size()) ||
        map->Open(road.Path(), libqeld::io::kFileModeReadBinary, 0) != kErrNone || manager->Load(map) != kErrNone ||
        apt->Open(points.Path(), libqeld::io::kFileModeReadBinary, 0) != kErrNone ||
        searcher->Construct(map) != kErrNone || searcher->SetAPTFile(apt) != kErrNone) {
      // The searcher is already non-null here, so the next input would skip the setup and search
      // with a half-built one if this stayed true.
      started = false;
      return 0;
    }
  }
  // The copy adds the terminator that the raw input lacks. A zero byte inside ends the typed text
  // early: "12", zero, "a" is searched as "12".
  const std::string text(reinterpret_cast<const char*>(data), size);
  Sink sink;
  for (uint32_t street : {town.augusta, town.aurea, town.avenida}) {
    searcher->GetHouseNumberEdgeAndPositionPercentage(street, text.c_str(), &sink);
  }
  searcher->GetHouseNumberAPTGeneric(1, text.c_str(), &sink);
  // The searcher outlives the input, so it is reset before the receiver, text and streets of this
  // one are set.
  searcher->ResetSearch();
  // The sink lives on this call's stack, so every input must register its own before starting the
  // search.
  searcher->SetSearchReceiverInterface(&sink);
  searcher->SetSearchText(text.c_str());
  searcher->SetStreetId(town.augusta);
  searcher->SetAptGenericStreetId(1);
  searcher->StartHouseNumberSearch();
  return 0;
}
