#include "libqeld/map/apt/file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace apt {

File::File(const uint16_t& product_id) : map::BaseMapFile(product_id) {}

File::~File() = default;

ErrorType File::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
  if (error_ck == kErrNone) error_ck = ReadHeaderSearchTimestamp(&search_timestamp_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::LoadSectionOffsets() {
  ErrorType error_ck = LoadOptionalSections(&kStandardSections, 1);
  // Without "aptstandard" the product has the generic layout: a fresh table,
  // so stray entries of the standard layout stay -1.
  if (error_ck == kErrNone && !IsStandardLayout()) error_ck = LoadOptionalSections(&kGenericSections, 1);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace apt
}  // namespace map
}  // namespace libqeld
