// File: the speed cameras of an area (product type 12). The product
// factory builds it for the "product_type" "speedcamera". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_SPEEDCAMERAS_FILE_H_
#define LIBQELD_MAP_SPEEDCAMERAS_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace speedcameras {

class File : public map::BaseMapFile {
 public:
  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SPEEDCAMERAS_FILE_H_
