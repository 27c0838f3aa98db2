// File: the traffic message location data of a map (product type 7). The product
// factory builds it for the "product_type" "traffic". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_TRAFFIC_FILE_H_
#define LIBQELD_MAP_TRAFFIC_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace traffic {
namespace tmc {

class File : public map::BaseMapFile {
 public:
  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace tmc
}  // namespace traffic
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_TRAFFIC_FILE_H_
