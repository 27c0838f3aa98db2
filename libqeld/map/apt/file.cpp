/*
 * Opens an address-point product and establishes which of its two parts it holds. Open runs the
 * base open and then reads the search timestamp. LoadSectionOffsets has LoadPart locate the
 * sections of each part and then publishes the two presence flags.
 */
#include "libqeld/map/apt/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"

namespace libqeld {
namespace map {
namespace apt {

namespace {

// Lookup order of each part; the first id decides whether the part exists.
constexpr int32_t kStandardOrder[] = {106, 107, 108, 111, 112, 114, 113, 109, 110};
constexpr int32_t kGenericOrder[] = {115, 116, 117, 118, 119, 120, 121, 122, 123, 124};

}  // namespace

ErrorType File::LoadPart(epa::EpaReader* reader, const int32_t* ids, size_t count, bool* present) {
  *present = false;
  ErrorType error_ck = LoadSection(reader, ids[0]);
  // Only the first id may be missing: kErrNotFound here means the part is absent, while the same
  // code from a later id fails the load.
  if (error_ck == kErrNotFound) return kErrNone;
  for (size_t i = 1; i < count && error_ck == kErrNone; ++i) error_ck = LoadSection(reader, ids[i]);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *present = true;
  return kErrNone;
}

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
  standard_ = false;
  generic_ = false;
  ErrorType error_ck = BaseMapFile::LoadSectionOffsets();
  epa::EpaReader reader(GetHeaderStream());
  if (error_ck == kErrNone) error_ck = ConstructHeaderReader(&reader);
  bool standard = false;
  bool generic = false;
  // The element counts passed are 9 for the standard part and 10 for the generic one.
  if (error_ck == kErrNone) error_ck = LoadPart(&reader, kStandardOrder, sizeof(kStandardOrder) / sizeof(int32_t), &standard);
  if (error_ck == kErrNone) error_ck = LoadPart(&reader, kGenericOrder, sizeof(kGenericOrder) / sizeof(int32_t), &generic);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The flags are set from locals once both parts have loaded, so a failure in the generic part
  // leaves HasStandardPart() false too.
  standard_ = standard;
  generic_ = generic;
  return kErrNone;
}

}  // namespace apt
}  // namespace map
}  // namespace libqeld
