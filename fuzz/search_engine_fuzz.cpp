// Fuzz target: the search engine's searches. The test kit's town is built
// and loaded into one engine once; each input is a search: byte 0 picks the
// search (full, near-by, map-file within the town's country, or a geocoding
// of the text's lines), byte 1 the result kinds, the rest is the query text
// (at most 64 bytes). The windows
// are small, so every search is bounded. Each search must end with exactly
// one final reply, done without an error or cancelled, never a crash, an
// out-of-bounds access or a leak. A geocoding answers a point, not found,
// ambiguous, or (for a house number that folds to nothing) an argument error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/road_map_common.h"
#include "libqeld/map/map_file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/geocoding.h"
#include "platform/android/log_capture.h"
#include "tools/harness/search_replies.h"
#include "tools/testkit/map/town_scenario.h"

namespace {

using libqeld::kErrNone;
using libqeld::search::Engine;
using libqeld::search::SearchParameters;

constexpr uint16_t kMapId = 7;
constexpr size_t kMaxText = 64;
constexpr uint32_t kWindow = 3;
// Streets, settlements, areas, countries, states, postal codes.
constexpr uint32_t kKinds[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x40};
constexpr uint32_t kTownCountry = 620;

struct Setup {
  fuzz::RoadMapInput input;
  Engine* engine = nullptr;
  libqeld::map::MapFile* map = nullptr;
  SearchParameters* request = nullptr;

  bool Start() {
    if (!input.Start("search_engine_fuzz")) return false;
    const std::vector<uint8_t> product = testkit::TownScenario().Build().Product().Build();
    if (!input.Write(product.data(), product.size())) return false;
    libqeld::products::File* file = nullptr;
    const libutils::VornString<> path(input.Path());
    if (libqeld::products::File::Create(path, kMapId, &file) != kErrNone) return false;
    map = dynamic_cast<libqeld::map::MapFile*>(file);
    engine = new Engine();
    request = new SearchParameters();
    if (map == nullptr || engine == nullptr || request == nullptr) return false;
    return engine->Construct(nullptr) == kErrNone && engine->Load(map) == kErrNone &&
           request->Construct() == kErrNone;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static const bool started = setup.Start();
  static uint32_t invoke_id = 0;
  if (!started || size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2 < kMaxText ? size - 2 : kMaxText);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < sizeof(kKinds) / sizeof(kKinds[0]); ++i) {
    if ((data[1] >> i) & 1) mask |= kKinds[i];
  }
  if (mask == 0) mask = kKinds[0];
  platform::android::LogCapture quiet(false);
  harness::RecordingSearchReplies replies;
  SearchParameters* request = setup.request;
  request->Reset();
  request->receiver = &replies;
  request->invokeId = ++invoke_id;
  request->resultTypeMask = mask;
  request->text.Assign(text.c_str());
  if (request->AddWindowSize(mask, kWindow) != kErrNone) return 0;
  const int search = data[0] % 4;
  if (search == 3) {
    // Geocoding: the text's lines are street, city, state, country, house
    // number and postal code.
    libqeld::search::GeocodingAddress address;
    libutils::VornString<>* parts[] = {&address.street,     &address.city,        &address.state,
                                       &address.country,    &address.houseNumber, &address.postalCode};
    size_t from = 0;
    for (libutils::VornString<>* part : parts) {
      if (from > text.size()) break;
      const size_t end = text.find('\n', from);
      const size_t stop = end == std::string::npos ? text.size() : end;
      part->Assign(text.substr(from, stop - from).c_str());
      from = stop + 1;
    }
    const libqeld::ErrorType answer = libqeld::search::Geocode(setup.engine, &replies, invoke_id, address);
    const size_t sent = replies.Lines().size();
    if (answer == kErrNone ? sent != 1 : sent != 0) __builtin_trap();
    // Not found, ambiguous, or a house number that holds nothing to search
    // once folded and trimmed (the searcher refuses it as an argument).
    if (answer != kErrNone && answer != libqeld::kErrGeocodingNotFound && answer != libqeld::kErrGeocodingAmbiguous &&
        answer != libqeld::kErrArgument) {
      __builtin_trap();
    }
    return 0;
  }
  if (search == 2) {
    libqeld::api::CountryItemIdentifier country;
    country.SetCountryId(kTownCountry);
    if (request->countries.PushBack(country) != kErrNone) return 0;
  }
  if (setup.engine->SetSearchParameters(*request) != kErrNone) return 0;
  const libqeld::ErrorType started_search =
      search == 0 ? setup.engine->StartFullSearch()
                  : (search == 1 ? setup.engine->StartNearBySearch() : setup.engine->StartSearch());
  if (started_search != kErrNone) __builtin_trap();
  // Until the final reply: one, whatever else was sent before it.
  for (;;) {
    const std::vector<std::string> lines = replies.Lines();
    size_t finals = 0;
    std::string last;
    for (const std::string& line : lines) {
      if (line.rfind("done ", 0) == 0 || line.rfind("cancelled ", 0) == 0) {
        ++finals;
        last = line;
      }
    }
    if (finals > 1) __builtin_trap();
    if (finals == 1) {
      if (last != "done " + std::to_string(invoke_id) + " 0") __builtin_trap();
      break;
    }
    if (!replies.WaitForCount(lines.size() + 1, 60)) __builtin_trap();
  }
  return 0;
}
