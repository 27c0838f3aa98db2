// The landmarks product (product type 5, "landmark"): textured 3D models of
// notable buildings, each placed by a box. Sections, all required: "header"
// (90, Header), "idx" (91, the quadtree index, nodes without fields of their
// own), "data" (92, per leaf the landmarks' boxes and model positions) and
// "landmarks" (93, the models), read by the landmarks iterator into the
// shared Landmark.
//
// Life and threads as for every product file: reference counted, opened on
// one thread; GetLeafSet calls on one file must not overlap.
#ifndef LIBQELD_MAP_LANDMARKS_FILE_H_
#define LIBQELD_MAP_LANDMARKS_FILE_H_

#include <cstdint>

#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/map/content_index.h"
#include "libqeld/map/models/vertex.h"
#include "libqeld/math/aabb2d.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace landmarks {

// The "header" section: seven multi-byte counts (of which the largest
// texture, vertex and index counts are read by the map registry; the rest
// are carried only), then nine group descriptors. Read-only after Open.
class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t reserved1 = 0;
  uint32_t maxTextureBytes = 0;
  uint32_t maxVertices = 0;
  uint32_t reserved2 = 0;
  uint32_t maxIndices = 0;
  uint32_t reserved3 = 0;
  uint32_t reserved4 = 0;
  io::MultiBitGroup textureSizeGroups;
  io::MultiBitGroup anchorGroups;
  io::MultiBitGroup vertexCountGroups;
  io::MultiBitGroup extraCountGroups;
  io::MultiBitGroup indexCountGroups;
  io::MultiBitGroup indexDeltaGroups;
  io::MultiBitGroup positionGroups;
  io::MultiBitGroup normalGroups;
  io::MultiBitGroup texCoordGroups;
};

// One decoded landmark, shared by the landmarks layer. Capacities are fixed
// by Construct; one thread at a time.
class Landmark : public libcommon::base::Base<> {
 public:
  Landmark() = default;
  virtual ~Landmark();
  Landmark(const Landmark&) = delete;
  Landmark& operator=(const Landmark&) = delete;

  // Vertex, index and texture counts 0 and arrays of the given capacities
  // (replacing earlier ones). kErrNoMemory, also when a byte size does not
  // fit 32 bits.
  ErrorType Construct(uint32_t vertex_capacity, uint32_t index_capacity, uint32_t texture_capacity);

  uint32_t vertexCount = 0;
  uint32_t extraCount = 0;  // carried, not used
  uint32_t indexCount = 0;
  uint32_t reserved = 0;
  int32_t anchorX = 0;  // map units
  int32_t anchorY = 0;
  math::Aabb2D<int> box;
  models::Vertex* vertices = nullptr;  // owned
  uint16_t* indices = nullptr;         // owned
  uint8_t* texture = nullptr;          // owned
  uint32_t leafIndex = 0;  // landmarks of the leaf still to read when read
  uint32_t vertexCapacity = 0;
  uint32_t indexCapacity = 0;
  uint32_t textureCapacity = 0;

 private:
  void Release();
};

class QuadtreeReader;
class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {};
class QuadtreeReader : public ContentQuadtreeReader<QuadtreeReader, QuadtreeNode> {};

class File : public IndexedContentFile<QuadtreeReader, Header> {
 public:
  static constexpr int32_t kHeaderSection = 90;
  static constexpr int32_t kIdxSection = 91;
  static constexpr int32_t kDataSection = 92;
  static constexpr int32_t kModelSection = 93;

  explicit File(const uint16_t& product_id);
  ~File() override;
};

}  // namespace landmarks
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LANDMARKS_FILE_H_
