// The buildings product (product type 3, "building"): the 3D blocks of an
// area. Sections, all required: "header" (0, FileHeader), "idx" (1, the
// quadtree index of the leaves, nodes without fields of their own) and
// "data" (2, the buildings of each leaf, decoded by the buildings iterator
// into the shared Building).
//
// Leaf layout in "data" (a bit stream at the leaf's data offset): building
// count (multi-byte); per building the outline point count d, the triangle
// count e, the height h (multi-byte each), d outline points as signed dx, dy
// (multi-bit, deltaGroups; the first from the leaf box's lower-left corner,
// then each from the previous point), then 3e vertex indices (unsigned
// multi-bit, indexGroups) into the 2d points of the Building.
//
// Life and threads as for every product file: reference counted, opened on
// one thread; GetLeafSet calls on one file must not overlap.
#ifndef LIBQELD_MAP_BUILDINGS_FILE_H_
#define LIBQELD_MAP_BUILDINGS_FILE_H_

#include <cstdint>

#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/content_index.h"
#include "libqeld/math/vector3d.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace buildings {

// The "header" section: four multi-byte counts (largest outline, largest
// triangle count, two values nothing reads), then the group descriptors of
// the vertex indices and of the outline deltas. Read-only after Open.
class FileHeader : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t maxOutlinePoints = 0;
  uint32_t maxTriangles = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  io::MultiBitGroup indexGroups;
  io::MultiBitGroup deltaGroups;
};

// One decoded building, shared by the buildings layer: points 0 to d - 1
// are the outline at the top (z = h), points d to 2d - 1 the same outline on
// the ground; three uint16 indices per triangle. Capacities are fixed by
// Construct; one thread at a time.
class Building : public libcommon::base::Base<> {
 public:
  using Point = math::Vector3D<int32_t>;

  Building() = default;
  virtual ~Building();
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;

  // Counts 0 and arrays for `point_capacity` points and `triangle_capacity`
  // triangles (replacing earlier ones). kErrNoMemory, also when a byte size
  // does not fit 32 bits.
  ErrorType Construct(uint32_t point_capacity, uint32_t triangle_capacity);

  // The address of point `index`; unchecked.
  virtual Point* GetPoint(uint32_t index) { return &points[index]; }
  virtual uint32_t GetPointCount() const { return pointCount; }

  uint32_t pointCount = 0;
  uint32_t indexCount = 0;
  Point* points = nullptr;     // owned
  uint16_t* indices = nullptr;  // owned
  uint32_t pointCapacity = 0;
  uint32_t indexCapacity = 0;

 private:
  void Release();
};

class QuadtreeReader;
class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {};
class QuadtreeReader : public ContentQuadtreeReader<QuadtreeReader, QuadtreeNode> {};

class File : public IndexedContentFile<QuadtreeReader, FileHeader> {
 public:
  static constexpr int32_t kHeaderSection = 0;
  static constexpr int32_t kIdxSection = 1;
  static constexpr int32_t kDataSection = 2;

  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace buildings
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BUILDINGS_FILE_H_
