#include "libqeld/map/models/file.h"

namespace libqeld {
namespace map {
namespace models {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

}  // namespace models
}  // namespace map
}  // namespace libqeld
