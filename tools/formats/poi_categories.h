// The category table of the POI products the tools write from OpenStreetMap:
// a tag (`amenity`, `shop` or `tourism` with its value) to a category id and
// a display group (1 to 14, the POI's group in the product's index). Every
// key also has a catch-all row (value "*") for the values the table does
// not list, so every tagged object gets a category. The map generator
// writes categories with it and `kj8host --poi` reads category names with
// it; the two must agree.
//
//   const PoiCategory* cafe = FindPoiCategory("amenity", "cafe");
//   const PoiCategory* named = FindPoiCategoryByName("restaurant");
//
// Plain constant data; any thread.
#ifndef TOOLS_FORMATS_POI_CATEGORIES_H_
#define TOOLS_FORMATS_POI_CATEGORIES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

struct PoiCategory {
  const char* key;    // "amenity", "shop" or "tourism"
  const char* value;  // the tag value, "*" for the key's catch-all
  uint32_t id;        // 1 and up, unique
  uint8_t group;      // 1 to 14
  const char* name;   // unique: the value, or "<key>_other" for a catch-all
};

// The keys a POI is recognised by, in the order its categories are taken.
const std::vector<std::string>& PoiCategoryKeys();
// Every row, by ascending id.
const std::vector<PoiCategory>& PoiCategories();
// The row of a tag: its own, else its key's catch-all; null for another key.
const PoiCategory* FindPoiCategory(const std::string& key, const std::string& value);
// The row named `name` (see PoiCategory::name); null when there is none.
const PoiCategory* FindPoiCategoryByName(const std::string& name);
// The row of `id`; null when there is none.
const PoiCategory* FindPoiCategoryById(uint32_t id);

}  // namespace formats

#endif  // TOOLS_FORMATS_POI_CATEGORIES_H_
