#include "libqeld/map/store_map_file.h"

namespace libqeld {
namespace map {

StoreMapFile::StoreMapFile(const uint16_t& product_id) : BaseMapFile(product_id) {}

StoreMapFile::~StoreMapFile() = default;

}  // namespace map
}  // namespace libqeld
