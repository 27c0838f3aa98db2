// polygons::Iterator<>: decodes the area polygons of one leaf of a road
// layer's polygons index, class by class, simplifying each ring to a
// tolerance but keeping every point near the leaf's border, so polygons cut
// at leaf borders join without gaps. IsNearLeafBorder is the border test
// that the line readers share.
//
// Leaf data (at the leaf's data offset in "polygons/data"): a uint32 bit
// position for each class present in the leaf's mask (bit c set, bit 20 + c
// clear), in class order, then the end position; the positions count from
// the leaf's first bit and are never 0. A polygon: its ring count (Huffman),
// then the exterior ring (point count, the first point absolute for the
// first polygon of the class, else relative to the previous polygon's first
// point, then deltas) and the holes (point count, first point relative to
// the previous ring's last point, deltas).
//
// Hostile data: a zero class position gives kErrBadStream at Prepare;
// rings or points beyond the polygon's room give kErrOverflow with nothing
// written past it; Begin on a class absent from the leaf (or above 19)
// gives kErrArgument.
//
// One thread at a time per iterator.
#ifndef LIBQELD_MAP_POLYGONS_ITERATOR_H_
#define LIBQELD_MAP_POLYGONS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/map/base_quadtree_iterator.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/map/polygons/polygon.h"
#include "libqeld/math/aabb2d.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace polygons {

template <bool Unused = false>
class Iterator : public BaseQuadtreeIterator<QuadtreeNode, File> {
  using Base = BaseQuadtreeIterator<QuadtreeNode, File>;
  using Base::bitStream_;
  using Base::file_;
  using Base::node_;

 public:
  Iterator() = default;
  ~Iterator() override = default;

  // True when x lies within `tolerance` of the box's minimum or maximum x,
  // or y within it of the minimum or maximum y (the point need not lie
  // inside the box). Differences are taken in 64-bit.
  static bool IsNearLeafBorder(const math::Aabb2D<int32_t>& box, int32_t x, int32_t y, uint32_t tolerance) {
    return Near(x, box.minX, tolerance) || Near(x, box.maxX, tolerance) || Near(y, box.minY, tolerance) ||
           Near(y, box.maxY, tolerance);
  }

  ErrorType Construct(File* file) override {
    ErrorType error_ck = Base::Construct(file);
    if (error_ck == kErrNone && (file->GetLayer() == nullptr || file->GetHeader() == nullptr)) error_ck = kErrArgument;
    if (error_ck == kErrNone) error_ck = Base::OpenData(file->GetLayer(), RoadMapLayer::kSectionPolygonsData);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType Prepare(const QuadtreeNode& leaf) override {
    if (bitStream_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return kErrNotConstructed;
    }
    node_ = leaf;
    classEnd_ = 0;
    polygonIndex_ = 0;
    const uint64_t base = uint64_t{leaf.dataOffset} * 8;
    ErrorType error_ck = bitStream_->SeekBits(base);
    for (uint32_t c = 0; c < kClassCount && error_ck == kErrNone; ++c) {
      classStart_[c] = -1;
      if (((leaf.classMask >> c) & 1u) == 0 || ((leaf.classMask >> (20 + c)) & 1u) != 0) continue;
      uint32_t v = 0;
      error_ck = ReadLittleEndian32(bitStream_, &v);
      // A class's data never starts at the table: 0 is no position.
      if (error_ck == kErrNone && v == 0) error_ck = kErrBadStream;
      if (error_ck == kErrNone) classStart_[c] = static_cast<int64_t>(base + v);
    }
    uint32_t end = 0;
    if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bitStream_, &end);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    leafEnd_ = static_cast<int64_t>(base + end);
    return kErrNone;
  }

  ErrorType Begin(uint32_t polygon_class, uint32_t tolerance) {
    if (bitStream_ == nullptr || polygon_class >= kClassCount || classStart_[polygon_class] < 0) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    ErrorType error_ck = bitStream_->SeekBits(static_cast<uint64_t>(classStart_[polygon_class]));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    polygonIndex_ = 0;
    currentClass_ = polygon_class;
    tolerance_ = tolerance;
    classEnd_ = leafEnd_;
    for (uint32_t c = polygon_class + 1; c < kClassCount; ++c) {
      if (classStart_[c] >= 0) {
        classEnd_ = classStart_[c];
        break;
      }
    }
    return kErrNone;
  }

  ErrorType Next(Polygon* polygon) {
    uint64_t position = 0;
    ErrorType error_ck = bitStream_ != nullptr ? bitStream_->TellBits(&position) : kErrNotConstructed;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (static_cast<int64_t>(position) >= classEnd_) return kErrIteratorEnd;
    error_ck = DecodeExteriorRing(polygon);
    if (error_ck == kErrNone) {
      polygon->ringEnds[0] = polygon->GetPointCount();
      polygon->polygonClass = static_cast<int32_t>(currentClass_);
    }
    for (uint32_t i = 1; i < polygon->ringCount && error_ck == kErrNone; ++i) {
      error_ck = DecodeInteriorRing(polygon);
      if (error_ck == kErrNone) polygon->ringEnds[i] = polygon->GetPointCount();
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    ++polygonIndex_;
    return kErrNone;
  }

  ErrorType ReadPolygonNumRings(Polygon* polygon) {
    unsigned int rings = 0;
    ErrorType error_ck = file_->GetHeader()->ringCoder.Decode(&rings, bitStream_);
    if (error_ck == kErrNone && rings == 0) error_ck = kErrGeneral;
    // More rings than the shared polygon holds: refused, nothing written.
    if (error_ck == kErrNone && rings > polygon->ringCapacity) error_ck = kErrOverflow;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    polygon->ringCount = rings;
    return kErrNone;
  }

  ErrorType DecodeExteriorRing(Polygon* polygon) {
    ErrorType error_ck = ReadPolygonNumRings(polygon);
    uint32_t count = 0;
    if (error_ck == kErrNone) error_ck = io::MultiBitCoder(bitStream_, &file_->GetHeader()->countGroups).Decode(&count);
    if (error_ck == kErrNone) polygon->SetPointCount(0);
    if (error_ck == kErrNone && polygonIndex_ == 0) {
      io::MultiBitCoder points(bitStream_, &file_->GetHeader()->pointGroups);
      uint32_t x = 0;
      uint32_t y = 0;
      error_ck = points.Decode(&x);
      if (error_ck == kErrNone) error_ck = points.Decode(&y);
      anchorX_ = static_cast<int32_t>(static_cast<uint32_t>(node_.box.minX) + x);
      anchorY_ = static_cast<int32_t>(static_cast<uint32_t>(node_.box.minY) + y);
      anchorZ_ = 0;
    } else if (error_ck == kErrNone) {
      int32_t dx = 0;
      int32_t dy = 0;
      error_ck = ReadDelta(&dx, &dy);
      anchorX_ = Add(anchorX_, dx);
      anchorY_ = Add(anchorY_, dy);
    }
    if (error_ck == kErrNone) {
      lastX_ = anchorX_;
      lastY_ = anchorY_;
      lastZ_ = anchorZ_;
      error_ck = Put(polygon, lastX_, lastY_);
    }
    if (error_ck == kErrNone && count > 0) error_ck = DecodeDeltas(polygon, count - 1);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType DecodeInteriorRing(Polygon* polygon) {
    uint32_t count = 0;
    ErrorType error_ck = io::MultiBitCoder(bitStream_, &file_->GetHeader()->countGroups).Decode(&count);
    int32_t dx = 0;
    int32_t dy = 0;
    if (error_ck == kErrNone) error_ck = ReadDelta(&dx, &dy);
    if (error_ck == kErrNone) {
      lastX_ = Add(lastX_, dx);
      lastY_ = Add(lastY_, dy);
      error_ck = Put(polygon, lastX_, lastY_);
    }
    if (error_ck == kErrNone && count > 0) error_ck = DecodeDeltas(polygon, count - 1);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

 private:
  static bool Near(int32_t a, int32_t b, uint32_t tolerance) {
    const int64_t difference = int64_t{a} - b;
    return static_cast<uint64_t>(difference < 0 ? -difference : difference) <= uint64_t{tolerance};
  }
  static int32_t Add(int32_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

  ErrorType ReadDelta(int32_t* dx, int32_t* dy) {
    io::MultiBitCoder deltas(bitStream_, &file_->GetHeader()->deltaGroups);
    ErrorType error_ck = deltas.Decode(dx);
    if (error_ck == kErrNone) error_ck = deltas.Decode(dy);
    return error_ck;
  }

  // Appends (x, y) relative to the leaf box's centre.
  ErrorType Put(Polygon* polygon, int32_t x, int32_t y) {
    if (polygon->GetPointCount() >= polygon->GetCapacity()) return kErrOverflow;
    const int64_t cx = (int64_t{node_.box.minX} + node_.box.maxX) / 2;
    const int64_t cy = (int64_t{node_.box.minY} + node_.box.maxY) / 2;
    return polygon->AddPoint({static_cast<float>(int64_t{x} - cx), static_cast<float>(int64_t{y} - cy), 0.0f});
  }

  // `count` deltas from `last`, dropping points within the tolerance that
  // lie away from the leaf's border; the ring's last point always stays.
  ErrorType DecodeDeltas(Polygon* polygon, uint32_t count) {
    int64_t sx = 0;
    int64_t sy = 0;
    int32_t x = lastX_;
    int32_t y = lastY_;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t dx = 0;
      int32_t dy = 0;
      ErrorType error_ck = ReadDelta(&dx, &dy);
      if (error_ck != kErrNone) return error_ck;
      sx += dx;
      sy += dy;
      x = Add(lastX_, sx);
      y = Add(lastY_, sy);
      const bool far = static_cast<uint64_t>(sx < 0 ? -sx : sx) > tolerance_ ||
                       static_cast<uint64_t>(sy < 0 ? -sy : sy) > tolerance_;
      if (IsNearLeafBorder(node_.box, x, y, 1) || far) {
        error_ck = Put(polygon, x, y);
        if (error_ck != kErrNone) return error_ck;
        lastX_ = x;
        lastY_ = y;
        sx = 0;
        sy = 0;
      }
    }
    if (sx != 0 || sy != 0) {
      ErrorType error_ck = Put(polygon, x, y);
      if (error_ck != kErrNone) return error_ck;
      lastX_ = x;
      lastY_ = y;
    }
    return kErrNone;
  }

  uint32_t currentClass_ = 0;
  int64_t classEnd_ = 0;
  uint32_t polygonIndex_ = 0;
  int32_t anchorX_ = 0;
  int32_t anchorY_ = 0;
  int32_t anchorZ_ = 0;
  uint32_t tolerance_ = 0;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
  int32_t lastZ_ = 0;
  int64_t classStart_[kClassCount] = {};
  int64_t leafEnd_ = 0;
};

}  // namespace polygons
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POLYGONS_ITERATOR_H_
