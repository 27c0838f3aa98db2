// KeptEdges: the road edges of leaves an edge search decoded in full, kept
// decoded with a grid over them, so that later searches near the same
// places (a drive snaps fix after fix in one leaf) measure only the edges
// that can lie within their reach instead of decoding the whole leaf again.
//
// A kept leaf holds every edge the decoder delivered, in delivered order,
// with all the fields the decoder sets, and for each edge its reach box: a
// box that holds every point the nearest-point measure can find on the edge
// (its points, and the projections onto each segment, which the measure
// rounds at the segment's latitude and may push a little past the segment).
// An edge whose reach box lies beyond a search's radius by the scaled-
// distance bound is farther than the radius, so passing over it changes
// nothing; the edges that remain are visited in delivered order, so ties
// fall as they did.
//
// A leaf whose decoding delivered every record it read also serves the
// walk over the edges at a node (NodeAdjacentEdgeIterator): for each node
// (leaf id and index, map ids not compared) the edges that start or end at
// it, in delivered order, and the other leaves whose node tables the decoder
// looked up on the way (edges to another leaf), so that a walk that takes
// the edges from here uses the decoder's table cache as decoding would.
//
// A leaf is kept only when it is met a second time soon after the first
// (MetAgain), its whole decoding then ended without error and wrote no log
// record, and only while the keeper's byte budget holds it
// (least recently used leaves leave first; a leaf larger than the budget is
// never kept). Keys hold everything of the leaf entry the decoder reads
// (id, data offset, box, tag masks: an overlap entry may select fewer
// levels), and whether street ids were decoded.
//
// Threads: the keeper locks itself; a kept leaf never changes and stays
// alive while a search holds it.
#ifndef LIBQELD_MAP_KEPT_EDGES_H_
#define LIBQELD_MAP_KEPT_EDGES_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/quad_tree_leaf.h"
#include "libqeld/map/units.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace map {

// An edge's reach box; `everywhere` when the box does not fit the plane or
// the edge has no points (always measured).
struct EdgeBox {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool everywhere = false;
};
// The reach box of `edge`; false when one of its points lies off the plane
// z = 0 (no box then).
bool ReachBox(const geometry::edges::Edge& edge, EdgeBox* box);

// Where the decoding of a leaf whose edges decoded in full without error
// and without a log record can be taken up again: the decoder's position
// (its street id reader's with it) at the first node start after every
// kGroupEdges or so edges, the edges delivered before it, and the reach
// box of the edges of each group. A search decodes only the groups whose
// box lies within its radius by the scaled-distance bound, in order; the
// edges of the others are farther than the radius, so passing over them
// changes nothing. 64 bytes a group, about 2 bytes an edge.
class KeptEdgeGroups {
 public:
  static constexpr uint32_t kGroupEdges = 32;

  // Collects a leaf's groups as its edges are decoded: Start after Begin,
  // then Add for each delivered edge and, when WantsBoundary and the
  // decoder stands at a node start after it, Boundary.
  class Builder {
   public:
    Builder();
    ~Builder();
    void Start(const geometry::edges::EdgePosition& at);
    // Adds the edge to the group; false when the groups cannot be kept,
    // else `box` is the edge's reach box.
    bool Add(const geometry::edges::Edge& edge, EdgeBox* box);
    bool WantsBoundary() const { return groups_ != nullptr && inGroup_ >= kGroupEdges; }
    void Boundary(const geometry::edges::EdgePosition& at);
    // The groups, null when they cannot be kept (an edge off the plane).
    std::shared_ptr<const KeptEdgeGroups> Finish();

   private:
    std::unique_ptr<KeptEdgeGroups> groups_;
    uint32_t inGroup_ = 0;
    uint32_t delivered_ = 0;  // edges added so far
    bool refused_ = false;
  };

  uint32_t Count() const { return static_cast<uint32_t>(groups_.size()); }
  const geometry::edges::EdgePosition& Start(uint32_t group) const { return groups_[group].start; }
  // The edges the decoder delivered before group `group`'s start: a walk
  // over the leaf's edges in step with readers of one entry per delivered
  // edge can step those readers so far and take the decoding up there.
  uint32_t DeliveredBefore(uint32_t group) const { return groups_[group].delivered; }
  // Whether group `group` may hold an edge the nearest-point measure puts
  // within sqrt(`r2`) of `point`.
  bool Near(uint32_t group, const units::Point2D& point, uint64_t r2) const { return Bound(group, point) <= r2; }
  // At most the squared distance the measure gives from `point` to any
  // edge of group `group` (UINT64_MAX for a group without edges).
  uint64_t Bound(uint32_t group, const units::Point2D& point) const;
  size_t Bytes() const { return sizeof(KeptEdgeGroups) + groups_.capacity() * sizeof(Group); }

 private:
  struct Group {
    geometry::edges::EdgePosition start;
    EdgeBox box;
    bool any;  // an edge was delivered in the group
    uint32_t delivered;  // edges delivered before start
  };
  KeptEdgeGroups() = default;

  std::vector<Group> groups_;
};

class KeptEdgeLeaf {
 public:
  // Collects a leaf's edges as they are decoded.
  class Builder {
   public:
    Builder();
    ~Builder();
    // Adds the next delivered edge; an edge that cannot be kept (a point
    // off the plane z = 0) makes the leaf unkeepable.
    void Add(const geometry::edges::Edge& edge);
    // The kept leaf with its grid, null when it cannot be kept or would
    // pass `max_bytes`; `decoded` the records the decoder read (delivered
    // or not): the walk at a node is served only when it read no others.
    std::shared_ptr<const KeptEdgeLeaf> Finish(size_t max_bytes, uint32_t decoded);

   private:
    std::unique_ptr<KeptEdgeLeaf> leaf_;
    bool refused_ = false;
  };

  // The indices, ascending, of the edges that may lie within `radius` of
  // `point` by the nearest-point measure: every edge it would put within
  // the radius is among them. Near the leaf, these are the edges without a
  // reach box and those whose box the scaled-distance bound puts within the
  // radius; far from it (scaled steps cut), all. `scratch` is working room.
  void Near(const units::Point2D& point, uint32_t radius, std::vector<uint32_t>* scratch,
            std::vector<uint32_t>* out) const;
  // Makes `edge` (with room for the layer's largest edge) what the decoder
  // delivered as edge `index`, with its street ids when `streets`, else
  // with none.
  ErrorType Fill(uint32_t index, bool streets, geometry::edges::Edge* edge) const;
  // Sets only the street ids of edge `index` into `edge`.
  ErrorType FillStreets(uint32_t index, geometry::edges::Edge* edge) const;
  uint32_t Count() const { return static_cast<uint32_t>(records_.size()); }
  size_t Bytes() const { return bytes_; }

  // The walk at a node. A leaf lookup: an edge whose other end the decoder
  // looked up in leaf `leafId`'s node table (repeated lookups of one table
  // in a row kept once).
  struct Lookup {
    uint32_t record;
    uint32_t leafId;
  };
  // Whether the walk at a node may be served (every record read was
  // delivered).
  bool ServesWalks() const { return walks_; }
  // The records with an end at node `node_index` of leaf `leaf_id`: those
  // that start there, records firstSource to endSource - 1 (a leaf's
  // records come grouped by their start, in node order), and the others,
  // ascending, at [firstEnd, endEnd).
  struct NodeRecords {
    uint32_t firstSource;
    uint32_t endSource;
    const uint32_t* firstEnd;
    const uint32_t* endEnd;
  };
  void AtNode(uint32_t leaf_id, uint32_t node_index, NodeRecords* out) const;
  // The leaf lookups in decoding order, and the leaves they name (each
  // once, ascending).
  const std::vector<Lookup>& Lookups() const { return lookups_; }
  const std::vector<uint32_t>& LookedUpLeaves() const { return lookedUp_; }
  // The largest stored point count (before thinning) of the records.
  uint32_t MaxFullPointCount() const { return maxFullPoints_; }

 private:
  struct Record {
    EdgeId id;
    NodeId source;
    NodeId target;
    uint32_t fullPointCount;
    uint32_t firstPoint;
    uint32_t pointCount;
    uint32_t firstStreet;
    uint32_t streetCount;
    uint16_t forwardValue;
    uint16_t backwardValue;
    uint16_t attributeMask;
    geometry::edges::Edge::Type type;
    geometry::edges::Edge::ExtraType extraType;
    uint8_t sourceNodeFlag;
    uint8_t targetNodeFlag;
    // The reach box; `everywhere` when the box does not fit the plane or
    // the edge has no points (always measured).
    int32_t minX, minY, maxX, maxY;
    bool everywhere;
  };

  KeptEdgeLeaf() = default;
  void BuildGrid();
  void BuildWalks();

  std::vector<Record> records_;
  std::vector<geometry::edges::Edge::MapPoint> points_;
  std::vector<uint32_t> streets_;
  std::vector<uint32_t> everywhere_;  // records always measured, ascending
  // The grid: columns_ x rows_ cells of 2^shiftX_ x 2^shiftY_ units from
  // (gridX_, gridY_), covering every reach box; cell c lists its records,
  // ascending, at cellRecords_[cellStart_[c]] to
  // cellRecords_[cellStart_[c + 1] - 1].
  int64_t gridX_ = 0, gridY_ = 0, gridMaxX_ = -1, gridMaxY_ = -1;
  uint32_t shiftX_ = 0, shiftY_ = 0;
  uint32_t columns_ = 0, rows_ = 0;
  std::vector<uint32_t> cellStart_;
  std::vector<uint32_t> cellRecords_;
  // The walk's tables (empty unless walks_): the (leaf id << 32 | node
  // index) of the far end of every record whose ends are not one node,
  // sorted, each with its record; the leaf lookups.
  bool walks_ = false;
  std::vector<uint64_t> nodeKeys_;
  std::vector<uint32_t> nodeRecords_;
  std::vector<Lookup> lookups_;
  std::vector<uint32_t> lookedUp_;
  uint32_t maxFullPoints_ = 0;
  size_t bytes_ = 0;
};

class KeptEdges {
 public:
  struct Key {
    uint32_t leafId;
    uint32_t offset;
    int32_t minX, minY, maxX, maxY;
    uint16_t tagMask;
    uint16_t overlapTagMask;
    bool isOverlap;
    bool streets;
    bool operator==(const Key& other) const {
      return leafId == other.leafId && offset == other.offset && minX == other.minX && minY == other.minY &&
             maxX == other.maxX && maxY == other.maxY && tagMask == other.tagMask &&
             overlapTagMask == other.overlapTagMask && isOverlap == other.isOverlap && streets == other.streets;
    }
  };
  static Key KeyOf(const QuadTreeLeaf& leaf, bool streets) {
    return Key{leaf.leafId,    leaf.offset,         leaf.box.minX,  leaf.box.minY, leaf.box.maxX,
               leaf.box.maxY,  leaf.tagMask,        leaf.overlapTagMask, leaf.isOverlap, streets};
  }

  // At most `budget` bytes of kept leaves. kErrNoMemory.
  ErrorType Construct(size_t budget);
  size_t Budget() const { return budget_; }
  // The kept leaf of `key`, null when none is kept.
  std::shared_ptr<const KeptEdgeLeaf> Find(const Key& key);
  // A kept leaf whose decoding is that of leaf `leaf` by any entry: the
  // decoder reads of an entry only its id, data offset and the level and
  // line bits of its tag mask (street ids with `streets`). Null when none
  // is kept.
  std::shared_ptr<const KeptEdgeLeaf> FindDecoded(const QuadTreeLeaf& leaf, bool streets);
  // Whether a leaf met now by a search around `point` is worth keeping:
  // true when it is among the kRecentLeaves leaves last met and not kept,
  // met last by a search around a point within half of `radius` on both
  // axes (a drive meets its leaf fix after fix a few metres on; searches
  // at scattered places would pay for keeping what they do not meet there
  // again, and pass over most of a leaf whose groups are kept). Notes it
  // as met there otherwise.
  bool MetAgain(const Key& key, const units::Point2D& point, uint32_t radius);
  // Keeps `leaf` under `key` as the most recently used, dropping the least
  // recently used leaves it needs room from; a null leaf keeps nothing.
  void Keep(const Key& key, std::shared_ptr<const KeptEdgeLeaf> leaf);
  size_t Bytes() const { return bytes_; }

  // The groups of the leaf of `key`, null when none are kept. Groups are
  // where a decoding can be taken up again: they serve every entry whose
  // decoding is the same (see FindDecoded), as an overlap entry's is its
  // leaf's.
  std::shared_ptr<const KeptEdgeGroups> FindGroups(const Key& key);
  // Keeps `groups` under `key` unless they would pass kGroupBytes in all
  // (then nothing more is kept: dropping groups to keep others would make
  // searches over a large map decode leaf after leaf whole again). Null
  // keeps nothing.
  void KeepGroups(const Key& key, std::shared_ptr<const KeptEdgeGroups> groups);
  static constexpr size_t kGroupBytes = size_t{2} << 20;

 private:
  struct KeyHash {
    size_t operator()(const Key& key) const {
      uint64_t h = (uint64_t{key.leafId} << 32 | key.offset) * 0x9E3779B97F4A7C15ull;
      h ^= (uint64_t{static_cast<uint32_t>(key.minX)} << 32 | static_cast<uint32_t>(key.minY)) + (h << 6) + (h >> 2);
      h ^= (uint64_t{static_cast<uint32_t>(key.maxX)} << 32 | static_cast<uint32_t>(key.maxY)) + (h << 6) + (h >> 2);
      h ^= (uint64_t{key.tagMask} << 18 | uint64_t{key.overlapTagMask} << 2 | (key.isOverlap ? 2u : 0u)) + (h << 6);
      return static_cast<size_t>(h ^ (key.streets ? 1u : 0u));
    }
  };
  struct Entry {
    std::shared_ptr<const KeptEdgeLeaf> leaf;
    std::list<Key>::iterator recency;
  };

  static constexpr uint32_t kRecentLeaves = 4;

  // `key` with only what the decoder reads of its entry.
  static Key DecodingKey(const Key& key);

  threading::MutexLock lock_;
  struct Met {
    Key key;
    units::Point2D point;
  };
  Met recent_[kRecentLeaves] = {};
  uint32_t recentCount_ = 0;
  uint32_t recentNext_ = 0;
  size_t budget_ = 0;
  size_t bytes_ = 0;
  std::list<Key> recency_;  // most recently used first
  std::unordered_map<Key, Entry, KeyHash> leaves_;
  std::unordered_map<Key, std::shared_ptr<const KeptEdgeGroups>, KeyHash> groups_;
  size_t groupBytes_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_KEPT_EDGES_H_
