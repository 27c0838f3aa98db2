// WorldMapFile: the world overview map (product type 0): countries, areas, lines and named
// places of the whole world at two levels of detail. The product
// factory builds it for the "product_type" "worldmap". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_WORLD_MAP_FILE_H_
#define LIBQELD_MAP_WORLD_MAP_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {

class WorldMapFile : public BaseMapFile {
 public:
  explicit WorldMapFile(const uint16_t& product_id);
  ~WorldMapFile() override;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_MAP_FILE_H_
