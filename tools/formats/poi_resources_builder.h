// PoiResourcesBuilder: a point-of-interest resources product
// ("poi_resources") written from its layout: the category table
// "category.info" (u32 highest id, then per category a u32 parent, a
// visible byte and a level byte), the icon-name containers
// "ui/category.icon" and "map/category.icon", one name container
// "category.<locale>" per locale, the icon images under
// "ui/<size>/<file>" (and "_disabled"), "map/<size>/<file>", and an
// optional "address_formats" section (AddressFormatsWriter).
//
//   PoiResourcesBuilder resources;
//   uint32_t food = resources.Category(0, 1, 3, "food.png", "food_map.png");
//   resources.Name("en", food, "Food").Icon("ui", 32, "food.png", {1, 2, 3});
//   ProductBuilder product = resources.Product("resources");
//
// Container entry n is category n (entry 0 unused). Code: plain
// heap, one thread.
#ifndef TOOLS_FORMATS_POI_RESOURCES_BUILDER_H_
#define TOOLS_FORMATS_POI_RESOURCES_BUILDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/address_formats_writer.h"
#include "tools/formats/product_builder.h"

namespace formats {

class PoiResourcesBuilder {
 public:
  struct CategoryRecord {
    uint32_t parent = 0;
    uint8_t visible = 1;
    uint8_t level = 0;
    std::string ui_icon;
    std::string map_icon;
  };

  // A category (ids 1, 2, ...); a parent of 0 makes it a main category,
  // whose stored parent is its own id.
  uint32_t Category(uint32_t parent, uint8_t visible, uint8_t level, const std::string& ui_icon,
                    const std::string& map_icon = "");
  // A record stored as given (parent included).
  uint32_t Raw(const CategoryRecord& record);
  PoiResourcesBuilder& Name(const std::string& locale, uint32_t id, const std::string& name);
  PoiResourcesBuilder& Icon(const std::string& directory, uint32_t size, const std::string& file,
                            const std::vector<uint8_t>& bytes);
  // No "map/category.icon" container.
  PoiResourcesBuilder& WithoutMapIcons() {
    map_icons_ = false;
    return *this;
  }
  // The stored highest id instead of the number of categories.
  PoiResourcesBuilder& MaxId(uint32_t max_id) {
    max_id_ = max_id;
    has_max_id_ = true;
    return *this;
  }
  PoiResourcesBuilder& Formats(const AddressFormatsWriter& formats) {
    formats_ = formats;
    has_formats_ = true;
    return *this;
  }

  std::vector<uint8_t> CategoryInfo() const;
  ProductBuilder Product(const std::string& name) const;

 private:
  std::vector<CategoryRecord> categories_;
  std::map<std::string, std::map<uint32_t, std::string>> names_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> icons_;
  AddressFormatsWriter formats_;
  bool has_formats_ = false;
  bool map_icons_ = true;
  uint32_t max_id_ = 0;
  bool has_max_id_ = false;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_POI_RESOURCES_BUILDER_H_
