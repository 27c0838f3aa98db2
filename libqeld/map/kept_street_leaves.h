// KeptStreetLeaves: what the address searcher learnt about its map's road
// leaves while looking for a street's location, kept so that the next
// look-up need not learn it again:
//   - per leaf whose strands decoded without error, the street ids they
//     name (sorted, each once), so that a walk looking for a street passes
//     over a leaf that lacks it without decoding the leaf again;
//   - the road leaves of the last few boxes walked, in walk order, so that
//     the quadtree index is not walked again for the same box;
//   - the answers of the last leaves searched edge by edge for a street
//     (in a range of areas or not), in a table of kLocations slots by a
//     hash of the question: where the first edge that carries it lies, its
//     postal code, and how many edges were stepped over;
//   - per leaf, its strand tables and the first edge of every strand a walk
//     has passed (KeptStrandEdges), which answer most look-ups of a leaf
//     without walking it.
// A leaf whose strands failed to decode, or wrote a log record while they
// decoded, is never kept (nor an answer whose walk wrote one): a walk that
// reaches it decodes it again and writes the same lines, as without this
// keeper.
//
// The blocks come from the engine's memory manager, so they count against
// its budget; when one cannot be had, nothing more is kept and the walks go
// on undecorated. At most kMaxIds street ids are kept in all. Owned by one
// searcher and bound to its map: Drop when the map changes. One thread at a
// time (the searcher's).
#ifndef LIBQELD_MAP_KEPT_STREET_LEAVES_H_
#define LIBQELD_MAP_KEPT_STREET_LEAVES_H_

#include <cstdint>

#include "libqeld/map/kept_strand_edges.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {

class KeptStreetLeaves {
 public:
  using Box = math::Aabb2D<int>;

  // The leaf ids of one box in walk order. A long walk gets an index:
  // (street id << 32 | position in the walk) of the street ids of its
  // leaves kept when it was made, ascending, and the positions of the
  // leaves not kept then (`unknown`, ascending), so that a walk for a
  // street goes straight to the leaves that name it or may.
  struct Walk {
    const uint32_t* begin() const { return ids; }
    const uint32_t* end() const { return ids + count; }
    const uint32_t* ids = nullptr;
    uint32_t count = 0;
    const uint64_t* index = nullptr;
    uint32_t indexCount = 0;
    const uint32_t* unknown = nullptr;
    uint32_t unknownCount = 0;
  };

  // Bounds what is kept (ids and a walk's index) to a few MB of the budget.
  static constexpr uint32_t kMaxIds = 1u << 20;
  // Leaf ids at or above this are not kept (their table would be too large).
  static constexpr uint32_t kMaxLeafId = 1u << 20;
  static constexpr uint32_t kWalks = 8;
  // Walks shorter than this are scanned leaf by leaf.
  static constexpr uint32_t kIndexedWalk = 16;
  static constexpr uint32_t kLocations = 4096;

  // One leaf's answer for a street.
  struct Location {
    uint32_t leafId;
    uint32_t streetId;
    uint32_t lowest;
    uint32_t highest;
    uint32_t steps;  // edges stepped over, the carrying one included
    units::Point2D point;
    int32_t postal;  // -1: none
    bool used;
    bool ranged;
    bool found;
  };

  KeptStreetLeaves() = default;
  ~KeptStreetLeaves() { Drop(); }
  KeptStreetLeaves(const KeptStreetLeaves&) = delete;
  KeptStreetLeaves& operator=(const KeptStreetLeaves&) = delete;

  // Forgets everything kept.
  void Drop();
  // Whether anything is kept (memory Drop would give back).
  bool HoldsAny() const;

  // Whether the leaf's street ids are kept and `street_id` is not among
  // them.
  bool KnownWithout(uint32_t leaf_id, uint32_t street_id) const;
  // Keeps the street ids of every strand of the leaf `reader` has just
  // begun on without error (nothing when they are kept already or no memory
  // is left).
  void Keep(uint32_t leaf_id, const StrandEdgeReader& reader);

  // The slot of the question (null when the table cannot be had); it holds
  // the answer when Holds says so.
  Location* FindLocation(uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range);
  static bool Holds(const Location& slot, uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range) {
    return slot.used && slot.leafId == leaf_id && slot.streetId == street_id && slot.ranged == (range != nullptr) &&
           (range == nullptr || (slot.lowest == range->lowest && slot.highest == range->highest));
  }
  // Keeps an answer in its slot (over the one it held).
  static void KeepLocation(Location* slot, uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range,
                           uint32_t steps, bool found, const units::Point2D& point, int32_t postal);

  KeptStrandEdges& StrandEdges() { return strandEdges_; }
  const KeptStrandEdges& StrandEdges() const { return strandEdges_; }

  // The kept walk of `box` (indexed when it can be); false when none is
  // kept.
  bool FindWalk(const Box& box, Walk* walk);
  // Keeps the leaves of `leaves` as the walk of `box` (over the oldest kept
  // walk) and hands it out; false when no memory is left.
  bool KeepWalk(const Box& box, const LeafSet& leaves, Walk* walk);

 private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  // A leaf's ids: ids_[first .. first + count); count kUnknown: not kept.
  struct Span {
    uint32_t first;
    uint32_t count;
  };
  struct KeptWalk {
    Box box;
    uint32_t* ids = nullptr;
    uint32_t count = 0;
    uint64_t* index = nullptr;  // with the unknown positions after it
    uint32_t indexCount = 0;
    uint32_t unknownCount = 0;
    uint32_t builtAt = 0;  // keptLeaves_ when the index was made
    bool used = false;
  };
  // (Re)makes the index of a long walk when none is made or an eighth of
  // its leaves were kept since.
  void IndexWalk(KeptWalk* walk);
  static void FreeWalk(KeptWalk* walk);
  bool GrowSpans(uint32_t leaf_id);
  bool GrowIds(uint32_t needed);

  Span* spans_ = nullptr;
  uint32_t spanCount_ = 0;
  uint32_t* ids_ = nullptr;
  uint32_t idCount_ = 0;
  uint32_t idCapacity_ = 0;
  uint32_t keptLeaves_ = 0;
  Location* locations_ = nullptr;
  KeptWalk walks_[kWalks];
  uint32_t nextWalk_ = 0;
  KeptStrandEdges strandEdges_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_KEPT_STREET_LEAVES_H_
