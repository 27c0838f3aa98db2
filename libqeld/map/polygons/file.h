// The area polygons of a road layer (sea, land use, water, parks, built-up
// areas, buildings ...): "polygons/header", "polygons/idx" and
// "polygons/data" of the layer.
//
// Header (byte-wise): the largest ring count of a polygon, the largest
// point count of a ring, the largest point count of a polygon and a fourth
// count (multi-byte each), the point, delta and count group descriptors,
// then the Huffman codebook of ring counts.
//
// Index: the quadtree index with a 64-bit class mask per node (two uint32,
// low word first): bit c, class c has data below; bit 20 + c, class c
// covers the node's whole box. The walk also reports the nodes that a class
// covers entirely (when the covering class is drawn above every cover an
// ancestor reported), with `level` set to the class's draw position.
//
// One query at a time per file (the reader moves its stream).
#ifndef LIBQELD_MAP_POLYGONS_FILE_H_
#define LIBQELD_MAP_POLYGONS_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/container/compare.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/map/quadtree_reader.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class RoadMapLayer;

namespace polygons {

constexpr uint32_t kClassCount = 20;
// Position 0 (bottom) to 19 (top): the class drawn there.
extern const uint32_t kPolygonClassDrawOrder[kClassCount];
// The class names, by class number.
extern const char* const kPolygonClassNames[kClassCount];

class FileHeader : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  using RingCoder = compression::HuffmanCoder<unsigned int, io::StandardCoder, container::compare::Less>;

  FileHeader() = default;
  ~FileHeader() override = default;

  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  RingCoder ringCoder;
  io::MultiBitGroup pointGroups;
  io::MultiBitGroup deltaGroups;
  io::MultiBitGroup countGroups;
  uint32_t maxRings = 0;
  uint32_t maxRingPoints = 0;
  uint32_t maxPolygonPoints = 0;
  uint32_t reserved = 0;
};

class QuadtreeReader;

class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {
 public:
  using Mask = uint64_t;

  ErrorType DecodeLeaf(io::IStreamInterface* in) { return DecodeMask(in); }
  ErrorType DecodeInternal(io::IStreamInterface* in) { return DecodeMask(in); }
  static bool MatchesMask(const Mask* mask, const QuadtreeNode& node) {
    return mask == nullptr || (*mask & node.classMask) != 0;
  }

  uint64_t classMask = 0;
  uint32_t level = 0;

 private:
  ErrorType DecodeMask(io::IStreamInterface* in);
};

class QuadtreeReader : public map::QuadtreeReader<QuadtreeNode>, public libcommon::base::Base<> {
 public:
  using LeafList = map::QuadtreeReader<QuadtreeNode>::LeafList;

  QuadtreeReader() = default;
  ~QuadtreeReader() override;

  // Opens the layer's "polygons/idx" and reads the index header.
  ErrorType Construct(RoadMapLayer* layer);
  // Appends the leaves of `query` whose mask meets `*mask` to `leaves` and
  // the nodes a class covers to `covers`.
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* leaves, LeafList* covers,
                       const uint64_t* mask);

 protected:
  void AttachNode(QuadtreeNode* node) override { node->reader = this; }
  ErrorType OnMatchedNode(QuadtreeNode* node, uint32_t* level) override;

 private:
  io::IStreamInterface* stream_ = nullptr;
  uint64_t maskStorage_ = 0;
  LeafList* covers_ = nullptr;
};

// The polygons of one road layer: its header and index reader.
class File : public libcommon::base::Base<> {
 public:
  explicit File(RoadMapLayer* layer) : header_(nullptr), reader_(nullptr), layer_(layer) {}
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads the header from `header_stream` (at the start of
  // "polygons/header") and opens the index.
  ErrorType Construct(io::IStreamInterface* header_stream);

  FileHeader* GetHeader() const { return header_; }
  QuadtreeReader* GetReader() const { return reader_; }
  RoadMapLayer* GetLayer() const { return layer_; }

 private:
  FileHeader* header_;
  QuadtreeReader* reader_;
  RoadMapLayer* layer_;
};

}  // namespace polygons
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POLYGONS_FILE_H_
