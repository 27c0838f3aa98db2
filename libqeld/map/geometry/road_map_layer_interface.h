// RoadMapLayerInterface: what the road geometry decoders use of one road
// layer ("simplex/" or "complex/") of a road map: its geometry header, its
// origin, streams over its "data" (section 2) and "loi" (section 3) entries,
// the 10-bit map id of its map and the street id reader of its map's search
// data. The road map file's layers implement it; tests serve layers from
// memory through it.
//
// "loi" layout: one 6-byte record per leaf in leaf-id order from the
// header's firstLeafId: the leaf's 32-bit byte offset in "data", then its
// 16-bit tag mask, both little-endian.
//
// Threads: the layer is read-only once open; each decoder opens streams of
// its own, which belong to one thread at a time.
#ifndef LIBQELD_MAP_GEOMETRY_ROAD_MAP_LAYER_INTERFACE_H_
#define LIBQELD_MAP_GEOMETRY_ROAD_MAP_LAYER_INTERFACE_H_

#include <cstdint>
#include <memory>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/quad_tree_leaf.h"

namespace libqeld {
namespace map {

class KeptEdgeLeaf;

namespace geometry {

// The street ids of the edges of one leaf, in edge-stream order, one list
// per edge. Prepare fetches a leaf, Begin starts at its first edge, Next
// advances by one edge (the list form fills the ids of the edge it
// advances to); kErrNotFound past the leaf's entries.
class StreetIdReaderInterface {
 public:
  virtual ~StreetIdReaderInterface() = default;
  virtual ErrorType Prepare(uint32_t leaf_id) = 0;
  virtual ErrorType Begin() = 0;
  virtual ErrorType Next() = 0;
  virtual ErrorType Next(container::List<uint32_t>* street_ids) = 0;
  // The ids Next(street_ids) would have given for the edge the last Next
  // read, when that Next answered kErrNone.
  virtual ErrorType Current(container::List<uint32_t>* street_ids) = 0;

  // Where the reader stands between two edges of the leaf it has begun on,
  // to come back to (after Begin on the same leaf) with Seek; a reader that
  // cannot answers kErrNotSupported.
  struct Position {
    uint64_t bits = 0;
    uint32_t strand = 0;
    uint32_t counter = 0;
  };
  virtual ErrorType Tell(Position* out) {
    (void)out;
    return kErrNotSupported;
  }
  virtual ErrorType Seek(const Position& at) {
    (void)at;
    return kErrNotSupported;
  }

 protected:
  StreetIdReaderInterface() = default;
};

class RoadMapLayerInterface {
 public:
  static constexpr int32_t kSectionData = 2;
  static constexpr int32_t kSectionLoi = 3;
  static constexpr uint32_t kLoiRecordSize = 6;

  virtual ~RoadMapLayerInterface() = default;

  virtual const Header* GetGeometryHeader() const = 0;
  // The origin of the leaf boxes, in map units.
  virtual void GetOrigin(int32_t* x, int32_t* y) const = 0;
  // A new stream over the layer's section `section_id` (2 or 3), position 0
  // at the section's first byte, owned by the caller (kErrNoMemory, or the
  // map file's code).
  virtual ErrorType StreamFactory(io::IStreamInterface** out, int32_t section_id) = 0;
  virtual uint16_t GetMapId() const = 0;
  // A new street id reader of the layer's map, owned by the caller.
  virtual ErrorType CreateStreetIdReader(StreetIdReaderInterface** out) = 0;

  // Opens section `section_id` into `*kept` when it holds no stream yet
  // (a failed open leaves it null and answers the factory's code); a kept
  // stream is used as it is. The caller owns the kept stream.
  ErrorType OpenKeptStream(io::IStreamInterface** kept, int32_t section_id);

  // Reads leaf `leaf_id`'s record from the "loi" stream. A leaf id below
  // the header's firstLeafId, or one whose record lies beyond 32-bit
  // offsets, gives kErrInvalidLeafId; stream failures come back with an
  // error line.
  ErrorType GetLeafOffsetAndTagmaskById(io::IStreamInterface* loi, uint32_t leaf_id, uint32_t* offset,
                                        uint16_t* tag_mask) const;
  // Leaf `leaf_id` of this layer as the index names it (id, offset, tag
  // mask and layer set; the box left as it was), through the "loi" stream
  // kept in `*kept_loi` (opened on first use). kErrInvalidLeafId for
  // 0x3FFFFF.
  ErrorType FindLeaf(io::IStreamInterface** kept_loi, uint32_t leaf_id, QuadTreeLeaf* leaf);
  // What the layer keeps of the edge decoder's decoding of `leaf` (with
  // street ids when `streets`), for the walk at a node; null when nothing
  // is kept, always by default.
  virtual std::shared_ptr<const KeptEdgeLeaf> FindKeptLeaf(const QuadTreeLeaf& leaf, bool streets);

 protected:
  RoadMapLayerInterface() = default;
};

}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_ROAD_MAP_LAYER_INTERFACE_H_
