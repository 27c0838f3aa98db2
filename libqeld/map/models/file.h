// File: named textured 3D models such as the position marker (product type 13). The product
// factory builds it for the "product_type" "locator". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_MODELS_FILE_H_
#define LIBQELD_MAP_MODELS_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace models {

class File : public map::BaseMapFile {
 public:
  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace models
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MODELS_FILE_H_
