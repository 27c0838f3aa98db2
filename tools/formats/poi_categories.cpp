/*
 * Maps map-data tags to numbered categories and finds a category again by its name or id. The rows
 * are typed once in Table; PoiCategories makes a copy in id order on its first call, and the three
 * lookups scan that copy from the front. They return pointers into it, which stay valid until the
 * program's statics are destroyed and which the caller must not free. After that first call
 * nothing changes the data.
 */
#include "tools/formats/poi_categories.h"

namespace formats {

namespace {

// Groups: 1 food and drink, 2 accommodation, 3 sights and culture,
// 4 shopping, 5 vehicles and transport, 6 health, 7 money, 8 public
// services, 9 education, 10 worship, 11 leisure and nightlife,
// 12 facilities, 13 other amenities, 14 other tourism.
const std::vector<PoiCategory>& Table() {
  // Rows may stand in any order, since PoiCategories arranges them, and ids may leave gaps (7 is
  // followed by 10). An id or a name used twice would hide the later row from the lookup by that
  // field, which stops at the first match.
  static const std::vector<PoiCategory> table = {
      {"amenity", "restaurant", 1, 1, "restaurant"},
      {"amenity", "cafe", 2, 1, "cafe"},
      {"amenity", "bar", 3, 1, "bar"},
      {"amenity", "pub", 4, 1, "pub"},
      {"amenity", "fast_food", 5, 1, "fast_food"},
      {"amenity", "ice_cream", 6, 1, "ice_cream"},
      {"amenity", "food_court", 7, 1, "food_court"},
      {"tourism", "hotel", 10, 2, "hotel"},
      {"tourism", "guest_house", 11, 2, "guest_house"},
      {"tourism", "hostel", 12, 2, "hostel"},
      {"tourism", "apartment", 13, 2, "apartment"},
      {"tourism", "camp_site", 14, 2, "camp_site"},
      {"tourism", "chalet", 15, 2, "chalet"},
      {"tourism", "motel", 16, 2, "motel"},
      {"tourism", "alpine_hut", 17, 2, "alpine_hut"},
      {"tourism", "attraction", 20, 3, "attraction"},
      {"tourism", "museum", 21, 3, "museum"},
      {"tourism", "viewpoint", 22, 3, "viewpoint"},
      {"tourism", "artwork", 23, 3, "artwork"},
      {"tourism", "information", 24, 3, "information"},
      {"tourism", "gallery", 25, 3, "gallery"},
      {"tourism", "picnic_site", 26, 3, "picnic_site"},
      {"amenity", "theatre", 27, 3, "theatre"},
      {"amenity", "arts_centre", 28, 3, "arts_centre"},
      {"shop", "supermarket", 30, 4, "supermarket"},
      {"shop", "convenience", 31, 4, "convenience"},
      {"shop", "bakery", 32, 4, "bakery"},
      {"shop", "clothes", 33, 4, "clothes"},
      {"shop", "sports", 34, 4, "sports"},
      {"shop", "electronics", 35, 4, "electronics"},
      {"shop", "perfumery", 36, 4, "perfumery"},
      {"shop", "jewelry", 37, 4, "jewelry"},
      {"shop", "alcohol", 38, 4, "alcohol"},
      {"shop", "tobacco", 39, 4, "tobacco"},
      {"shop", "*", 49, 4, "shop_other"},
      {"amenity", "parking", 50, 5, "parking"},
      {"amenity", "fuel", 51, 5, "fuel"},
      {"amenity", "bus_station", 52, 5, "bus_station"},
      {"amenity", "taxi", 53, 5, "taxi"},
      {"amenity", "charging_station", 54, 5, "charging_station"},
      {"amenity", "car_rental", 55, 5, "car_rental"},
      {"amenity", "bicycle_parking", 56, 5, "bicycle_parking"},
      {"amenity", "car_wash", 57, 5, "car_wash"},
      {"amenity", "pharmacy", 60, 6, "pharmacy"},
      {"amenity", "hospital", 61, 6, "hospital"},
      {"amenity", "clinic", 62, 6, "clinic"},
      {"amenity", "doctors", 63, 6, "doctors"},
      {"amenity", "dentist", 64, 6, "dentist"},
      {"amenity", "veterinary", 65, 6, "veterinary"},
      {"amenity", "bank", 70, 7, "bank"},
      {"amenity", "atm", 71, 7, "atm"},
      {"amenity", "bureau_de_change", 72, 7, "bureau_de_change"},
      {"amenity", "police", 80, 8, "police"},
      {"amenity", "post_office", 81, 8, "post_office"},
      {"amenity", "townhall", 82, 8, "townhall"},
      {"amenity", "fire_station", 83, 8, "fire_station"},
      {"amenity", "courthouse", 84, 8, "courthouse"},
      {"amenity", "library", 85, 8, "library"},
      {"amenity", "school", 90, 9, "school"},
      {"amenity", "kindergarten", 91, 9, "kindergarten"},
      {"amenity", "college", 92, 9, "college"},
      {"amenity", "university", 93, 9, "university"},
      {"amenity", "place_of_worship", 100, 10, "place_of_worship"},
      {"amenity", "cinema", 110, 11, "cinema"},
      {"amenity", "nightclub", 111, 11, "nightclub"},
      {"amenity", "casino", 112, 11, "casino"},
      {"amenity", "community_centre", 113, 11, "community_centre"},
      {"amenity", "toilets", 120, 12, "toilets"},
      {"amenity", "drinking_water", 121, 12, "drinking_water"},
      {"amenity", "bench", 122, 12, "bench"},
      {"amenity", "waste_basket", 123, 12, "waste_basket"},
      {"amenity", "recycling", 124, 12, "recycling"},
      {"amenity", "shelter", 125, 12, "shelter"},
      {"amenity", "telephone", 126, 12, "telephone"},
      {"amenity", "fountain", 127, 12, "fountain"},
      {"amenity", "*", 139, 13, "amenity_other"},
      {"tourism", "*", 149, 14, "tourism_other"},
  };
  return table;
}

}  // namespace

// Nothing derives this list from the table: a row under a new key needs that key added here as
// well.
const std::vector<std::string>& PoiCategoryKeys() {
  static const std::vector<std::string> keys = {"amenity", "shop", "tourism"};
  return keys;
}

const std::vector<PoiCategory>& PoiCategories() {
  // The initialiser runs once, on the first call, and the language makes other threads wait for
  // it. The copied rows still point at the table's string literals, so no text is duplicated.
  static const std::vector<PoiCategory> sorted = [] {
    std::vector<PoiCategory> rows = Table();
    std::vector<PoiCategory> out;
    // Selection by counting: each pass over the rows takes those with the current id, and an
    // unused id such as 8 takes none. The loop ends once as many rows are out as went in, after
    // 149 passes with the highest id at 149. This is why ids start at 1: a row with id 0 would be
    // reached only after the counter had wrapped round.
    for (uint32_t id = 1; out.size() < rows.size(); ++id) {
      for (const PoiCategory& row : rows) {
        if (row.id == id) out.push_back(row);
      }
    }
    return out;
  }();
  return sorted;
}

// An exact row wins over the catch-all: ("shop", "bakery") gives id 32, while ("shop", "florist")
// is not listed and gives id 49. The comparison is by exact text, so the key "Shop" gives null.
const PoiCategory* FindPoiCategory(const std::string& key, const std::string& value) {
  const PoiCategory* other = nullptr;
  for (const PoiCategory& row : PoiCategories()) {
    if (key != row.key) continue;
    if (value == row.value) return &row;
    // Kept rather than returned, so that a listed value still wins if its row comes after the
    // catch-all; the text is compared, as two equal literals need not share an address.
    if (std::string(row.value) == "*") other = &row;
  }
  return other;
}

// Catch-all rows are found by names such as "shop_other"; "*" is a value and no row's name, so it
// gives null.
const PoiCategory* FindPoiCategoryByName(const std::string& name) {
  for (const PoiCategory& row : PoiCategories()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The id is matched against the rows and is not an index into them: id 10 is the hotel row, though
// it stands eighth. Zero and the unused ids, such as 8 or 48, give null.
const PoiCategory* FindPoiCategoryById(uint32_t id) {
  for (const PoiCategory& row : PoiCategories()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace formats
