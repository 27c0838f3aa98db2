#include "libqeld/map/world_map_file.h"

namespace libqeld {
namespace map {

WorldMapFile::WorldMapFile(const uint16_t& product_id) : BaseMapFile(product_id) {}

WorldMapFile::~WorldMapFile() = default;

}  // namespace map
}  // namespace libqeld
