// StoreMapFile: the store map (product type 1): a one-level overview of the world's
// countries with a state per country. The product
// factory builds it for the "product_type" "world". For now it carries the
// shared product behaviour only (header, properties, version, the empty
// section table); its content readers join it later.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_STORE_MAP_FILE_H_
#define LIBQELD_MAP_STORE_MAP_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {

class StoreMapFile : public BaseMapFile {
 public:
  explicit StoreMapFile(const uint16_t& product_id);
  ~StoreMapFile() override;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_STORE_MAP_FILE_H_
