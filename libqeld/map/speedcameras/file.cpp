#include "libqeld/map/speedcameras/file.h"

namespace libqeld {
namespace map {
namespace speedcameras {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld
