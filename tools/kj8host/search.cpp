#include "tools/kj8host/search.h"

#include "tools/kj8host/messages.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/units.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/country_formats_map.h"
#include "tools/kj8host/inspect.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::map::search::SearchResult;

// This file's own names: its target may compile it together with other
// sources of the target in one unit (unity build).
namespace kj8host_search {
constexpr uint16_t kProductId = 1;
}  // namespace kj8host_search
// The identifier letters of the result types 0-17.
constexpr char kKindLetters[] = "0RLACSHZPGTUXE?IWF";
constexpr char kAttribution[] =
    "Map data (c) OpenStreetMap contributors, ODbL 1.0: https://www.openstreetmap.org/copyright";

namespace kj8host_search {
// Keeps every result object it is handed (and frees them with itself).
class Collector : public libqeld::map::search::AbstractSearchReceiverInterface {
 public:
  ~Collector() override {
    for (SearchResult* result : results) delete result;
  }
  ErrorType ProcessResult(SearchResult* result) override {
    results.push_back(result);
    return kErrNone;
  }
  std::vector<SearchResult*> results;
};
}  // namespace kj8host_search

void PrintResult(SearchResult* result) {
  const uint32_t type = *result->GetIdentifierType();
  const char kind = type < sizeof(kKindLetters) - 1 ? kKindLetters[type] : '?';
  libqeld::map::AbstractName* name = result->GetPrimaryName();
  std::string areas;
  for (const libqeld::map::AreaSettlementName& area : result->areaNames) {
    if (!areas.empty()) areas += ", ";
    areas += area.text.GetText();
  }
  libqeld::map::WgsPoint2D wgs{0, 0};
  libqeld::map::units::Convert(result->location, &wgs);
  std::printf("%c | %s | %s | %.6f %.6f | %d %d\n", kind, name != nullptr ? name->text.GetText() : "", areas.c_str(),
              wgs.lon, wgs.lat, result->location.x, result->location.y);
}

namespace kj8host_search {
int Search(const std::string& path, const std::string& text) {
  libqeld::products::File* file = nullptr;
  ErrorType error = libqeld::products::File::Create(libutils::VornString<>(path.c_str()), kj8host_search::kProductId, &file);
  std::unique_ptr<libqeld::products::File, void (*)(libqeld::products::File*)> hold(
      file, [](libqeld::products::File* f) {
        if (f != nullptr) f->Release();
      });
  libqeld::map::MapFile* map = error == kErrNone ? dynamic_cast<libqeld::map::MapFile*>(file) : nullptr;
  if (error == kErrNone && map == nullptr) error = libqeld::kErrProductInvalid;
  if (error != kErrNone) {
    return Failed(path, error);
  }
  libqeld::resources::CountryFormatsMap formats;
  kj8host_search::Collector collector;
  int result = 0;
  {
    libqeld::map::search::Searcher searcher(&formats);
    error = searcher.Construct(map);
    if (error != kErrNone) {
      return Failed(path + ": no search data", error);
    }
    searcher.ResetSearch();
    searcher.SetSearchText(text.c_str());
    searcher.SetSearchReceiverInterface(&collector);
    searcher.SetWholeWordMatch(0);
    const struct {
      const char* what;
      ErrorType (*run)(libqeld::map::search::Searcher*);
    } searches[] = {
        {"countries", [](libqeld::map::search::Searcher* s) { return s->StartCountrySearch(); }},
        {"states", [](libqeld::map::search::Searcher* s) { return s->StartStateSearch(); }},
        {"areas and settlements",
         [](libqeld::map::search::Searcher* s) { return s->StartAreaOrSettlementSearch(true, true); }},
        {"streets", [](libqeld::map::search::Searcher* s) { return s->StartStreetSearch(); }},
        {"postal codes", [](libqeld::map::search::Searcher* s) { return s->StartPostalcodeSearch(); }},
    };
    std::printf("%s\n", kAttribution);
    for (const auto& search : searches) {
      error = search.run(&searcher);
      if (error != kErrNone) {
        std::printf("%s: %s\n", search.what, libqeld::ErrorTypeName(error));
        result = 1;
      }
    }
    for (SearchResult* found : collector.results) PrintResult(found);
    std::printf("hits: %zu\n", collector.results.size());
  }
  return result;
}
}  // namespace kj8host_search

}  // namespace

int SearchProduct(const std::string& path, const std::string& text) {
  return RunWithEngine([&] { return kj8host_search::Search(path, text); });
}

}  // namespace kj8host
