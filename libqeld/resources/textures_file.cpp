#include "libqeld/resources/textures_file.h"

namespace libqeld {
namespace resources {

TexturesFile::TexturesFile(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

TexturesFile::~TexturesFile() = default;

}  // namespace resources
}  // namespace libqeld
