// File: a point-of-interest product (product type 4, "product_type" "poi").
// Its dependency name is the archive name of the road map it belongs to.
// The file locates its sections - "header", "idx", "data", "loi" (ids 0-3)
// and the point-of-interest search sections and codebooks (ids 68-89) -
// when it opens; the readers of their contents join it later. Sections
// absent from the archive stay at -1.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own.
#ifndef LIBQELD_MAP_POIS_FILE_H_
#define LIBQELD_MAP_POIS_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace pois {

class File : public map::BaseMapFile {
 public:
  // The section ids this file fills: the quadtree content, then the search
  // sections and their codebooks.
  static constexpr SectionRange kSections[] = {{0, 3}, {68, 89}};

  explicit File(const uint16_t& product_id);
  ~File() override;

  ErrorType LoadSectionOffsets() override;
};

}  // namespace pois
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POIS_FILE_H_
