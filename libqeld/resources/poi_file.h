// PoiFile: the point-of-interest resources (product type 9, "product_type"
// "poi_resources"): category icons for the user interface and the map, the
// category descriptions and the address formats. The file locates these
// sections (ids 94-97) when it opens: "ui/category.icon" (94) and
// "category.info" (96) are required (kErrNotFound without them), the map
// icons (95) and the address formats (97) stay at -1 when absent. PoiReader
// reads them.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_RESOURCES_POI_FILE_H_
#define LIBQELD_RESOURCES_POI_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace resources {

class PoiFile : public map::BaseMapFile {
 public:
  // The section ids this file fills.
  static constexpr SectionRange kSections = {94, 97};
  static constexpr int32_t kUiIcons = 94;
  static constexpr int32_t kMapIcons = 95;
  static constexpr int32_t kCategoryInfo = 96;
  static constexpr int32_t kAddressFormats = 97;

  explicit PoiFile(const uint16_t& product_id);
  ~PoiFile() override;

  ErrorType LoadSectionOffsets() override;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_POI_FILE_H_
