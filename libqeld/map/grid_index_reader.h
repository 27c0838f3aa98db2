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
class WorldMapLayer;

// The header of a quadtree "idx" section: cell size, origin, counts, where
// the cell table starts and the box the grid covers.
struct GridHeader {
  static constexpr uint32_t kEmptyCell = 0xFFFFFFFF;

  // Reads and checks the header at position 0 of `stream`: kErrArgument
  // (null stream), the stream's code, kErrInvalidSize (cells of no positive
  // size, negative counts, a cell table beyond the section), kErrOverflow
  // (a covered box beyond the int range).
  ErrorType Read(io::IStreamInterface* stream);
  // The first and last column (row) that the range `min` .. `max` meets,
  // clamped to the grid: 64-bit quotients truncated toward zero.
  int64_t FirstColumn(int min) const { return Clamp((static_cast<int64_t>(min) - originX) / cellWidth, columns); }
  int64_t LastColumn(int max) const { return Clamp((static_cast<int64_t>(max) - originX) / cellWidth, columns); }
  int64_t FirstRow(int min) const { return Clamp((static_cast<int64_t>(min) - originY) / cellHeight, rows); }
  int64_t LastRow(int max) const { return Clamp((static_cast<int64_t>(max) - originY) / cellHeight, rows); }
  // The box of a cell and the position of its table entry.
  math::Aabb2D<int> CellBox(int64_t column, int64_t row) const {
    const int min_x = static_cast<int>(originX + column * cellWidth);
    const int min_y = static_cast<int>(originY + row * cellHeight);
    return math::Aabb2D<int>(min_x, min_y, min_x + cellWidth, min_y + cellHeight);
  }
  uint32_t CellEntryPosition(int64_t column, int64_t row) const {
    return cellTableStart + static_cast<uint32_t>((column * rows + row) * 4);
  }
  // Whether the box `q` lies beside the covered box.
  bool Misses(const math::Aabb2D<int>& q) const {
    return bounds.maxX < q.minX || bounds.maxY < q.minY || bounds.minX > q.maxX || bounds.minY > q.maxY;
  }

  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  uint32_t cellTableStart = 0;
  uint32_t sectionSize = 0;
  math::Aabb2D<int> bounds;

 private:
  static int64_t Clamp(int64_t index, int32_t count) {
    if (index < 0) return 0;
    return index > count - 1 ? count - 1 : index;
  }
};

inline ErrorType GridHeader::Read(io::IStreamInterface* stream) {
  if (stream == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  io::StandardCoder coder(stream);
  ErrorType error_ck = stream->Seek(0);
  if (error_ck == kErrNone) error_ck = stream->Size(&sectionSize);
  if (error_ck == kErrNone) error_ck = coder.Decode(&cellWidth);
  if (error_ck == kErrNone) error_ck = coder.Decode(&cellHeight);
  if (error_ck == kErrNone) error_ck = coder.Decode(&originX);
  if (error_ck == kErrNone) error_ck = coder.Decode(&originY);
  if (error_ck == kErrNone) error_ck = coder.Decode(&columns);
  if (error_ck == kErrNone) error_ck = coder.Decode(&rows);
  if (error_ck == kErrNone) error_ck = stream->Tell(&cellTableStart);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (cellWidth <= 0 || cellHeight <= 0 || columns < 0 || rows < 0 ||
      cellTableStart + static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) * 4 > sectionSize) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  const int64_t max_x = static_cast<int64_t>(originX) + static_cast<int64_t>(columns) * cellWidth;
  const int64_t max_y = static_cast<int64_t>(originY) + static_cast<int64_t>(rows) * cellHeight;
  if (max_x > INT32_MAX || max_y > INT32_MAX) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  bounds = math::Aabb2D<int>(originX, originY, static_cast<int>(max_x), static_cast<int>(max_y));
  return kErrNone;
}

// A cell of the road or store map grid; its owner is the map file.
struct GridLeaf : public BaseQuadtreeNode<GridIndexReader> {
  void SetOwner(BaseMapFile* owner) { mapFile = owner; }

  int8_t reservedByte = 0;
  // The cell's table entry.
  uint32_t cellEntry = 0xFFFFFFFF;
  // The map file the query named (not owned).
  BaseMapFile* mapFile = nullptr;
};

// A cell of a world map layer's grid; its owner is the layer, so the
// layer's iterators can refuse a cell of the other layer.
struct WorldGridLeaf : public GridLeaf {
  void SetOwner(const WorldMapLayer* owner) { layer = owner; }

  const WorldMapLayer* layer = nullptr;
};

class GridIndexReader {
 public:
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kEmptyCell = GridHeader::kEmptyCell;

  // Keeps the stream (not owned; the caller's "idx" stream).
  explicit GridIndexReader(io::IStreamInterface* stream) : stream_(stream) {}
  GridIndexReader(const GridIndexReader&) = delete;
  GridIndexReader& operator=(const GridIndexReader&) = delete;

  // Reads and checks the header (see GridHeader::Read).
  ErrorType Construct() {
    ErrorType error_ck = header_.Read(stream_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Appends a leaf of type Leaf for every non-empty cell that `query` meets,
  // column by column, row by row within a column; each leaf names `owner`
  // (Leaf::SetOwner: the map file, or the world map layer). The stream's
  // code or the list's (kErrNoMemory) ends the query; leaves appended so
  // far stay.
  template <class Leaf, class Owner, class List>
  ErrorType GetLeafSet(Owner owner, const math::CullingInterface2D<int>& query, List* leaves);

  const GridHeader& GetHeader() const { return header_; }
  const math::Aabb2D<int>& GetBounds() const { return header_.bounds; }
  int32_t GetOriginX() const { return header_.originX; }
  int32_t GetOriginY() const { return header_.originY; }

 private:
  io::IStreamInterface* stream_;
  GridHeader header_;
};

template <class Leaf, class Owner, class List>
ErrorType GridIndexReader::GetLeafSet(Owner owner, const math::CullingInterface2D<int>& query, List* leaves) {
  math::Aabb2D<int> q;
  query.GetBounds(&q);
  if (!query.Intersects(header_.bounds) || header_.Misses(q)) return kErrNone;
  if (header_.columns == 0 || header_.rows == 0) return kErrNone;
  const int64_t first_column = header_.FirstColumn(q.minX);
  const int64_t last_column = header_.LastColumn(q.maxX);
  const int64_t first_row = header_.FirstRow(q.minY);
  const int64_t last_row = header_.LastRow(q.maxY);
  io::StandardCoder coder(stream_);
  for (int64_t column = first_column; column <= last_column; ++column) {
    for (int64_t row = first_row; row <= last_row; ++row) {
      uint32_t entry = kEmptyCell;
      ErrorType error_ck = stream_->Seek(header_.CellEntryPosition(column, row));
      if (error_ck == kErrNone) error_ck = coder.Decode(&entry);
      if (error_ck == kErrNone && entry != kEmptyCell) {
        Leaf leaf;
        leaf.box = header_.CellBox(column, row);
        leaf.reader = this;
        leaf.cellEntry = entry;
        leaf.SetOwner(owner);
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
