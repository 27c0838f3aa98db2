#include "libqeld/map/landmarks/file.h"

namespace libqeld {
namespace map {
namespace landmarks {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

}  // namespace landmarks
}  // namespace map
}  // namespace libqeld
