// File: textured 3D models of notable buildings and monuments (product type 5). The product
// factory builds it for the "product_type" "landmark". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_LANDMARKS_FILE_H_
#define LIBQELD_MAP_LANDMARKS_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace landmarks {

class File : public map::BaseMapFile {
 public:
  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace landmarks
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LANDMARKS_FILE_H_
