// KeptNumberWalks: per road leaf, what a house-number look-up of a street
// learns by walking the leaf's edges, so that a look-up of any street on
// the same leaf later costs the street's own edges instead of the leaf's:
//   - that the leaf's house-number ranges (and its address points) began
//     cleanly, and whether there are any;
//   - the leaf's edges in the road geometry's order: each edge's id, its
//     strand, and where its record starts in the stream walked beside the
//     edges (the ranges' blocks; the address points' record, with the mask
//     it is read under); with the ranges, each edge's points, so that a
//     place on a range needs no walk to its edge;
//   - for the address points, the entries of the shared-group table the
//     leaf's records read that an earlier edge of the leaf wrote (as that
//     edge left them), and the entries the leaf's walk leaves behind.
// The data of a street on a kept leaf is then read edge by edge from those
// places for the edges whose strand names the street; every other edge
// gives a walk nothing for that street, and the bits it passes there are
// the same whichever street is asked, so a walk that passed them cleanly
// once passes them cleanly again. A walk of the address points whose leaf
// reads an entry no edge of the leaf wrote (what it finds there depends on
// the leaves walked before) is not kept.
//
// Only what a walk gave cleanly is kept: it ended as the plain walk ends
// and wrote no log record on its way. Blocks come from the engine's memory
// manager and count against its budget; at most kMaxBytes are kept in all
// (a walk that would pass it is kept without its points, if that fits) and
// nothing more once a block cannot be had. Bound to one searcher's map
// (dropped with it). One thread at a time.
#ifndef LIBQELD_MAP_KEPT_NUMBER_WALKS_H_
#define LIBQELD_MAP_KEPT_NUMBER_WALKS_H_

#include <cstdint>
#include <vector>

namespace libqeld {
namespace map {

class KeptNumberWalks {
 public:
  static constexpr uint64_t kMaxBytes = 16u << 20;
  // Leaf ids at or above this are not kept.
  static constexpr uint32_t kMaxLeafId = 1u << 20;
  // The strand of an edge the strand reader had none for.
  static constexpr uint32_t kNoStrand = 0xFFFFFFFFu;

  // The stream a walk reads beside the edges.
  enum Kind { kRanges = 0, kPoints = 1 };

  // A shared-group table entry: before edge `step` (0 for the first),
  // entry `slot` holds `position`.
  struct Entry {
    uint32_t step;
    uint32_t slot;
    uint64_t position;
  };

  // A walk being recorded, edge by edge.
  struct Recording {
    std::vector<uint32_t> edges;  // the low 32 bits of each edge id
    std::vector<uint32_t> strands;
    std::vector<uint64_t> positions;
    std::vector<uint16_t> masks;  // kPoints: mask << 8 | mask counter
    std::vector<Entry> presets;   // kPoints: by step
    std::vector<Entry> finals;    // kPoints: what the walk leaves (step: the count)
    bool complete = true;         // false: only the edge ids and strands hold
    // kRanges: each edge's points, x and y, edge s's at
    // shape[2 * shapeFirst[s] ..] (shapeFirst one entry longer than the
    // edges); empty when a point lies off the plane.
    std::vector<uint32_t> shapeFirst;
    std::vector<int32_t> shape;
  };

  // A kept walk: `count` edges.
  struct Walk {
    uint32_t count = 0;
    const uint32_t* edges = nullptr;
    const uint32_t* strands = nullptr;
    const uint64_t* positions = nullptr;  // null: only the edge ids and strands hold
    const uint16_t* masks = nullptr;
    const Entry* presets = nullptr;
    uint32_t presetCount = 0;
    const Entry* finals = nullptr;
    uint32_t finalCount = 0;
    // The steps of strand s, ascending: strandSteps[strandFirst[s] ..
    // strandFirst[s + 1]) (complete walks, strands below strandCount).
    const uint32_t* strandFirst = nullptr;
    const uint32_t* strandSteps = nullptr;
    uint32_t strandCount = 0;
    // The edges' points (null when not kept), as Recording has them.
    const uint32_t* shapeFirst = nullptr;
    const int32_t* shape = nullptr;
    uint32_t shapeCount = 0;
  };

  KeptNumberWalks() = default;
  ~KeptNumberWalks() { Drop(); }
  KeptNumberWalks(const KeptNumberWalks&) = delete;
  KeptNumberWalks& operator=(const KeptNumberWalks&) = delete;

  void Drop();
  // Forgets what was kept of the address points (another product).
  void DropPoints();

  // Whether the stream of `kind` began cleanly on the leaf, and `any`:
  // whether it has data there (ranges: a base table; points: a record).
  bool Begun(Kind kind, uint32_t leaf_id, bool* any) const;
  void KeepBegun(Kind kind, uint32_t leaf_id, bool any);

  // The kept walk of `kind` with its stream positions; false when none.
  bool Find(Kind kind, uint32_t leaf_id, Walk* walk) const;
  // A kept walk of either kind, for its edge ids and strands (the same
  // for both); false when none.
  bool FindEdges(uint32_t leaf_id, Walk* walk) const;
  // The steps of a complete walk whose strand `named` marks, ascending.
  static void NamedSteps(const Walk& walk, const std::vector<bool>& named, std::vector<uint32_t>* steps);
  // Keeps a clean walk (nothing when one is kept, the budget is spent or
  // a block cannot be had).
  void Keep(Kind kind, uint32_t leaf_id, const Recording& recording);

  uint64_t Bytes() const { return bytes_; }

 private:
  struct Leaf {
    uint8_t begun[2];  // 0 not known, 1 begun without data, 2 begun with data
    Walk walks[2];
  };

  Leaf* Find(uint32_t leaf_id) const { return leaf_id < leafCount_ ? leaves_[leaf_id] : nullptr; }
  Leaf* Make(uint32_t leaf_id);
  static void FreeWalk(Walk* walk);
  static uint64_t WalkBytes(const Walk& walk);

  Leaf** leaves_ = nullptr;
  uint32_t leafCount_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_KEPT_NUMBER_WALKS_H_
