// ShieldLibFile: the road-shield library (product type 11). The product
// factory builds it for the "product_type" "shieldlib". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_RESOURCES_SHIELD_LIB_FILE_H_
#define LIBQELD_RESOURCES_SHIELD_LIB_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace resources {

class ShieldLibFile : public map::BaseMapFile {
 public:
  explicit ShieldLibFile(const uint16_t& product_id);
  ~ShieldLibFile() override;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_SHIELD_LIB_FILE_H_
