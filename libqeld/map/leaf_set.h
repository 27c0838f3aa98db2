// LeafSet: the road geometry leaves to decode for a box and a set of road
// levels, filled by the road layers' GetLeafSet (possibly several layers and
// map files in a row) and read by whoever decodes road geometry.
//
// `leaves` is the result: the leaves the index walk selected, in walk order,
// then the overlap leaves LoadOverlaps added: neighbours listed in the leaf
// headers of the walk's candidates with a level of the mask, not selected by
// the walk. Each overlap leaf is added once per layer, with the union of the
// levels under which it was listed. The working members (selected ids,
// candidates, overlap ids, one leaf's neighbour list) are emptied after each
// layer's query, so the ids of two map files never meet.
//
// A caller reusing a set empties GetLeaves() itself (Clear). One caller and
// one thread; the layer holds its mutex while it fills the set.
#ifndef LIBQELD_MAP_LEAF_SET_H_
#define LIBQELD_MAP_LEAF_SET_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/geometry/leaf_header.h"
#include "libqeld/map/quad_tree_leaf.h"
#include "libqeld/memory/fast_pool_allocator.h"

namespace libqeld {
namespace map {
namespace geometry {
class Iterator;
class RoadMapLayerInterface;
}  // namespace geometry

// One entry of a leaf's overlap list.
struct OverlapDetail {
  uint32_t leafId;
  uint16_t tagMask;
  bool operator<(const OverlapDetail& other) const { return leafId < other.leafId; }
};

class LeafSet {
 public:
  using LeafList = container::List<QuadTreeLeaf, container::compare::Less, memory::FastPoolAllocator, false>;
  using IdSet = container::Set<uint32_t>;
  using DetailList = container::List<OverlapDetail, container::compare::Less, memory::FastPoolAllocator, false>;

  LeafSet() = default;
  LeafSet(const LeafSet&) = delete;
  LeafSet& operator=(const LeafSet&) = delete;

  // Constructs the members; the first failure's code.
  ErrorType Construct();
  // Appends a copy of the leaf to the result and remembers its id as
  // selected. kErrNoMemory.
  ErrorType InsertLeaf(const QuadTreeLeaf& leaf);
  // Appends a copy of the leaf to the candidates. kErrNoMemory.
  ErrorType AddCandidate(const QuadTreeLeaf& leaf);
  // Adds the overlap leaves of the candidates, all of which must belong to
  // `layer` (kErrInvalidContext otherwise); `*mask` the requested levels.
  // Leaves added before a failure stay; the working members are emptied in
  // every case.
  ErrorType LoadOverlaps(geometry::RoadMapLayerInterface* layer, const uint16_t* mask);
  // Empties the working members; the result is not touched.
  void ClearWorkingSets();

  LeafList& GetLeaves() { return leaves_; }
  const LeafList& GetLeaves() const { return leaves_; }

 private:
  // Adds the overlap leaves listed by `candidate`.
  // `*loi` is the layer's "loi" stream, opened on first use.
  ErrorType LoadOverlapsOf(geometry::RoadMapLayerInterface* layer, uint16_t mask, geometry::Iterator* iterator,
                           io::IStreamInterface** loi, const QuadTreeLeaf& candidate);
  // ORs `tag_mask` into the overlap leaf `leaf_id` of `layer` in the result.
  void MergeOverlap(geometry::RoadMapLayerInterface* layer, uint32_t leaf_id, uint16_t tag_mask);

  LeafList leaves_;
  IdSet leafIds_;
  LeafList candidates_;
  IdSet overlapIds_;
  DetailList overlapDetails_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LEAF_SET_H_
