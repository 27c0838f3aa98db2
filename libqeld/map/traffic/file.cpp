#include "libqeld/map/traffic/file.h"

namespace libqeld {
namespace map {
namespace traffic {
namespace tmc {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

}  // namespace tmc
}  // namespace traffic
}  // namespace map
}  // namespace libqeld
