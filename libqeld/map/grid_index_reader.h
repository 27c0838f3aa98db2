// GridIndexReader: the top grid of a quadtree "idx" section (header and
// column-major cell table; see quadtree_reader.h for the layout). It finds
// the cells that a query box meets and delivers one grid leaf per cell that
// holds a tree: the cell's box, its table entry (for a road index the
// position of the cell's root node) and the map file the query named. The
// road layers walk each cell's tree with QuadtreeIndexReader; the store and
// world maps read their cell entries their own way (GridLeaf, WorldGridLeaf).
//
// Unlike the content readers' index, a point box is a valid query here (a
// snap at one position). Header checks: cells of no positive size, negative
// counts or a cell table beyond the section give kErrInvalidSize; a covered
// box beyond the int range kErrOverflow.
//
// Threads: none of its own; the owner serialises queries (they move the
// stream).
#ifndef LIBQELD_MAP_GRID_INDEX_READER_H_
#define LIBQELD_MAP_GRID_INDEX_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {

class BaseMapFile;
class GridIndexReader;

struct GridLeaf : public BaseQuadtreeNode<GridIndexReader> {
  int8_t reservedByte = 0;
  // The cell's table entry.
  uint32_t cellEntry = 0xFFFFFFFF;
  // The map file the query named (not owned).
  BaseMapFile* mapFile = nullptr;
};

struct WorldGridLeaf : public GridLeaf {};

class GridIndexReader {
 public:
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kEmptyCell = 0xFFFFFFFF;

  // Keeps the stream (not owned; the caller's "idx" stream).
  explicit GridIndexReader(io::IStreamInterface* stream) : stream_(stream) {}
  GridIndexReader(const GridIndexReader&) = delete;
  GridIndexReader& operator=(const GridIndexReader&) = delete;

  // Reads and checks the header.
  ErrorType Construct();

  // Appends a leaf of type Leaf for every non-empty cell that `query` meets,
  // column by column, row by row within a column. The stream's code or the
  // list's (kErrNoMemory) ends the query; leaves appended so far stay.
  template <class Leaf, class List>
  ErrorType GetLeafSet(BaseMapFile* map_file, const math::CullingInterface2D<int>& query, List* leaves);

  const math::Aabb2D<int>& GetBounds() const { return bounds_; }
  int32_t GetOriginX() const { return originX_; }
  int32_t GetOriginY() const { return originY_; }
  int32_t GetCellWidth() const { return cellWidth_; }
  int32_t GetCellHeight() const { return cellHeight_; }
  int32_t GetColumns() const { return columns_; }
  int32_t GetRows() const { return rows_; }

 private:
  static int64_t Clamp(int64_t index, int32_t count) {
    if (index < 0) return 0;
    return index > count - 1 ? count - 1 : index;
  }

  io::IStreamInterface* stream_;
  int32_t cellWidth_ = 0;
  int32_t cellHeight_ = 0;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  uint32_t cellTableStart_ = 0;
  math::Aabb2D<int> bounds_;
};

inline ErrorType GridIndexReader::Construct() {
  if (stream_ == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  uint32_t size = 0;
  io::StandardCoder coder(stream_);
  ErrorType error_ck = stream_->Seek(0);
  if (error_ck == kErrNone) error_ck = stream_->Size(&size);
  if (error_ck == kErrNone) error_ck = coder.Decode(&cellWidth_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&cellHeight_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&originX_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&originY_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&columns_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&rows_);
  if (error_ck == kErrNone) error_ck = stream_->Tell(&cellTableStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (cellWidth_ <= 0 || cellHeight_ <= 0 || columns_ < 0 || rows_ < 0 ||
      cellTableStart_ + static_cast<uint64_t>(columns_) * static_cast<uint64_t>(rows_) * 4 > size) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  const int64_t max_x = static_cast<int64_t>(originX_) + static_cast<int64_t>(columns_) * cellWidth_;
  const int64_t max_y = static_cast<int64_t>(originY_) + static_cast<int64_t>(rows_) * cellHeight_;
  if (max_x > INT32_MAX || max_y > INT32_MAX) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  bounds_ = math::Aabb2D<int>(originX_, originY_, static_cast<int>(max_x), static_cast<int>(max_y));
  return kErrNone;
}

template <class Leaf, class List>
ErrorType GridIndexReader::GetLeafSet(BaseMapFile* map_file, const math::CullingInterface2D<int>& query,
                                      List* leaves) {
  math::Aabb2D<int> q;
  query.GetBounds(&q);
  if (!query.Intersects(bounds_)) return kErrNone;
  if (bounds_.maxX < q.minX || bounds_.maxY < q.minY || bounds_.minX > q.maxX || bounds_.minY > q.maxY) {
    return kErrNone;
  }
  if (columns_ == 0 || rows_ == 0) return kErrNone;
  // 64-bit quotients truncate toward zero: a minimum just below the origin
  // gives 0, further below a negative index, both clamped to 0.
  const int64_t first_column = Clamp((static_cast<int64_t>(q.minX) - originX_) / cellWidth_, columns_);
  const int64_t first_row = Clamp((static_cast<int64_t>(q.minY) - originY_) / cellHeight_, rows_);
  const int64_t last_column = Clamp((static_cast<int64_t>(q.maxX) - originX_) / cellWidth_, columns_);
  const int64_t last_row = Clamp((static_cast<int64_t>(q.maxY) - originY_) / cellHeight_, rows_);
  io::StandardCoder coder(stream_);
  for (int64_t column = first_column; column <= last_column; ++column) {
    for (int64_t row = first_row; row <= last_row; ++row) {
      uint32_t entry = kEmptyCell;
      ErrorType error_ck = stream_->Seek(cellTableStart_ + static_cast<uint32_t>((column * rows_ + row) * 4));
      if (error_ck == kErrNone) error_ck = coder.Decode(&entry);
      if (error_ck == kErrNone && entry != kEmptyCell) {
        Leaf leaf;
        const int min_x = static_cast<int>(originX_ + column * cellWidth_);
        const int min_y = static_cast<int>(originY_ + row * cellHeight_);
        leaf.box = math::Aabb2D<int>(min_x, min_y, min_x + cellWidth_, min_y + cellHeight_);
        leaf.reader = this;
        leaf.cellEntry = entry;
        leaf.mapFile = map_file;
        error_ck = leaves->PushBack(leaf);
      }
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRID_INDEX_READER_H_
