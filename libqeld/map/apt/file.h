// File: an address-point product (product type 8, "product_type"
// "address_point"). Its dependency name is the archive name of the road map
// it belongs to. Address points come in two layouts: the standard one, whose
// sections are ids 106-114 and which the entry "aptstandard" marks, and the
// generic one, ids 115-124. The file locates the sections of its layout when
// it opens and leaves the other layout's ids at -1; the readers of their
// contents join it later. Sections absent from the archive stay at -1. It
// also reads the product's search timestamp, which ties it to one edition
// of its road map.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_APT_FILE_H_
#define LIBQELD_MAP_APT_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace apt {

class File : public map::BaseMapFile {
 public:
  // Section ids of the two layouts; the first of the standard layout
  // ("aptstandard") decides which one a product has.
  static constexpr SectionRange kStandardSections = {106, 114};
  static constexpr SectionRange kGenericSections = {115, 124};

  explicit File(const uint16_t& product_id);
  ~File() override;

  // The base open, then the "search_timestamp" property (0 when absent or
  // empty; kErrProductInvalid when it is not a whole decimal number).
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  ErrorType LoadSectionOffsets() override;

  // True when the product has the standard layout (known once open).
  bool IsStandardLayout() const { return GetSectionOffset(kStandardSections.first) != kNoSection; }
  uint32_t GetSearchTimestamp() const { return search_timestamp_; }

 private:
  uint32_t search_timestamp_ = 0;
};

}  // namespace apt
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_FILE_H_
