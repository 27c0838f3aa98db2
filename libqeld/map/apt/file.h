// File: an address-point product (product type 8, "product_type"
// "address_point"). Its dependency name is the archive name of the road map
// it belongs to. Address points come in two layouts: the standard one, whose
// sections are ids 106-114 and which the entry "aptstandard" marks, and the
// generic one, ids 115-124. The file locates the sections of its layout when
// it opens and leaves the other layout's ids at -1; the readers of their
// contents join it later. Sections absent from the archive stay at -1.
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

  ErrorType LoadSectionOffsets() override;

  // True when the product has the standard layout (known once open).
  bool IsStandardLayout() const { return GetSectionOffset(kStandardSections.first) != kNoSection; }
};

}  // namespace apt
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_FILE_H_
