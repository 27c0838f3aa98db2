// MapFile: the road map of one dataset (product type 2): road layers, routing,
// maneuvers, settlements, navigation content and search data. The product
// factory builds it for the "product_type" "map". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_MAP_FILE_H_
#define LIBQELD_MAP_MAP_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {

class MapFile : public BaseMapFile {
 public:
  explicit MapFile(const uint16_t& product_id);
  ~MapFile() override;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MAP_FILE_H_
