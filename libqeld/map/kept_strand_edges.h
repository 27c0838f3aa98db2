// KeptStrandEdges: per road leaf, what a street location look-up needs to
// answer without walking the leaf's edges again: the leaf's strand tables
// (the street ids of every strand, the area lists and which list each strand
// takes) and, for every strand met so far, its first edge in the leaf's edge
// order: where that edge's middle lies and the postal codes the edge carries.
//
// A look-up walks a leaf's edges from the first to the first edge that
// carries its street; the edges a walk passes are recorded, so the leaf's
// first `covered` edges are known. A later look-up whose answer lies among
// them (or that finds nothing in a leaf known to the end) is answered from
// what is kept, and costs the few strands of its street instead of a walk
// over the leaf: the time no longer grows with the leaf's size. Only edges
// a walk passed cleanly are recorded (no error, no log record of any kind,
// such as damaged edge records report while decoding on, no postal reader
// failure), so an answer from here is exactly the walk's.
//
// Blocks come from the engine's memory manager and count against its
// budget; at most kMaxBytes are kept, and when a block cannot be had nothing
// more is kept. Owned by one searcher's KeptStreetLeaves and bound to its
// map. One thread at a time.
#ifndef LIBQELD_MAP_KEPT_STRAND_EDGES_H_
#define LIBQELD_MAP_KEPT_STRAND_EDGES_H_

#include <cstdint>

#include "libqeld/map/postalcode_strand_edge_reader.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace map {

class KeptStrandEdges {
 public:
  static constexpr uint32_t kMaxBytes = 8u << 20;
  // Leaf ids at or above this are not kept.
  static constexpr uint32_t kMaxLeafId = 1u << 20;

  // A kept answer: the first edge of the leaf that carries the street (in
  // the range of areas when one is given).
  struct Answer {
    bool found = false;
    units::Point2D point = {0, 0};
    // The side of the street's first area in the range (3 without a range).
    uint32_t side = 3;
    // The edge's postal codes; `postalKnown` false when the walk's postal
    // reader had none to give there.
    bool postalKnown = false;
    const PostalcodeIdSide* postal = nullptr;
    uint32_t postalCount = 0;
  };

  KeptStrandEdges() = default;
  ~KeptStrandEdges() { Drop(); }
  KeptStrandEdges(const KeptStrandEdges&) = delete;
  KeptStrandEdges& operator=(const KeptStrandEdges&) = delete;

  void Drop();
  bool HoldsAny() const { return leaves_ != nullptr; }

  // Whether the leaf's strand tables are kept.
  bool Holds(uint32_t leaf_id) const { return Find(leaf_id) != nullptr; }
  // Keeps the strand tables of the leaf `reader` has just begun on without
  // error (nothing when they are kept already or no memory is left).
  void Keep(uint32_t leaf_id, const StrandEdgeReader& reader);

  // What the reader's LeafHasStreetId, LeafHasAreaIdInRange and
  // LeafHasAnyAreaId answer on a kept leaf.
  bool HasStreet(uint32_t leaf_id, uint32_t street_id) const;
  bool HasAreaInRange(uint32_t leaf_id, uint32_t lowest, uint32_t highest) const;
  bool HasAnyArea(uint32_t leaf_id, const StrandEdgeReader::IdList& area_ids) const;

  // The answer for the street on a kept leaf when what is kept decides it:
  // the carrying edge lies among the covered edges, or none does and the
  // whole leaf is covered. False otherwise (the leaf must be walked).
  bool Answered(uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range, Answer* answer) const;

  // Recording a walk over a kept leaf's edges, edge `step` (1 for the first)
  // at a time, each after every earlier one.
  //   Wants: whether edge `step`, of strand `strand`, is the strand's first
  //   edge and not yet kept (its middle and postal codes are then to be
  //   given to Record);
  //   Record: keeps them (`postal` null: none to give);
  //   Cover: the walk passed edges 1 to `step` cleanly (and `to_end`: they
  //   are all the leaf's edges).
  bool Wants(uint32_t leaf_id, uint32_t step, uint32_t strand) const;
  // False when no memory is left for the postal codes (the walk stops
  // recording).
  bool Record(uint32_t leaf_id, uint32_t step, uint32_t strand, const units::Point2D& point,
              const PostalcodeStrandEdgeReader::IdSideList* postal);
  void Cover(uint32_t leaf_id, uint32_t step, bool to_end);

 private:
  static constexpr uint32_t kNoPostal = 0xFFFFFFFFu;
  struct First {
    uint32_t step;  // 0: not met yet
    units::Point2D point;
    uint32_t postalFirst;  // kNoPostal: none known
    uint32_t postalCount;
  };
  struct Leaf {
    uint64_t* pairs;  // street id << 32 | strand, ascending
    uint32_t pairCount;
    AreaIdSide* areas;    // the area lists one after another
    uint32_t* listFirst;  // list i: areas[listFirst[i] .. listFirst[i + 1])
    uint32_t listCount;
    uint32_t* strandList;  // per strand: its area list
    First* first;          // per strand
    uint32_t strandCount;
    PostalcodeIdSide* postal;
    uint32_t postalCount;
    uint32_t postalCapacity;
    uint32_t covered;
    bool toEnd;
    uint32_t bytes;
  };

  const Leaf* Find(uint32_t leaf_id) const {
    return leaf_id < leafCount_ ? leaves_[leaf_id] : nullptr;
  }
  Leaf* Find(uint32_t leaf_id) { return leaf_id < leafCount_ ? leaves_[leaf_id] : nullptr; }
  bool GrowLeaves(uint32_t leaf_id);
  static void FreeLeaf(Leaf* leaf);

  Leaf** leaves_ = nullptr;
  uint32_t leafCount_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_KEPT_STRAND_EDGES_H_
