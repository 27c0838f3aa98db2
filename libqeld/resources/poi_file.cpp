/*
 * Locates the sections of a point-of-interest product and refuses the product when one it cannot
 * do without is absent.
 */
#include "libqeld/resources/poi_file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace resources {

PoiFile::PoiFile(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

PoiFile::~PoiFile() = default;

ErrorType PoiFile::LoadSectionOffsets() {
  // The whole range is loaded as optional, so the two required ids are checked by hand afterwards.
  ErrorType error_ck = LoadOptionalSections(&kSections, 1);
  if (error_ck == kErrNone && (GetSectionOffset(kUiIcons) == kNoSection || GetSectionOffset(kCategoryInfo) == kNoSection)) {
    error_ck = kErrNotFound;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace resources
}  // namespace libqeld
