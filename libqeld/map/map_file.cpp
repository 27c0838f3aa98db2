#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {

MapFile::MapFile(const uint16_t& product_id) : BaseMapFile(product_id) {}

MapFile::~MapFile() = default;

}  // namespace map
}  // namespace libqeld
