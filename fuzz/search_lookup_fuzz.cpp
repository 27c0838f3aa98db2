// Fuzz target: the search engine's synchronous look-ups. The test kit's
// town and a world map of three countries (two with a named point, one
// covering a corner of the town's square) are built and loaded into one
// engine once; byte 0 of each input picks the look-up:
//   0: the item lookup of up to 4 identifiers, 13 bytes each (kind, map id
//      u16, element id u64 - a coordinate's two floats -, language u16 ...
//      taken from the next bytes; a short tail is zero);
//   1: a pick at the point of bytes 1-8 (x, y int32), mask byte 9, radius
//      in metres int16 at bytes 10-11 (automatic below 0);
//   2: the details of the POI id of bytes 1-8 (icon size byte 9).
// Each answer must agree with what was sent: on success the lookup sends
// its results one by one and then exactly one done status, the pick one
// array, the details one record; on failure nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/road_map_common.h"
#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/map/map_file.h"
#include "libqeld/search/engine.h"
#include "platform/android/log_capture.h"
#include "tools/harness/search_replies.h"
#include "tools/testkit/map/town_scenario.h"
#include "tools/formats/world_map_builder.h"

namespace {

using libqeld::kErrNone;
using libqeld::api::ItemIdentifier;
using libqeld::search::Engine;

constexpr uint16_t kMapId = 7;
constexpr size_t kIdentifierSize = 13;
constexpr size_t kMostIdentifiers = 4;

// Countries of the world map: codes 7 and 9 with named points, 11
// without; 7 reaches from the town into open land.
std::vector<uint8_t> WorldMap() {
  const int32_t cell = 1 << 22;
  formats::WorldMapBuilder builder("world");
  for (int32_t layer = 0; layer < 2; ++layer) builder.LayerAt(layer).Grid(cell, cell, -(1 << 25), -(1 << 25), 16, 16);
  const auto square = [](int32_t x, int32_t y, int32_t side) {
    return formats::MapPoints{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
  };
  builder.LayerAt(0)
      .AddPolygon(8, 8, 1, 7, formats::kPolygonFan, square(100, 100, 2000000))
      .AddPolygon(9, 8, 1, 9, formats::kPolygonFan, square(cell + 1000, 1000, 500000))
      .AddPolygon(8, 9, 1, 11, formats::kPolygonFan, square(1000, cell + 1000, 500000))
      .AddPoint(8, 8, 2, 1, 7, {1000000, 1000000})
      .AddPoint(9, 8, 2, 1, 9, {cell + 2000, 2000});
  builder.AddName(7, {{27, "Seven"}}).AddName(9, {{27, "Nine"}}).AddName(11, {{27, "Eleven"}});
  return builder.Product().Build();
}

struct Setup {
  fuzz::RoadMapInput input;
  fuzz::RoadMapInput worldInput;
  Engine* engine = nullptr;
  libqeld::map::MapFile* map = nullptr;
  libqeld::products::File* world = nullptr;

  bool Start() {
    if (!input.Start("search_lookup_fuzz")) return false;
    const std::vector<uint8_t> product = testkit::TownScenario().Build().Product().Build();
    if (!input.Write(product.data(), product.size())) return false;
    libqeld::products::File* file = nullptr;
    const libutils::VornString<> path(input.Path());
    if (libqeld::products::File::Create(path, kMapId, &file) != kErrNone) return false;
    map = dynamic_cast<libqeld::map::MapFile*>(file);
    engine = new Engine();
    if (map == nullptr || engine == nullptr) return false;
    const std::vector<uint8_t> world_product = WorldMap();
    if (!worldInput.StartFile("search_lookup_fuzz_world") ||
        !worldInput.Write(world_product.data(), world_product.size())) {
      return false;
    }
    const libutils::VornString<> world_path(worldInput.Path());
    if (libqeld::products::File::Create(world_path, 900, &world) != kErrNone) return false;
    return engine->Construct(nullptr) == kErrNone && engine->Load(map) == kErrNone && engine->Load(world) == kErrNone;
  }
};

// `size` bytes from `at`, zeros past the end of the input.
template <class T>
T Take(const uint8_t* data, size_t size, size_t at) {
  uint8_t bytes[sizeof(T)] = {};
  for (size_t i = 0; i < sizeof(T) && at + i < size; ++i) bytes[i] = data[at + i];
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// The identifier of the kind byte, its fields from the bytes after it.
ItemIdentifier* MakeIdentifier(const uint8_t* data, size_t size, size_t at) {
  const uint32_t kind = Take<uint8_t>(data, size, at) % ItemIdentifier::kTypeCount;
  const uint16_t map_id = Take<uint16_t>(data, size, at + 1) % 16;
  const uint64_t element = Take<uint64_t>(data, size, at + 3);
  switch (kind) {
    case ItemIdentifier::kCountry: {
      auto* country = new libqeld::api::CountryItemIdentifier();
      country->SetCountryId(static_cast<uint32_t>(element % 1000));
      return country;
    }
    case ItemIdentifier::kCoordinate: {
      auto* coordinate = new libqeld::api::CoordinateItemIdentifier();
      float lon = 0, lat = 0;
      std::memcpy(&lon, &element, sizeof(lon));
      std::memcpy(&lat, reinterpret_cast<const uint8_t*>(&element) + 4, sizeof(lat));
      coordinate->SetCoordinate(lon, lat);
      return coordinate;
    }
    case ItemIdentifier::kCrossing: {
      auto* crossing = new libqeld::api::CrossingItemIdentifier();
      crossing->SetMapId(map_id);
      crossing->SetElementId(element);
      crossing->firstRoad.SetElementId(element & 0xFF);
      crossing->secondRoad.SetElementId((element >> 8) & 0xFF);
      return crossing;
    }
    case ItemIdentifier::kEdge: {
      auto* edge = new libqeld::api::EdgeItemIdentifier();
      edge->SetMapId(map_id);
      edge->SetElementId(element);
      edge->SetSide(Take<uint8_t>(data, size, at + 11) % 4);
      edge->SetPosition(Take<uint8_t>(data, size, at + 12) / 255.0f);
      return edge;
    }
    case ItemIdentifier::kHouseNumber: {
      auto* number = new libqeld::api::HouseNumberItemIdentifier();
      number->SetMapId(map_id);
      number->SetElementId(element);
      number->road.SetElementId(Take<uint8_t>(data, size, at + 11));
      number->SetHouseNumberKind(1 + Take<uint8_t>(data, size, at + 12) % 3);
      number->SetPosition(Take<uint8_t>(data, size, at + 12) / 255.0f);
      return number;
    }
    default: {
      auto* generic = new libqeld::api::GenericMapItemIdentifier(kind);
      generic->SetMapId(map_id);
      generic->SetElementId(kind == ItemIdentifier::kPoi ? element : element % 64);
      return generic;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static const bool started = setup.Start();
  if (!started || size < 1) return 0;
  platform::android::LogCapture quiet(false);
  harness::RecordingSearchReplies replies;
  const int lookup = data[0] % 3;
  if (lookup == 0) {
    std::vector<std::unique_ptr<ItemIdentifier>> owned;
    libqeld::container::List<ItemIdentifier*> ids;
    if (ids.Construct() != kErrNone) return 0;
    for (size_t at = 1; at < size && owned.size() < kMostIdentifiers; at += kIdentifierSize) {
      owned.emplace_back(MakeIdentifier(data, size, at));
      if (owned.back() == nullptr || ids.PushBack(owned.back().get()) != kErrNone) return 0;
    }
    const libqeld::ErrorType answer = setup.engine->Get(&replies, 5, ids, Take<uint16_t>(data, size, 53));
    const std::vector<std::string> lines = replies.Lines();
    if (answer != kErrNone) {
      if (!lines.empty()) __builtin_trap();
      return 0;
    }
    if (lines.empty() || lines.back() != "done 5 0") __builtin_trap();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].rfind("result 5 ", 0) != 0) __builtin_trap();
    }
    return 0;
  }
  if (lookup == 1) {
    const libqeld::map::units::Point2D point = {Take<int32_t>(data, size, 1), Take<int32_t>(data, size, 5)};
    const uint32_t mask = Take<uint8_t>(data, size, 9);
    const int32_t radius = Take<int16_t>(data, size, 10);
    const libqeld::ErrorType answer = setup.engine->PickIdAround(&replies, 6, point, mask, true, false, radius, nullptr);
    const size_t sent = replies.Lines().size();
    if (answer == kErrNone ? sent != 1 : sent != 0) __builtin_trap();
    return 0;
  }
  const libqeld::ErrorType answer =
      setup.engine->GetPoiDetails(&replies, 7, Take<uint64_t>(data, size, 1), Take<uint8_t>(data, size, 9), 0xFFFF);
  const size_t sent = replies.Lines().size();
  if (answer == kErrNone ? sent != 1 : sent != 0) __builtin_trap();
  return 0;
}
