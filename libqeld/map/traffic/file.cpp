/*
 * Adds two steps to the base map file: resolving the section offsets and, once the base open has
 * succeeded, reading the search timestamp. A failing step logs an error line and hands its code up
 * unchanged.
 */
#include "libqeld/map/traffic/file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace traffic {
namespace tmc {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

ErrorType File::LoadSectionOffsets() {
  // The ids run 98, 99, 101, 100, so the order is deliberate and not numeric.
  static constexpr int32_t kLookupOrder[] = {kLocationsSection, kLocationIndexSection, kDataSection,
                                             kCodebookSection};
  ErrorType error_ck = LoadRequiredSections(kLookupOrder, sizeof(kLookupOrder) / sizeof(kLookupOrder[0]));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Not reached when the base open fails; search_timestamp_ then keeps its earlier value.
  error_ck = ReadHeaderSearchTimestamp(&search_timestamp_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace tmc
}  // namespace traffic
}  // namespace map
}  // namespace libqeld
