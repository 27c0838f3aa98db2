// QuadtreeReader<Node>: the reader of the quadtree "idx" section through
// which every layered content file finds the leaves that cover an area. Each
// content kind derives its own reader (which opens its section, keeps the
// requested mask and attaches itself to the nodes it makes) and its own node
// type (see base_quadtree_node.h for the kind hooks).
//
// Section layout (little-endian, positions are byte offsets in the section):
//   0   int32  cell width     (x step of the top grid, map units)
//   4   int32  cell height
//   8   int32  origin x       (west edge of column 0)
//   12  int32  origin y       (south edge of row 0)
//   16  int32  columns
//   20  int32  rows
//   24  uint32 x columns x rows: the top cell table, column-major (entry
//       column x rows + row): position of the cell's root node, or
//       0xFFFFFFFF for an empty cell
//   then the nodes, each: uint32 node word (bit 22 set: leaf; the word with
//   bit 22 cleared: the node id), the kind's fields, then for a leaf the
//   uint32 data offset and for an inner node four uint32 child positions
//   (lower-left, lower-right, upper-left, upper-right quarter).
//
// Boxes are not stored: a root takes its cell's box and a child a quarter of
// its parent's, split at the midpoints (truncated toward zero); quarters
// share their edges. Leaves come out cell by cell (columns outer, rows
// inner), depth first within a cell, children in stored order.
//
// Bytes from the file are hostile: the header must describe positive cells
// and a covered box inside the int range, the cell table must lie inside the
// section, a walk deeper than 32 levels (where boxes have nothing left to
// halve) or one that visits more nodes than the section can hold (children
// shared or pointing back up) is refused with kErrOverflow.
//
// Threads: none of its own; one query at a time (the walk moves the stream).
#ifndef LIBQELD_MAP_QUADTREE_READER_H_
#define LIBQELD_MAP_QUADTREE_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/list.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/memory/fast_pool_allocator.h"

namespace libqeld {
namespace map {

template <class Node>
class QuadtreeReader {
 public:
  using Mask = typename Node::Mask;
  // The caller's list of delivered leaves. Its nodes come from a fast pool
  // that Clear gives back as a whole, so a list cleared between queries
  // does not grow.
  using LeafList = container::List<Node, container::compare::Less, memory::FastPoolAllocator, false>;

  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kEmptyCell = 0xFFFFFFFF;
  static constexpr uint32_t kLeafBit = 0x00400000;
  // Boxes of 32-bit coordinates are points after 32 halvings.
  static constexpr uint32_t kMaxDepth = 32;
  // The smallest node: its word and a data offset.
  static constexpr uint32_t kMinNodeSize = 8;

  QuadtreeReader() = default;
  QuadtreeReader(const QuadtreeReader&) = delete;
  QuadtreeReader& operator=(const QuadtreeReader&) = delete;
  virtual ~QuadtreeReader() = default;

  // Reads and checks the header of the index on `stream` (not owned; it
  // must outlive the reader). kErrArgument (null stream), the stream's code,
  // kErrInvalidSize (cells of no positive size, negative counts, a cell table
  // beyond the section), kErrOverflow (a covered box beyond the int range).
  ErrorType Construct(io::IStreamInterface* stream) {
    ErrorType error_ck = header_.Read(stream);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    stream_ = stream;
    node_budget_ = header_.sectionSize / kMinNodeSize;
    return kErrNone;
  }

  // Appends to `leaves` a copy of every leaf whose box meets `query` and
  // that passes the kind's mask test with `mask` (ignored by kinds without
  // a mask). kErrNone also when nothing matched; kErrArgument for a query
  // box that is a point or the empty marker; kErrNotConstructed; the
  // stream's code, kErrOverflow (malformed tree) or kErrNoMemory, after
  // which the leaves appended so far stay in the list.
  template <class List>
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& query, const Mask* mask, List* leaves) {
    if (stream_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return kErrNotConstructed;
    }
    math::Aabb2D<int> q;
    query.GetBounds(&q);
    if (!query.Intersects(header_.bounds) || header_.Misses(q)) return kErrNone;
    if (q.IsPoint() || q.IsEmptyMarker()) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    if (header_.columns == 0 || header_.rows == 0) return kErrNone;
    const int64_t first_column = header_.FirstColumn(q.minX);
    const int64_t last_column = header_.LastColumn(q.maxX);
    const int64_t first_row = header_.FirstRow(q.minY);
    const int64_t last_row = header_.LastRow(q.maxY);
    nodes_left_ = node_budget_;
    for (int64_t column = first_column; column <= last_column; ++column) {
      for (int64_t row = first_row; row <= last_row; ++row) {
        uint32_t root = 0;
        io::StandardCoder coder(stream_);
        ErrorType error_ck = stream_->Seek(header_.CellEntryPosition(column, row));
        if (error_ck == kErrNone) error_ck = coder.Decode(&root);
        if (error_ck == kErrNone && root != kEmptyCell) {
          error_ck = stream_->Seek(root);
          if (error_ck == kErrNone) error_ck = Walk(query, mask, header_.CellBox(column, row), 0, 0, leaves);
        }
        if (error_ck != kErrNone) {
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
      }
    }
    return kErrNone;
  }

  // The box the index covers.
  const math::Aabb2D<int>& GetBounds() const { return header_.bounds; }
  int32_t GetColumns() const { return header_.columns; }
  int32_t GetRows() const { return header_.rows; }

  // Quarter `child` (0 lower-left, 1 lower-right, 2 upper-left, 3 upper-
  // right) of `box`, split at the midpoints truncated toward zero.
  static math::Aabb2D<int> Quarter(const math::Aabb2D<int>& box, uint32_t child) {
    const int mid_x = static_cast<int>((static_cast<int64_t>(box.minX) + box.maxX) / 2);
    const int mid_y = static_cast<int>((static_cast<int64_t>(box.minY) + box.maxY) / 2);
    const bool right = (child & 1u) != 0;
    const bool upper = (child & 2u) != 0;
    return math::Aabb2D<int>(right ? mid_x : box.minX, upper ? mid_y : box.minY, right ? box.maxX : mid_x,
                             upper ? box.maxY : mid_y);
  }

 protected:
  // Stores the derived reader's address in the node's `reader`.
  virtual void AttachNode(Node* node) = 0;
  // Called for every node that passed the mask test, before a leaf is
  // delivered or an inner node's children are walked. `level` comes from
  // the parent's call (0 at a cell's root) and what it is left at goes to
  // the children. A failure ends the walk with its code.
  virtual ErrorType OnMatchedNode(Node* node, uint32_t* level) {
    (void)node;
    (void)level;
    return kErrNone;
  }

  io::IStreamInterface* GetStream() const { return stream_; }

 private:
  // The node at the stream's position, with its box, `depth` levels below
  // its cell's root.
  template <class List>
  ErrorType Walk(const math::CullingInterface2D<int>& query, const Mask* mask, const math::Aabb2D<int>& box,
                 uint32_t depth, uint32_t level, List* leaves) {
    if (depth > kMaxDepth || nodes_left_ == 0) {
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    --nodes_left_;
    io::StandardCoder coder(stream_);
    uint32_t word = 0;
    ErrorType error_ck = coder.Decode(&word);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    Node node;
    node.id = word & ~kLeafBit;
    node.box = box;
    AttachNode(&node);
    if (!query.Intersects(box)) return kErrNone;
    if ((word & kLeafBit) != 0) {
      error_ck = node.DecodeLeaf(stream_);
      if (error_ck == kErrNone) error_ck = coder.Decode(&node.dataOffset);
      if (error_ck == kErrNone && Node::MatchesMask(mask, node)) {
        error_ck = OnMatchedNode(&node, &level);
        if (error_ck == kErrNone) error_ck = leaves->PushBack(node);
      }
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      return kErrNone;
    }
    error_ck = node.DecodeInternal(stream_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (!Node::MatchesMask(mask, node)) return kErrNone;
    error_ck = OnMatchedNode(&node, &level);
    uint32_t children[4];
    for (uint32_t i = 0; i < 4 && error_ck == kErrNone; ++i) error_ck = coder.Decode(&children[i]);
    for (uint32_t i = 0; i < 4 && error_ck == kErrNone; ++i) {
      error_ck = stream_->Seek(children[i]);
      if (error_ck == kErrNone) error_ck = Walk(query, mask, Quarter(box, i), depth + 1, level, leaves);
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  io::IStreamInterface* stream_ = nullptr;  // the idx section; not owned
  GridHeader header_;
  uint32_t node_budget_ = 0;     // the most nodes the section can hold
  uint32_t nodes_left_ = 0;      // of the budget, in the current query
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_QUADTREE_READER_H_
