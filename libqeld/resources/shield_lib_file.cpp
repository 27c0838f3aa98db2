#include "libqeld/resources/shield_lib_file.h"

namespace libqeld {
namespace resources {

ShieldLibFile::ShieldLibFile(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

ShieldLibFile::~ShieldLibFile() = default;

}  // namespace resources
}  // namespace libqeld
