// QuadtreeWriter: writes a quadtree "idx" section from its layout: six
// little-endian int32 (cell width, cell height, origin x, origin y, columns,
// rows), the column-major table of cell root positions (0xFFFFFFFF for an
// empty cell), then each cell's nodes depth first: the node word (bit 22 for
// a leaf, the node id below it), the kind's field bytes, then the leaf's
// data offset or the inner node's four child positions (lower-left,
// lower-right, upper-left, upper-right).
//
// Leaves are placed at the halving positions: by a path of quarter digits
// from the cell's root ("" the root itself, "03" the upper-right quarter of
// the lower-left quarter), or by a box that must be one of the boxes the
// halving makes. Inner nodes along a path are made as needed; a quarter left
// without a leaf gets a filler leaf (id kFillerId, data offset 0, zero field
// bytes) since every inner node has four children. An inner node's fields
// are the bytewise OR of its children's unless set with InnerFields (for
// masks that is the union of the subtree's). Inner nodes get the ids
// kFirstInnerId, kFirstInnerId + 1, ... in writing order.
//
//   QuadtreeWriter tree(100, 100, 0, 0, 2, 1);
//   tree.Leaf(0, 0, "", 7, 0).Leaf(1, 0, "3", 8, 40);
//   BitOStream out;
//   tree.Write(&out);
//
// The first misuse (a cell outside the grid, a path digit above 3, a leaf on
// or under another leaf) is kept as kErrArgument; Write then answers it.
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_QUADTREE_WRITER_H_
#define TOOLS_FORMATS_QUADTREE_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/formats/bit_ostream.h"

namespace formats {

struct QuadtreeBox {
  int32_t min_x;
  int32_t min_y;
  int32_t max_x;
  int32_t max_y;
  bool operator==(const QuadtreeBox& other) const {
    return min_x == other.min_x && min_y == other.min_y && max_x == other.max_x && max_y == other.max_y;
  }
};

class QuadtreeWriter {
 public:
  static constexpr uint32_t kLeafBit = 0x00400000;
  static constexpr uint32_t kFillerId = 0x3FFFFE;
  static constexpr uint32_t kFirstInnerId = 0x300000;

  QuadtreeWriter(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
                 int32_t rows);
  ~QuadtreeWriter();
  QuadtreeWriter(const QuadtreeWriter&) = delete;
  QuadtreeWriter& operator=(const QuadtreeWriter&) = delete;

  QuadtreeWriter& Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id, uint32_t data_offset,
                       const std::vector<uint8_t>& fields = {});
  // The leaf whose box is `box`; kErrArgument (kept) when the halving makes
  // no such box.
  QuadtreeWriter& LeafAt(const QuadtreeBox& box, uint32_t id, uint32_t data_offset,
                         const std::vector<uint8_t>& fields = {});
  // The field bytes of the inner node at `path` (made when missing).
  QuadtreeWriter& InnerFields(int32_t column, int32_t row, const std::string& path,
                              const std::vector<uint8_t>& fields);

  // The field bytes of the filler leaves (zeros unless set).
  QuadtreeWriter& FillerFields(const std::vector<uint8_t>& fields) {
    filler_fields_ = fields;
    return *this;
  }

  // The box of the node at `path` of a cell, by the halving rule.
  QuadtreeBox Box(int32_t column, int32_t row, const std::string& path) const;

  libqeld::ErrorType Write(BitOStream* out) const;
  libqeld::ErrorType Status() const { return status_; }

 private:
  struct Node;

  Node* Descend(int32_t column, int32_t row, const std::string& path);
  void Fail() {
    if (status_ == libqeld::kErrNone) status_ = libqeld::kErrArgument;
  }

  int32_t cell_width_;
  int32_t cell_height_;
  int32_t origin_x_;
  int32_t origin_y_;
  int32_t columns_;
  int32_t rows_;
  std::vector<std::unique_ptr<Node>> cells_;  // column-major; null: empty cell
  libqeld::ErrorType status_ = libqeld::kErrNone;
  std::vector<uint8_t> filler_fields_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_QUADTREE_WRITER_H_
