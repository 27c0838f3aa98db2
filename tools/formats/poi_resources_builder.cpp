/*
 * Keeps categories, names and icons in memory and lays them out as product entries when Product is
 * called. A category's id is its place in `categories_` counted from 1, and the info table, icon
 * containers and name containers all follow that order, which is what ties them together. Names
 * are keyed by id and may be set before or after their category.
 */
#include "tools/formats/poi_resources_builder.h"

#include "tools/formats/resource_container_writer.h"

namespace formats {

uint32_t PoiResourcesBuilder::Raw(const CategoryRecord& record) {
  categories_.push_back(record);
  // The size after the push is the new record's id: the first record gets 1.
  return static_cast<uint32_t>(categories_.size());
}

uint32_t PoiResourcesBuilder::Category(uint32_t parent, uint8_t visible, uint8_t level, const std::string& ui_icon,
                                       const std::string& map_icon) {
  CategoryRecord record;
  // The record is not stored yet, so its own id is size + 1. With two categories present, a parent
  // of 0 becomes 3.
  record.parent = parent == 0 ? static_cast<uint32_t>(categories_.size() + 1) : parent;
  record.visible = visible;
  record.level = level;
  record.ui_icon = ui_icon;
  record.map_icon = map_icon;
  return Raw(record);
}

PoiResourcesBuilder& PoiResourcesBuilder::Name(const std::string& locale, uint32_t id, const std::string& name) {
  names_[locale][id] = name;
  return *this;
}

PoiResourcesBuilder& PoiResourcesBuilder::Icon(const std::string& directory, uint32_t size, const std::string& file,
                                               const std::vector<uint8_t>& bytes) {
  icons_.push_back({directory + "/" + std::to_string(size) + "/" + file, bytes});
  return *this;
}

std::vector<uint8_t> PoiResourcesBuilder::CategoryInfo() const {
  std::vector<uint8_t> out;
  // A separate flag marks the override, so even a stored value of 0 can be asked for. The override
  // changes this number only, not how many records follow.
  Put32(&out, has_max_id_ ? max_id_ : static_cast<uint32_t>(categories_.size()));
  for (const CategoryRecord& record : categories_) {
    Put32(&out, record.parent);
    out.push_back(record.visible);
    out.push_back(record.level);
  }
  return out;
}

ProductBuilder PoiResourcesBuilder::Product(const std::string& name) const {
  ProductBuilder product(name, "poi_resources");
  ResourceContainerWriter ui;
  ResourceContainerWriter map;
  for (const CategoryRecord& record : categories_) {
    // An empty icon name is added too; skipping it would shift the later categories to the wrong
    // index.
    ui.Add(record.ui_icon);
    map.Add(record.map_icon);
  }
  product.AddEntry("ui/category.icon", ui.Build());
  if (map_icons_) product.AddEntry("map/category.icon", map.Build());
  product.AddEntry("category.info", CategoryInfo());
  for (const auto& locale : names_) {
    ResourceContainerWriter names;
    // Ids without a name get an empty string to hold their place. A name whose id is above the
    // number of categories is not written.
    for (uint32_t id = 1; id <= categories_.size(); ++id) {
      auto found = locale.second.find(id);
      names.Add(found != locale.second.end() ? found->second : "");
    }
    product.AddEntry("category." + locale.first, names.Build());
  }
  for (const auto& icon : icons_) product.AddEntry(icon.first, icon.second);
  if (has_formats_) product.AddEntry("address_formats", formats_.Bytes());
  return product;
}

}  // namespace formats
