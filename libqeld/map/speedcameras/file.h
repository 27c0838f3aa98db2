// File: the speed cameras of an area (product type 12, "speedcamera"). Its
// three sections are all required: "header" (102, codebooks and position
// widths, see header.h), "idx" (103, the quadtree index of the leaves; its
// nodes carry no fields of their own) and "data" (104, the cameras of every
// leaf, read with Iterator). The map registry keeps open files and asks them
// for the leaves of an area.
//
// Life and threads as for every product file (products::File): reference
// counted, opened on one thread. GetLeafSet moves the index stream, so calls
// on one file must not overlap; the header is read-only after Open.
#ifndef LIBQELD_MAP_SPEEDCAMERAS_FILE_H_
#define LIBQELD_MAP_SPEEDCAMERAS_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"
#include "libqeld/map/content_index.h"
#include "libqeld/map/speedcameras/header.h"

namespace libqeld {
namespace map {
namespace speedcameras {

class QuadtreeReader;
class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {};
class QuadtreeReader : public ContentQuadtreeReader<QuadtreeReader, QuadtreeNode> {};

class File : public IndexedContentFile<QuadtreeReader, Header> {
 public:
  static constexpr int32_t kHeaderSection = 102;
  static constexpr int32_t kIdxSection = 103;
  static constexpr int32_t kDataSection = 104;

  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SPEEDCAMERAS_FILE_H_
