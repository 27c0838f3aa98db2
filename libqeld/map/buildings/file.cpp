#include "libqeld/map/buildings/file.h"

namespace libqeld {
namespace map {
namespace buildings {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

}  // namespace buildings
}  // namespace map
}  // namespace libqeld
