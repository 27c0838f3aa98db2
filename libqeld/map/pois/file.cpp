#include "libqeld/map/pois/file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace pois {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

ErrorType File::LoadSectionOffsets() {
  ErrorType error_ck = LoadOptionalSections(kSections, sizeof(kSections) / sizeof(kSections[0]));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace pois
}  // namespace map
}  // namespace libqeld
