/*
 * Lists the points of interest nearest to a position, with name, distance and address. Search
 * opens the POI product together with its road map, registers both with a map manager, collects
 * candidates around the position and sorts them by distance. The names reader then turns each
 * record into text with the help of the address searcher's tables. After the products are open, a
 * failure sets result and skips the later steps, so the release at the end runs on every path.
 */
#include "tools/kj8host/poi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/units.h"
#include "libqeld/products/file.h"
#include "libqeld/threading/locking.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/session.h"

namespace kj8host {

namespace {

// The column the POI names are padded to, in terminal columns.
constexpr size_t kNameColumns = 32;

// Terminal columns of a code point: none for combining marks, two for the
// wide East Asian ranges, else one.
size_t Columns(uint32_t code) {
  if ((code >= 0x0300 && code <= 0x036F) || (code >= 0x1AB0 && code <= 0x1AFF) || (code >= 0x20D0 && code <= 0x20FF) ||
      (code >= 0xFE20 && code <= 0xFE2F)) {
    return 0;
  }
  if ((code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) || (code >= 0xAC00 && code <= 0xD7A3) ||
      (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// `text` (UTF-8) followed by spaces up to `columns` terminal columns: a
// byte count would pad a name with accents short.
std::string PadToWidth(const std::string& text, size_t columns) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence; a stray continuation byte counts as a
    // character of its own, so the loop moves on at every step.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // The mask drops the length bits of the lead byte. For the bytes C3 A9 the length is 2, C3 &
    // 1F is 3, and (3 << 6) | 29 gives E9, one column wide although it takes two bytes.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    // The second bound stops at the end of the text when the last sequence is cut short.
    for (size_t k = 1; k < length && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
    width += Columns(code);
    i += length;
  }
  // A text that is already wide enough comes back whole, never cut; this also keeps the unsigned
  // subtraction from wrapping.
  return width >= columns ? text : text + std::string(columns - width, ' ');
}

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;
namespace map = libqeld::map;

constexpr uint32_t kWanted = 10;
constexpr uint32_t kRadiusMeters = 2000;

// Copies by byte length, so the result does not depend on a terminating zero.
std::string Text(const libutils::VornString<>& text) { return std::string(text.GetText(), text.GetByteLength()); }

int Search(const std::string& path, double lat, double lon, int category) {
  MapProducts products;
  ErrorType error = products.OpenWithRoadMap(path, libqeld::products::kProductTypePoi);
  // Tested ahead of the general error, so that the user learns which road map to put beside the
  // product.
  if (products.missing_road_map()) {
    std::printf("no road map named '%s' beside %s\n", products.dependency().c_str(), path.c_str());
    return 1;
  }
  if (error != kErrNone) return Failed(path, error);
  map::MapFile* road = products.road_map();
  map::pois::File* pois = dynamic_cast<map::pois::File*>(products.beside().front());
  int result = 0;
  {
    map::MapManager<libqeld::threading::NoLock> manager;
    // Declared out here because it is deleted by hand below, after the names reader that uses its
    // tables is gone.
    map::search::Searcher* address = nullptr;
    libqeld::resources::CountryFormatsMap formats;
    error = manager.Construct();
    if (error == kErrNone) error = manager.Load(road);
    if (error == kErrNone) error = manager.Load(pois);
    // From here on a failure does not return: result becomes 1, the later steps are skipped and
    // the code still reaches the unloading.
    if (error != kErrNone) result = Failed("map registry", error);
    std::printf("points of interest: %s (map id %u) on the road map %s\n", path.c_str(), pois->GetProductId(),
                road->GetName().GetText());
    map::units::Point2D center{0, 0};
    if (result == 0) {
      error = map::units::Convert(map::WgsPoint2D{static_cast<float>(lon), static_cast<float>(lat)}, &center);
      if (error != kErrNone) result = Failed("position", error);
    }
    std::vector<map::pois::PoiRecord> records(kWanted);
    std::vector<uint64_t> distances(kWanted + 1, 0);
    uint32_t count = 0;
    if (result == 0) {
      // The search compares latitude-corrected distances: the radius is in
      // units at the equator's scale.
      const uint32_t radius = static_cast<uint32_t>(map::units::MetersToUnits(static_cast<float>(kRadiusMeters)));
      error = pois->FindPoiCandidates(road, center, radius, 0xFFFF, records.data(), kWanted, &count, nullptr,
                                      category, distances.data());
      if (error != kErrNone) result = Failed("FindPoiCandidates", error);
    }
    // Sorts indexes, not records, so a record and its distance stay paired by position. Distances
    // of 900, 100 and 400 give the order 1, 2, 0. Entries at equal distance may come out in either
    // order.
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return distances[a] < distances[b]; });
    if (result == 0) {
      address = new map::search::Searcher(&formats);
      // Both readers live in this inner block and are destroyed before the searcher is deleted.
      map::PoiSearchArrayLoiFiles arrays;
      map::PoiNamesReader names;
      error = address->Construct(road);
      if (error == kErrNone) error = arrays.Construct(pois);
      if (error == kErrNone) {
        error = names.Construct(pois, &arrays, road, address->names(), address->hierarchy(), address->postalcodes());
      }
      if (error != kErrNone) result = Failed("POI names", error);
      std::printf("%u nearest within %u m of %.6f, %.6f%s:\n", count, kRadiusMeters, lat, lon,
                  category > 0 ? (" in category " + std::to_string(category)).c_str() : "");
      for (uint32_t i = 0; result == 0 && i < count; ++i) {
        const map::pois::PoiRecord& poi = records[order[i]];
        map::PoiName name;
        map::StreetName street;
        map::AreaSettlementName city;
        libutils::VornString<> house;
        libutils::VornString<> postal;
        // GotoPoi picks the record that the calls after it read from, so it has to come first. One
        // failed read ends the list; the lines printed before it stay.
        error = names.GotoPoi(poi.identifier);
        if (error == kErrNone) error = names.SelectPoiName(&name);
        if (error == kErrNone) error = names.GetPoiAddressStreetName(0xFFFF, &street);
        if (error == kErrNone) error = names.GetPoiAddressHouseNumber(&house);
        if (error == kErrNone) error = names.GetPoiAddressPostalcode(&postal);
        if (error == kErrNone) error = names.GetPoiAddressCityName(0xFFFF, &city);
        if (error != kErrNone) {
          result = Failed("POI " + std::to_string(poi.identifier), error);
          break;
        }
        map::WgsPoint2D at{0, 0};
        map::units::Convert(map::units::Point2D{poi.x, poi.y}, &at);
        // The search gives squared distances in map units, hence the root before the conversion:
        // 250000 stands for 500 units. Sorting the squares gives the same order as sorting the
        // distances.
        const float meters = map::units::UnitsToMeters(std::sqrt(static_cast<float>(distances[order[i]])));
        // Leaves out the house number when empty, and the last part when both postcode and city
        // are. Full data reads like "Main Street 5, 12345 Town".
        std::string where = Text(street.text);
        if (!house.IsEmpty()) where += " " + Text(house);
        if (!postal.IsEmpty() || !city.text.IsEmpty()) where += ", " + Text(postal) + " " + Text(city.text);
        std::printf("  %2u. %s category %4u  %7.1f m  %.6f, %.6f  %s\n", i + 1,
                    PadToWidth(name.text.IsEmpty() ? "(no name)" : Text(name.text), kNameColumns).c_str(), poi.category,
                    meters, at.lat, at.lon, where.c_str());
      }
    }
    std::printf("Data (c) OpenStreetMap contributors, ODbL 1.0\n");
    // Released in reverse order of creation: first the searcher built on the road map, then the
    // POI file, then the road map it belongs to. Deleting the searcher is harmless when an earlier
    // failure left it null.
    delete address;
    manager.Unload(pois);
    manager.Unload(road);
  }
  return result;
}

}  // namespace

int ShowNearestPois(const std::string& path, double lat, double lon, int category) {
  return RunWithEngine([&] { return Search(path, lat, lon, category); });
}

}  // namespace kj8host
