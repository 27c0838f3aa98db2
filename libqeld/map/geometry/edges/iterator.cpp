/*
 * Walks the edge records of one quad-tree leaf in a bit stream and hands out the edges whose level
 * is selected. Prepare loads the leaf's node table, through a cache of shared tables, and notes
 * the bit where the edge records start; Begin seeks there with a level mask and a tolerance; Next
 * then reads the records node by node, edgeCount of them per node. A record is tried in a local
 * bit window first and goes to the plain decode, which reports errors, when the window cannot take
 * it. Records have no stored length, so unselected ones are decoded too. A stores points, B gives
 * the edge new storage per record, C collects overlap lists and D steps a street id reader along
 * with the edges.
 */
#include "libqeld/map/geometry/edges/iterator.h"

#include "libqeld/base/always_inline.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/map/geometry/coordinates.h"
#include "libqeld/map/node_id.h"
#include "osal/osal_log.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

namespace {

// Smallest node record: two sign bits and the has-attributes bit.
constexpr uint64_t kMinNodeBits = 3;

// The identifier NodeId::Set makes of a leaf id below 22 bits, without its
// check.
inline NodeId ComposeNodeId(uint32_t node_index, uint32_t leaf_id, uint16_t map_id) {
  // Only the map id is masked, to ten bits, so 1025 becomes 1. The leaf id is shifted in as it is
  // and would spill into other fields if too large, so both callers compare it with kInvalidLeafId
  // first.
  return NodeId((uint64_t{node_index} << NodeId::kNodeIndexShift) | (uint64_t{leaf_id} << NodeId::kLeafIdShift) |
                (uint64_t{map_id & 0x3FFu} << NodeId::kMapIdShift));
}

// The walk along a record's shape deltas: the exact last shape point, and
// the points kept at a tolerance: once the steps summed since the last kept
// point exceed the tolerance in x or y, their end is kept; what is left at
// the end of the shape is kept too.
struct ShapeWalk {
  // Both the exact point and the kept point start at the source node, because the first shape
  // delta is relative to it.
  ShapeWalk(int32_t x, int32_t y) : last_x(x), last_y(y), point_x(x), point_y(y) {}
  // One step; with `keep`, true when the step ends a kept point (point_x,
  // point_y).
  QELD_ALWAYS_INLINE bool Step(int32_t dx, int32_t dy, bool keep, uint32_t tolerance) {
    // The exact end is followed even when no points are kept: a terminal end's record stores its
    // position relative to it.
    last_x = AddWrapped(last_x, dx);
    last_y = AddWrapped(last_y, dy);
    if (!keep) return false;
    sum_x = AddWrapped(sum_x, dx);
    sum_y = AddWrapped(sum_y, dy);
    // Each axis is compared on its own. With tolerance 10, x steps of 4, 5 and 3 sum to 4, 9 and
    // 12, so the third step ends a kept point 12 further on. With tolerance 0 any step that moves
    // is kept, and a zero step is not.
    if (io::SignedMagnitude(sum_x) <= tolerance && io::SignedMagnitude(sum_y) <= tolerance) return false;
    // The whole sum is added, not just the part beyond the tolerance, so a kept point is one of
    // the shape's real points and rounding does not build up along the road.
    point_x = AddWrapped(point_x, sum_x);
    point_y = AddWrapped(point_y, sum_y);
    sum_x = 0;
    sum_y = 0;
    return true;
  }
  // After the last step: true when steps are left over, ending at (point_x,
  // point_y) then.
  bool Rest() {
    // Zero sums mean the last kept point already is the shape's end. The sums are not cleared
    // below, so this may be called once per shape.
    if (sum_x == 0 && sum_y == 0) return false;
    point_x = AddWrapped(point_x, sum_x);
    point_y = AddWrapped(point_y, sum_y);
    return true;
  }

  // In wrapped arithmetic, the kept point plus the sums equals this exact point whenever points
  // are being kept.
  int32_t last_x;
  int32_t last_y;
  int32_t point_x;  // the last kept point
  int32_t point_y;
  // Movement since the last kept point that has not been given out yet.
  int32_t sum_x = 0;
  int32_t sum_y = 0;
};

}  // namespace

// Finds the smallest width whose 2^width values cover the count: 0 and 1 give 0 bits, 5 and 8 give
// 3, 9 gives 4, and a count above 2^31 gives 32.
uint32_t IndexWidth(uint32_t count) {
  uint32_t width = 0;
  while (width < 32 && (uint64_t{1} << width) < count) ++width;
  return width;
}

// The iterator cannot be used until Construct and Prepare have run. With fast_node_end_ at 0 the
// fast decode turns every record away, and a null streets_ lets the destructor run even if
// Construct did not.
template <bool A, bool B, bool C, bool D>
Iterator<A, B, C, D>::Iterator()
    : node_(0),
      level_bound_(0),
      rank_(0),
      decoded_(0),
      source_(),
      target_(),
      terminal_(),
      edge_start_(0),
      level_mask_(0),
      tolerance_(0),
      index_width_(0),
      information_(nullptr),
      run_(),
      target_run_(),
      fast_node_end_(0),
      nodes_in_box_(false),
      nodes_in_box_known_(false),
      node_id_base_(0),
      streets_(nullptr),
      geometry_header_(nullptr),
      codebooks_(),
      map_id_(0),
      plain_(false),
      streets_on_demand_(false),
      streets_found_(false) {}

// Drops the reference to the current leaf's table, then the street reader made by Construct (null
// without D, which delete accepts), then the cache with its entries.
template <bool A, bool B, bool C, bool D>
Iterator<A, B, C, D>::~Iterator() {
  ReleaseInformation();
  delete streets_;
  cache_.MakeEmpty();
}

// The two runs point into pages of the node table, so they are reset together with the reference;
// otherwise a later lookup could read pages of a table that is gone.
template <bool A, bool B, bool C, bool D>
void Iterator<A, B, C, D>::ReleaseInformation() {
  if (information_ != nullptr) information_->Release();
  information_ = nullptr;
  run_ = NodeRun();
  target_run_ = NodeRun();
}

template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Construct(RoadMapLayerInterface* layer) {
  return Construct(layer, kLeafInformationCacheSize);
}

// Each step runs only if those before it succeeded, and the first failure is the one returned. The
// street reader is created only with D and belongs to this iterator from then on.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Construct(RoadMapLayerInterface* layer, uint32_t cached_leaves) {
  ErrorType error_ck = geometry::Iterator::Construct(layer);
  if (error_ck == kErrNone) error_ck = cache_.Construct(cached_leaves);
  if (D && error_ck == kErrNone) error_ck = layer->CreateStreetIdReader(&streets_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Drops the previous leaf, reads the new leaf's header through the base class, then gets its node
// table and remembers where the edge records begin. Begin has to follow before Next, as it sets
// the mask, the tolerance and the level bound.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Prepare(const QuadTreeLeaf& leaf) {
  // Cleared before anything can fail: at 0 DecodeEdgeFast refuses every record, so a Prepare that
  // stops halfway does not leave it reading the released table.
  fast_node_end_ = 0;
  nodes_in_box_ = false;
  nodes_in_box_known_ = false;
  node_ = 0;
  rank_ = 0;
  decoded_ = 0;
  edge_start_ = 0;
  level_bound_ = 0;
  ReleaseInformation();
  // The header, its codebooks and the map id are fetched once per leaf; DecodeEdgeFast uses these
  // members instead of asking the layer for every record.
  if (layer_ != nullptr) {
    const Header* header = layer_->GetGeometryHeader();
    codebooks_ = header != nullptr ? Codebooks(*header) : Codebooks();
    geometry_header_ = header;
    map_id_ = layer_->GetMapId();
  }
  ErrorType error_ck = geometry::Iterator::Prepare(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A leaf without nodes gets no table, because loading one would end in kErrEmpty. information_
  // then stays null and GetNodeData answers kErrNotInitialized.
  if (header_.nodeCount != 0) {
    LeafSharedInformation* information = nullptr;
    // The position is deliberately not kept: whether the table comes from the cache or is loaded
    // now, the stream ends up at the first edge record, which TellBits reads below.
    error_ck = GetLeafInformation(leaf_.leafId, &information, false);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The pointer arrives without a reference for the caller. One is taken here because the cache
    // can drop the entry while the leaf is still in use, for instance in KeepQuietLeafInformation.
    information->AddRef();
    information_ = information;
    error_ck = GetNodeData(0, &source_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  error_ck = bits_->TellBits(&edge_start_);
  if (D && error_ck == kErrNone) error_ck = streets_->Prepare(leaf_.leafId);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Direction values are stored as indices just wide enough for the table: 300 entries need 9
  // bits, as 2^8 is 256 and 2^9 is 512. A wrong width would shift all later reads of the record.
  index_width_ = IndexWidth(geometry_header_->indexTableCount);
  if (information_ != nullptr && leaf_.leafId <= NodeId::kInvalidLeafId) {
    const uint32_t table_count = information_->NodeCount();
    // The smaller of the two counts covers both bounds checks of GetNodeData, so the fast decode
    // needs a single comparison per node. It stays 0 when the leaf id does not fit an identifier.
    fast_node_end_ = header_.nodeCount < table_count ? header_.nodeCount : table_count;
    // The identifier of node 0. Other nodes of the leaf are formed by or-ing their index into it,
    // which matches ComposeNodeId only while kNodeIndexShift is 0.
    node_id_base_ = ComposeNodeId(0, leaf_.leafId, map_id_).GetValue();
  }
  return kErrNone;
}

// Tells whether all nodes below fast_node_end_ lie in the leaf's box, which spares the fast decode
// its check per record. The answer is kept in the shared table, so preparing the same cached leaf
// again need not scan it.
template <bool A, bool B, bool C, bool D>
bool Iterator<A, B, C, D>::NodesInBox() {
  // Page by page; a table without pages is left to the checks per record.
  if (fast_node_end_ == 0) return false;
  LeafSharedInformation::InBox& known = information_->inBox;
  const math::Aabb2D<int32_t>& box = header_.box;
  // A stored answer counts only for the same box and the same number of nodes; anything else is
  // scanned again.
  if (known.end == fast_node_end_ && known.minX == box.minX && known.minY == box.minY &&
      known.maxX == box.maxX && known.maxY == box.maxY) {
    return known.inside;
  }
  const container::ImmutableArray<LeafNode>& nodes = *information_->nodes;
  bool inside = true;
  uint32_t index = 0;
  for (uint32_t page = 0; inside && index < fast_node_end_; ++page) {
    uint32_t count = 0;
    const LeafNode* node = nodes.PageRun(page, &count);
    if (count == 0) {
      inside = false;
      break;
    }
    // Comparing what is left with the page size avoids a sum that could wrap. With 100 nodes in
    // pages of 64, the first page ends at 64; on the second 36 are left, so it ends at 100.
    const uint32_t end = fast_node_end_ - index < count ? fast_node_end_ : index + count;
    for (; index < end; ++index, ++node) {
      if (!box.Contains(node->x, node->y)) {
        inside = false;
        break;
      }
    }
  }
  // A negative answer is stored too, so a leaf with a node outside its box is not scanned each
  // time either.
  known.minX = box.minX;
  known.minY = box.minY;
  known.maxX = box.maxX;
  known.maxY = box.maxY;
  known.end = fast_node_end_;
  known.inside = inside;
  return inside;
}

// May be called repeatedly after one Prepare: it seeks back to the first edge record and keeps the
// node table, so the same leaf can be walked again with another mask or tolerance.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Begin(uint16_t level_mask, uint32_t tolerance) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = bits_->SeekBits(edge_start_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  node_ = 0;
  rank_ = 0;
  decoded_ = 0;
  level_mask_ = level_mask;
  tolerance_ = tolerance;
  // The highest level that is selected or has nodes (kept as the stored
  // products expect: levels above the leaf's own are read but not returned).
  if (level_mask == kLevelMaskAll) {
    // The bound is an index into levelNodeEnd, where Next stops, so that array needs an entry at
    // kLevelCount itself.
    level_bound_ = kLevelCount;
  } else {
    level_bound_ = 0;
    // The scan runs downwards and stops at the first level that is selected or has a node end.
    // With only level 2 selected but levelNodeEnd[4] the highest that is not 0, the bound is 4. It
    // stays 0 if levels 1 and up give nothing.
    for (uint32_t level = kLevelCount - 1; level >= 1; --level) {
      if (((level_mask >> level) & 1u) != 0 || header_.levelNodeEnd[level] != 0) {
        level_bound_ = level;
        break;
      }
    }
  }
  // Done once per Prepare, which clears the known flag. With B the fast decode is not used, so the
  // scan would serve nothing.
  if (!B && !nodes_in_box_known_) {
    nodes_in_box_ = NodesInBox();
    nodes_in_box_known_ = true;
  }
  if (D) {
    // The street reader restarts with the edge records because the two advance in step, one entry
    // per edge.
    error_ck = streets_->Begin();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Loops until a selected edge is decoded or the nodes run out. Skipped edges are decoded into the
// same object, so after kErrIteratorEnd it may hold the data of an edge that was not selected.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Next(Edge* edge) {
  for (;;) {
    // node_ moves on only after a node's last record, so the walk does not stop between two edges
    // of one node.
    if (node_ >= header_.levelNodeEnd[level_bound_]) return kErrIteratorEnd;
    bool selected = false;
    // With B each record needs new point storage, which only the plain decode makes; plain_ sends
    // every record there as well.
    const Fast fast = B || plain_ ? Fast::kReadPlain : DecodeEdgeFast(edge, &selected);
    // The node has already been passed. Leaving before the street block matters: street entries
    // are counted per edge, and this node has none.
    if (fast == Fast::kNoEdges) continue;
    ErrorType error_ck = fast == Fast::kDecoded ? kErrNone : DecodeEdge(edge, &selected);
    if (error_ck == kErrIteratorEnd) continue;  // a node without edges
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The reader has to move once for every decoded edge, selected or not, or the next edge would
    // receive this one's street ids.
    if (D) {
      if (selected && !streets_on_demand_) {
        if (edge->streetIds.Zero() == nullptr) error_ck = edge->streetIds.Construct();
        if (error_ck == kErrNone) error_ck = streets_->Next(&edge->streetIds);
      } else {
        // Steps over the entry without storing it, and notes whether there was one for a later
        // StreetIds. The flag is written in this branch alone, so StreetIds belongs to walks with
        // streets_on_demand_ set.
        error_ck = streets_->Next();
        streets_found_ = error_ck == kErrNone;
      }
      // A leaf without street data has no entries.
      if (error_ck == kErrNotFound) error_ck = kErrNone;
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    if (selected) return kErrNone;
  }
}

// Fetches the street ids of the edge Next returned last. It reads the reader's current entry, so
// it has to be called before the following Next.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::StreetIds(Edge* edge) {
  ErrorType error_ck = kErrNone;
  if (edge->streetIds.Zero() == nullptr) error_ck = edge->streetIds.Construct();
  if (error_ck == kErrNone) {
    if (streets_found_) {
      error_ck = streets_->Current(&edge->streetIds);
    } else {
      // An edge object is reused from record to record; without clearing it would keep the ids of
      // an earlier edge.
      edge->streetIds.Clear();
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Tell(Position* out) {
  // A position can be taken only between nodes. Position has no field for the rank, so in the
  // middle of a node's edges kErrNotInitialized is returned.
  if (bits_ == nullptr || rank_ != 0) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = bits_->TellBits(&out->bits);
  if (D && error_ck == kErrNone) error_ck = streets_->Tell(&out->streets);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out->node = node_;
  out->decoded = decoded_;
  return kErrNone;
}

// Resumes at a position from Tell, which has to come from the same prepared leaf since it holds a
// raw bit offset and a node index. The mask, tolerance and level bound are not part of it: those
// of the last Begin stay in force.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::Seek(const Position& at) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = bits_->SeekBits(at.bits);
  if (D && error_ck == kErrNone) error_ck = streets_->Seek(at.streets);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  node_ = at.node;
  // Rank 0 also makes the next decode load source_ again, which may still hold the node read
  // before the seek.
  rank_ = 0;
  decoded_ = at.decoded;
  return kErrNone;
}

// Points the run at the page that holds the index and returns the node from it. With 64 elements
// per page, index 130 is on page 2, the run starts at 128 and the node is its element 2. The table
// must be present and the index inside it.
template <bool A, bool B, bool C, bool D>
const LeafNode& Iterator<A, B, C, D>::NodeAtOtherPage(NodeRun* run, uint32_t index) {
  const container::ImmutableArray<LeafNode>& nodes = *information_->nodes;
  const uint32_t page = nodes.PageOf(index);
  const LeafNode* first = nodes.PageRun(page, &run->count);
  if (run->count == 0) {
    // Without a page run the count stays 0 and the element is looked up singly, so the run holds
    // nothing a later call could use.
    run->nodes = nullptr;
    return nodes[index];
  }
  run->nodes = first;
  run->first = page * nodes.ElementsPerPage();
  return first[index - run->first];
}

// An assertion only: decoding goes on with a node outside the box. The fast decode leaves such
// nodes to the plain decode so that this check sees them.
template <bool A, bool B, bool C, bool D>
void Iterator<A, B, C, D>::CheckInBox(const LeafNode& node) const {
  QELD_ASSERT(header_.box.Contains(node.x, node.y), "Node not in box!");
}

template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::AddEdgePoint(Edge* edge, int32_t x, int32_t y) {
  return edge->AddPoint(libqeld::geometry::Point3D<int32_t>{x, y, 0});
}

// Decodes the record at the stream position; kErrIteratorEnd (no line) when
// node n has no edges (n then moves on).
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::DecodeEdge(Edge* edge, bool* selected) {
  ErrorType error_ck = GetNodeData(node_, &source_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  CheckInBox(source_);
  // Set before the edge count is looked at, so even a node without edges leaves its id in the
  // edge; the fast decode does the same.
  edge->id = MakeEdgeId(leaf_.leafId, node_, rank_);
  if (source_.edgeCount == 0) {
    // Such a node has no record in the stream, so no bits are read; moving on here is what keeps
    // Next from looping on it.
    ++node_;
    return kErrIteratorEnd;
  }
  const Header* header = layer_->GetGeometryHeader();
  uint32_t shape_count = 0;
  // The reads from here on follow the record's layout: type, shape count, shape deltas, extra
  // type, optional attribute mask, optional direction values, other end. DecodeEdgeFast has to
  // keep the same order and the same conditions.
  error_ck = header->typeCoder.Decode(&edge->type, bits_);
  if (error_ck == kErrNone) error_ck = header->valueCoder.Decode(&shape_count, bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Two more for the source and the other end. The sum is made in 64 bits, since a count of
  // 0xFFFFFFFF would otherwise wrap to 1 and pass the room check.
  const uint64_t full_count = uint64_t{shape_count} + 2;
  edge->fullPointCount = static_cast<uint32_t>(full_count);
  if (A) {
    // The shape is checked against the edge's room before anything is
    // stored.
    const uint64_t room = B ? header->maxEdgePointCount : edge->GetCapacity();
    // full_count is an upper bound on the points added: a shape step gives at most one, and Rest
    // adds one only when the last step did not end a kept point. With 3 shape points that is at
    // most 5, fewer when the tolerance drops some.
    if (full_count > room) {
      QELD_ASSERT(false, "AddPoint out-of-bounds!");
      QELD_ERROR_LINE(kErrArrayIndexOutOfBounds);
      return kErrArrayIndexOutOfBounds;
    }
    if (B) {
      error_ck = edge->Reconstruct(static_cast<uint32_t>(full_count));
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    edge->SetPointCount(0);
    error_ck = AddEdgePoint(edge, source_.x, source_.y);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  error_ck = edge->source.Set(node_, leaf_.leafId, layer_->GetMapId());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  edge->sourceNodeFlag = source_.nodeFlag ? 1 : 0;
  // Stays 0 for a terminal end, and for an end in another leaf when A is false, as that leaf's
  // table is then not looked at.
  edge->targetNodeFlag = 0;

  io::MultiBitCoder shape_coder(bits_, &header->shapePointGroup);
  ShapeWalk walk(source_.x, source_.y);
  for (uint32_t i = 0; i < shape_count; ++i) {
    int32_t dx = 0;
    int32_t dy = 0;
    error_ck = shape_coder.Decode(&dx);
    if (error_ck == kErrNone) error_ck = shape_coder.Decode(&dy);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (walk.Step(dx, dy, A, tolerance_)) {
      error_ck = AddEdgePoint(edge, walk.point_x, walk.point_y);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  // Has to come before the other end is added, so that the points stay in order along the road and
  // the shape's end is not lost to the tolerance.
  if (A && walk.Rest()) {
    error_ck = AddEdgePoint(edge, walk.point_x, walk.point_y);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }

  // The symbol's bits replace the record's; the rest of its second byte
  // keeps its value.
  const uint8_t other_bits = edge->extraType.other_bits;
  error_ck = header->extraTypeCoder.Decode(&edge->extraType, bits_);
  edge->extraType.other_bits = other_bits;
  // Used when the record has no mask of its own. Its ten low bits are all set, so bits 0 and 1,
  // which TravelDirections tests, leave the edge open.
  edge->attributeMask = 1023;
  if (error_ck == kErrNone && edge->extraType.HasAttributeMask()) {
    error_ck = header->shortCoder.Decode(&edge->attributeMask, bits_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  edge->forwardValue = 0;
  edge->backwardValue = 0;
  if (edge->extraType.HasDirectionValues()) {
    // This bit tells whether the backward value has an index of its own. For 'B' the forward index
    // is read, and the backward value is read if the bit is set or copied from the forward one if
    // not. For 'F' the backward value stays 0 unless the bit is set. For 'T' only the backward
    // index is read, whatever the bit says.
    uint8_t s = 0;
    error_ck = bits_->ReadBit(&s);
    const uint8_t direction = edge->type.direction;
    if (error_ck == kErrNone && (direction == Edge::kDirectionForward || direction == Edge::kDirectionBoth)) {
      error_ck = ReadDirectionIndex(&edge->forwardValue);
    }
    if (error_ck == kErrNone && (direction == Edge::kDirectionBackward || s != 0)) {
      error_ck = ReadDirectionIndex(&edge->backwardValue);
    } else if (error_ck == kErrNone && direction == Edge::kDirectionBoth) {
      edge->backwardValue = edge->forwardValue;
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }

  error_ck = DecodeOtherEnd(edge, walk.last_x, walk.last_y);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  ++rank_;
  ++decoded_;
  // After the node's last record the walk moves to the next node; rank 0 makes the decode load
  // that node.
  if (rank_ >= source_.edgeCount) {
    rank_ = 0;
    ++node_;
  }
  const uint32_t level = edge->type.level;
  *selected = level < 32 && ((level_mask_ >> level) & 1u) != 0;
  // An edge that has shrunk to two equal points has no length and is not returned. Its bits are
  // consumed and it was counted in decoded_, so the walk stays in step.
  if (A && *selected && edge->GetPointCount() == 2 && edge->GetPoint(0) == edge->GetPoint(1)) *selected = false;
  return kErrNone;
}

namespace {

using io::ReadMb;
using io::ReadSignedGroupPair;
using io::ReadSignedGroups;
using io::ReadSymbol;

// Reads an index of `width` bits into the header's index table and gives
// its value; false when the window does not hold it or the index is past
// the table.
QELD_ALWAYS_INLINE bool ReadIndexValue(const Header& header, uint32_t width,
                                       io::BitIStreamInterface::BitWindow* window, uint16_t* value) {
  uint32_t index = 0;
  // A table with one entry has width 0: no bits are read and the index stays 0. The check below
  // also turns away an empty table, since 0 is not below 0.
  if (width != 0 && !window->Read(width, &index)) return false;
  if (index >= header.indexTableCount) return false;
  *value = static_cast<uint16_t>(header.indexTable[index] & 0xFFFFu);
  return true;
}

}  // namespace

// Reads the same record as DecodeEdge, but from a local window. The stream moves only at PutWindow
// near the end, so any earlier kReadPlain lets DecodeEdge start again at the record's first bit.
// Points, target_ and similar working members may have been written by then; the plain decode sets
// what it uses anew.
template <bool A, bool B, bool C, bool D>
QELD_INLINE_UNLESS_SANITIZED typename Iterator<A, B, C, D>::Fast Iterator<A, B, C, D>::DecodeEdgeFast(
    Edge* edge, bool* selected) {
  // The checks of DecodeEdge are made first; whatever would report goes to
  // the plain decode, which reports it.
  if (node_ >= fast_node_end_) return Fast::kReadPlain;
  // A node's later records find it in source_ already (its first record,
  // read either way, put it there), checked when every node is in the box.
  if (rank_ == 0 || !nodes_in_box_) {
    const LeafNode& node = NodeAt(node_);
    if (!nodes_in_box_ && !header_.box.Contains(node.x, node.y)) return Fast::kReadPlain;
    source_ = node;
  }
  const LeafNode& source = source_;
  const EdgeId id = MakeEdgeId(leaf_.leafId, node_, rank_);
  if (source.edgeCount == 0) {
    edge->id = id;
    ++node_;
    return Fast::kNoEdges;
  }
  const Header* header = geometry_header_;
  const uint16_t map_id = map_id_;
  bits_->HoldAhead(16);
  io::BitIStreamInterface::BitWindow window = bits_->TakeWindow();
  // Filled once here, the window holds the whole of most records.
  window.Refill();

  Edge::Type type;
  uint32_t shape_count = 0;
  const Codebooks& codebooks = codebooks_;
  if (!ReadSymbol(codebooks.type, header->typeCoder, &window, &type) ||
      !ReadSymbol(codebooks.value, header->valueCoder, &window, &shape_count)) {
    return Fast::kReadPlain;
  }
  const uint64_t full_count = uint64_t{shape_count} + 2;
  if (A) {
    // This bound is why the results of the AddPoint calls below need no check: the kept shape
    // points and the two ends together do not exceed full_count.
    if (full_count > edge->GetCapacity()) return Fast::kReadPlain;
    // Points written before a later refusal are written again by the plain
    // decode, which reaches them by the same reads.
    edge->SetPointCount(0);
    edge->AddPoint(libqeld::geometry::Point3D<int32_t>{source.x, source.y, 0});
  }
  ShapeWalk walk(source.x, source.y);
  for (uint32_t i = 0; i < shape_count; ++i) {
    int32_t dx = 0;
    int32_t dy = 0;
    if (!ReadSignedGroupPair(header->shapePointGroup, codebooks.shape_point, codebooks.shape_point_second,
                             &window, &dx, &dy)) {
      return Fast::kReadPlain;
    }
    if (walk.Step(dx, dy, A, tolerance_)) {
      edge->AddPoint(libqeld::geometry::Point3D<int32_t>{walk.point_x, walk.point_y, 0});
    }
  }
  if (A && walk.Rest()) edge->AddPoint(libqeld::geometry::Point3D<int32_t>{walk.point_x, walk.point_y, 0});

  // The symbol is stored whole and the kept bits of its second byte are put
  // back after it (merging them into the symbol first made the edge's store
  // wait on a byte stored just before).
  Edge::ExtraType extra;
  if (!ReadSymbol(codebooks.extra_type, header->extraTypeCoder, &window, &extra)) return Fast::kReadPlain;
  uint16_t attributes = 1023;
  if (extra.HasAttributeMask() && !ReadSymbol(codebooks.attributes, header->shortCoder, &window, &attributes)) {
    return Fast::kReadPlain;
  }

  uint16_t forward = 0;
  uint16_t backward = 0;
  if (extra.HasDirectionValues()) {
    uint32_t s = 0;
    if (!window.ReadBit(&s)) return Fast::kReadPlain;
    const uint8_t direction = type.direction;
    if ((direction == Edge::kDirectionForward || direction == Edge::kDirectionBoth) &&
        !ReadIndexValue(*header, index_width_, &window, &forward)) {
      return Fast::kReadPlain;
    }
    if (direction == Edge::kDirectionBackward || s != 0) {
      if (!ReadIndexValue(*header, index_width_, &window, &backward)) return Fast::kReadPlain;
    } else if (direction == Edge::kDirectionBoth) {
      backward = forward;
    }
  }

  NodeId target;
  uint8_t target_flag = 0;
  if (extra.IsExternalTarget()) {
    uint32_t delta = 0;
    uint32_t index = 0;
    if (!ReadMb(true, &window, &delta) || !ReadMb(false, &window, &index)) return Fast::kReadPlain;
    // delta holds a signed number in an unsigned word: 0xFFFFFFFD is -3, which leads from leaf
    // 1000 to leaf 997. The 64-bit sum cannot wrap, so the range check below sees the true value.
    const int64_t other_leaf = int64_t{leaf_.leafId} + static_cast<int32_t>(delta);
    // The upper limit also meets the precondition of ComposeNodeId, which does not check the leaf
    // id itself.
    if (other_leaf < header->firstLeafId || other_leaf > NodeId::kInvalidLeafId) return Fast::kReadPlain;
    target = ComposeNodeId(index, static_cast<uint32_t>(other_leaf), map_id);
    if (A) {
      // Only a cached table is read here: loading one moves the stream.
      LeafSharedInformation* other = nullptr;
      if (cache_.Get(static_cast<uint32_t>(other_leaf), &other) != kErrNone) return Fast::kReadPlain;
      // The reference from Get can go at once: the cache holds its own, and nothing is inserted or
      // removed before the node has been copied.
      other->Release();
      if (index >= other->NodeCount()) return Fast::kReadPlain;
      target_ = (*other->nodes)[index];
      edge->AddPoint(libqeld::geometry::Point3D<int32_t>{target_.x, target_.y, 0});
      target_flag = target_.nodeFlag ? 1 : 0;
    }
  } else if (!extra.IsTerminalEnd()) {
    int32_t delta = 0;
    if (!ReadSignedGroups(header->nodeDeltaGroup, codebooks.node_delta, codebooks.node_delta_second, &window,
                          &delta)) {
      return Fast::kReadPlain;
    }
    // Unsigned wrapping does the signed step: node 10 with delta -3 gives 7. Node 2 with -3 wraps
    // to 0xFFFFFFFF, which the comparison below refuses, so one check covers both directions.
    const uint32_t other = node_ + static_cast<uint32_t>(delta);
    if (other >= fast_node_end_) return Fast::kReadPlain;
    const LeafNode& node = TargetNodeAt(other);
    if (!nodes_in_box_ && !header_.box.Contains(node.x, node.y)) return Fast::kReadPlain;
    target_ = node;
    if (A) edge->AddPoint(libqeld::geometry::Point3D<int32_t>{node.x, node.y, 0});
    target = NodeId(node_id_base_ | other);
    target_flag = node.nodeFlag ? 1 : 0;
  } else {
    LeafNode terminal;
    // Reads the end's record relative to the exact last shape point, not the last kept one, which
    // may lie short of it because of the tolerance.
    if (!ReadLeafNodeFast(&window, header, codebooks, header_, walk.last_x, walk.last_y, true, &terminal)) {
      return Fast::kReadPlain;
    }
    terminal_ = terminal;
    if (A) edge->AddPoint(libqeld::geometry::Point3D<int32_t>{terminal.x, terminal.y, 0});
    // A terminal end is in no node table, so its identifier names this leaf with the invalid node
    // index.
    target = NodeId(node_id_base_ | NodeId::kInvalidNodeIndex);
  }

  // The point of no return: the stream moves past the record here and nothing after it can fail.
  // The edge's attributes are written only now, so a refused record does not leave a mixture of
  // two edges in them.
  bits_->PutWindow(window);
  edge->id = id;
  edge->type = type;
  edge->fullPointCount = static_cast<uint32_t>(full_count);
  edge->source = NodeId(node_id_base_ | node_);
  edge->sourceNodeFlag = source.nodeFlag ? 1 : 0;
  const uint8_t other_bits = edge->extraType.other_bits;
  edge->extraType = extra;
  edge->extraType.other_bits = other_bits;
  edge->attributeMask = attributes;
  edge->forwardValue = forward;
  edge->backwardValue = backward;
  edge->target = target;
  edge->targetNodeFlag = target_flag;
  ++rank_;
  ++decoded_;
  if (rank_ >= source.edgeCount) {
    rank_ = 0;
    ++node_;
  }
  const uint32_t level = type.level;
  *selected = level < 32 && ((level_mask_ >> level) & 1u) != 0;
  if (A && *selected && edge->GetPointCount() == 2 && edge->GetPoint(0) == edge->GetPoint(1)) *selected = false;
  return Fast::kDecoded;
}

// Window counterpart of ReadLeafNodeData, with the same layout. False means the window could not
// hold the record or the plain read has to deal with it. By then some bits are gone from the
// window, so the caller must go back to a copy or drop it; *out is written only on success.
template <bool A, bool B, bool C, bool D>
QELD_INLINE_UNLESS_SANITIZED bool Iterator<A, B, C, D>::ReadLeafNodeFast(
    io::BitIStreamInterface::BitWindow* window, const Header* layer_header, const Codebooks& codebooks,
    const LeafHeader& header, int32_t reference_x, int32_t reference_y, bool terminal, LeafNode* out,
    uint32_t* members) const {
  int32_t dx = 0;
  int32_t dy = 0;
  if (!ReadSignedGroupPair(layer_header->leafNodeGroup, codebooks.leaf_node, codebooks.leaf_node_second, window, &dx,
                           &dy)) {
    return false;
  }
  LeafNode node{AddWrapped(reference_x, dx), AddWrapped(reference_y, dy), 0, false, false, 0};
  // A terminal record has no edge count; its count stays 0.
  if (!terminal && !ReadSymbol(codebooks.edge_count, layer_header->byteCoder, window, &node.edgeCount)) return false;
  uint32_t flag = 0;
  if (!window->ReadBit(&flag)) return false;
  // A clear bit ends the record here. Otherwise a second bit tells whether a value follows, and
  // then come the border and overlap bits.
  if (flag != 0) {
    uint32_t value = 0;
    if (!window->ReadBit(&flag)) return false;
    // A 5-bit sign-and-magnitude value.
    if (flag != 0) {
      uint32_t bits = 0;
      if (!window->Read(5, &bits)) return false;
      // The top bit is the sign and the other four the magnitude: 19 is 10011, sign 1 and
      // magnitude 3, so -3. The range of -15 to 15 fits the signed byte it is stored in.
      value = static_cast<uint32_t>(io::FromSignAndMagnitude(static_cast<uint8_t>(bits >> 4), bits & 0xFu));
    }
    uint32_t border = 0;
    uint32_t has_overlaps = 0;
    if (!window->ReadBit(&border) || !window->ReadBit(&has_overlaps)) return false;
    node.nodeFlag = border != 0;
    node.hasOverlaps = has_overlaps != 0;
    node.nodeValue = static_cast<int8_t>(value);
    if (node.hasOverlaps) {
      if (C && !terminal) {
        // A record without members is reported by the plain read.
        const uint32_t count = header.neighbourCount;
        uint32_t bits = 0;
        // The members travel in a 32-bit mask, so a leaf with more than 32 neighbours is left to
        // the plain read, which has no such limit.
        if (members == nullptr || count == 0 || count > 32 || !window->Read(count, &bits) || bits == 0) return false;
        // Neighbour i's bit is the i-th read, counted from the top.
        uint32_t mask = 0;
        // Turns the order round so that bit i stands for neighbour i. With three neighbours and
        // bits 110, neighbours 0 and 1 are members and the mask is 011.
        for (uint32_t i = 0; i < count; ++i) mask |= ((bits >> (count - 1 - i)) & 1u) << i;
        *members = mask;
        *out = node;
        return true;
      }
      // The member bits are dropped.
      for (uint32_t left = header.neighbourCount; left != 0;) {
        window->Refill();
        const uint32_t step = left < window->Count() ? left : window->Count();
        if (step == 0) return false;
        window->Drop(step);
        left -= step;
      }
    }
  }
  *out = node;
  return true;
}

// Plain counterpart of ReadIndexValue. The width usually allows more indices than the table has,
// for example 5 to 7 for a table of five entries, so the index is checked before use and reported
// if it is too large.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::ReadDirectionIndex(uint16_t* value) {
  uint32_t index = 0;
  ErrorType error_ck = bits_->ReadBits(&index, index_width_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const Header* header = layer_->GetGeometryHeader();
  if (index >= header->indexTableCount) {
    QELD_ASSERT(false, "Index table index out of bounds");
    QELD_ERROR_LINE(kErrArrayIndexOutOfBounds);
    return kErrArrayIndexOutOfBounds;
  }
  *value = static_cast<uint16_t>(header->indexTable[index] & 0xFFFFu);
  return kErrNone;
}

// Reads the last part of a record, in one of three forms chosen by the extra type. The external
// bit is tested first and wins over the terminal bit. last_x and last_y are the exact end of the
// shape and serve the terminal form alone.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::DecodeOtherEnd(Edge* edge, int32_t last_x, int32_t last_y) {
  const uint16_t map_id = layer_->GetMapId();
  ErrorType error_ck = kErrNone;
  if (edge->extraType.IsExternalTarget()) {
    io::MbCoder mb(bits_);
    int32_t delta = 0;
    uint32_t index = 0;
    error_ck = mb.Decode(&delta);
    if (error_ck == kErrNone) error_ck = mb.Decode(&index);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    const int64_t other_leaf = int64_t{leaf_.leafId} + delta;
    if (other_leaf < layer_->GetGeometryHeader()->firstLeafId || other_leaf > NodeId::kInvalidLeafId) {
      QELD_ERROR_LINE(kErrInvalidLeafId);
      return kErrInvalidLeafId;
    }
    error_ck = edge->target.Set(index, static_cast<uint32_t>(other_leaf), map_id);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (A) {
      // The stream has to stay where it is: loading another leaf's table reads elsewhere in the
      // same stream, and the next edge record starts right after this one. Without A only the
      // identifier is set and no table is needed.
      error_ck = GetTargetNodeData(static_cast<uint32_t>(other_leaf), index, &target_, true);
      if (error_ck == kErrNone) error_ck = AddEdgePoint(edge, target_.x, target_.y);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      edge->targetNodeFlag = target_.nodeFlag ? 1 : 0;
    }
    return kErrNone;
  }
  if (!edge->extraType.IsTerminalEnd()) {
    io::MultiBitCoder delta_coder(bits_, &layer_->GetGeometryHeader()->nodeDeltaGroup);
    int32_t delta = 0;
    error_ck = delta_coder.Decode(&delta);
    const uint32_t other = node_ + static_cast<uint32_t>(delta);
    if (error_ck == kErrNone) error_ck = GetNodeData(other, &target_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // In the plain decode a target outside the box raises the assertion but is still used.
    CheckInBox(target_);
    if (A) {
      error_ck = AddEdgePoint(edge, target_.x, target_.y);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    error_ck = edge->target.Set(other, leaf_.leafId, map_id);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    edge->targetNodeFlag = target_.nodeFlag ? 1 : 0;
    return kErrNone;
  }
  // A terminal end: its record is read (also only to pass over it).
  error_ck = ReadLeafNodeData(header_, last_x, last_y, NodeId::kInvalidNodeIndex, &terminal_, true, nullptr);
  if (error_ck == kErrNone && A) error_ck = AddEdgePoint(edge, terminal_.x, terminal_.y);
  if (error_ck == kErrNone) error_ck = edge->target.Set(NodeId::kInvalidNodeIndex, leaf_.leafId, map_id);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Copies a node of the current leaf after checking the index against both the header's count and
// the table's size. As it is a copy, it stays usable when the table is released.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::GetNodeData(uint32_t index, LeafNode* out) {
  if (information_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  if (index >= header_.nodeCount || index >= information_->NodeCount()) {
    QELD_ASSERT(false, "Node index out of bounds");
    QELD_ERROR_LINE(kErrArrayIndexOutOfBounds);
    return kErrArrayIndexOutOfBounds;
  }
  *out = NodeAt(index);
  return kErrNone;
}

// Looks up a node in any leaf's table, loading the table if the cache lacks it. The table is
// borrowed from the cache, so the node is copied out before anything else can change the cache.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::GetTargetNodeData(uint32_t leaf_id, uint32_t index, LeafNode* out,
                                                  bool keep_position) {
  LeafSharedInformation* information = nullptr;
  ErrorType error_ck = GetLeafInformation(leaf_id, &information, keep_position);
  if (error_ck != kErrNone) {
    // kErrEmpty is passed on without an error line here and in the two methods below; the caller
    // decides whether a leaf without nodes is an error.
    if (error_ck != kErrEmpty) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (index >= information->NodeCount()) {
    QELD_ASSERT(false, "Node index out of bounds");
    QELD_ERROR_LINE(kErrArrayIndexOutOfBounds);
    return kErrArrayIndexOutOfBounds;
  }
  *out = (*information->nodes)[index];
  return kErrNone;
}

// Gives a leaf's table from the cache or by loading it. *out carries no reference for the caller,
// who must take one before keeping it. With keep_position the stream is back where it was on
// success; without it the stream stands at that leaf's first edge record, in both cases.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::GetLeafInformation(uint32_t leaf_id, LeafSharedInformation** out,
                                                   bool keep_position) {
  LeafSharedInformation* information = nullptr;
  if (cache_.Get(leaf_id, &information) == kErrNone) {
    // The cache keeps its own reference; the caller takes one if it keeps
    // the entry.
    information->Release();
    if (!keep_position) {
      // A cached table leaves the stream untouched, so the seek brings it to where a fresh load
      // would have ended.
      ErrorType error_ck = bits_->SeekBits(information->edgeStart);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    *out = information;
    return kErrNone;
  }
  ErrorType error_ck = LoadLeafInformation(leaf_id, out, keep_position);
  if (error_ck != kErrNone) {
    if (error_ck != kErrEmpty) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reads a leaf's header and node table from the stream and puts them in the cache. After a failure
// the stream is not moved back, even with keep_position.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::LoadLeafInformation(uint32_t leaf_id, LeafSharedInformation** out,
                                                    bool keep_position) {
  *out = nullptr;
  // Compared with the count after the load: the table is quiet if nothing was logged in between.
  // KeepQuietLeafInformation relies on this.
  const unsigned long long logged = OsalLogRecordCount();
  uint64_t position = 0;
  ErrorType error_ck = bits_->TellBits(&position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  LeafSharedInformation* information = new LeafSharedInformation();
  if (information == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  information->AddRef();  // the creation reference
  QuadTreeLeaf leaf;
  error_ck = layer_->FindLeaf(&loi_, leaf_id, &leaf);
  if (error_ck == kErrNone) error_ck = ReadLeafHeader(&information->header, leaf_id, leaf.offset, leaf.tagMask);
  // Every node record takes at least three bits: a count beyond the bits
  // left is refused before the table is allocated.
  if (error_ck == kErrNone && uint64_t{information->header.nodeCount} * kMinNodeBits > BitsLeft()) {
    error_ck = kErrBadStream;
  }
  if (error_ck == kErrNone) error_ck = information->CreateNodes(information->header.nodeCount);
  if (C && error_ck == kErrNone) error_ck = information->CreateOverlaps();
  // A leaf without nodes gives kErrEmpty here, so its table does not reach the cache.
  if (error_ck == kErrNone) error_ck = ReadLeafNodesData(information->header, information);
  // The edge records follow directly after the node table. The place is stored with the table so
  // that a later cache hit can seek to it.
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&information->edgeStart);
  if (error_ck == kErrNone && keep_position) error_ck = bits_->SeekBits(position);
  information->quiet = OsalLogRecordCount() == logged;
  if (error_ck == kErrNone) error_ck = cache_.Insert(leaf_id, information);
  // Gives up the creation reference on both paths: after a successful insert the cache's reference
  // keeps the object, after a failure this was the last one.
  information->Release();  // the cache holds it now, or it goes
  if (error_ck != kErrNone) {
    if (error_ck != kErrEmpty) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = information;
  return kErrNone;
}

// Drops the cached tables whose loading wrote log records, so the next use of such a leaf loads it
// again. The table of the current leaf survives through the iterator's own reference, but
// CalculateLeafNumberOfEdges no longer finds it in the cache if it was dropped.
template <bool A, bool B, bool C, bool D>
void Iterator<A, B, C, D>::KeepQuietLeafInformation() {
  cache_.RemoveWhere([](const LeafSharedInformation* information) { return !information->quiet; });
}

// Fills the table in index order. The positions form a chain: the first node is relative to the
// box's lower corner and the others to the node before. With minX 100 and deltas 5 and -2 the x
// values are 105 and 103, so no record can be skipped or read on its own.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::ReadLeafNodesData(const LeafHeader& header, LeafSharedInformation* information) {
  if (information == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (header.nodeCount == 0) return kErrEmpty;
  int32_t reference_x = header.box.minX;
  int32_t reference_y = header.box.minY;
  const Header* layer_header = layer_->GetGeometryHeader();
  const Codebooks codebooks(*layer_header);
  io::BitIStreamInterface::BitWindow window;
  bool windowed = false;  // window holds the records read since it was taken
  // The table is filled page by page, in index order.
  LeafNode* run = nullptr;
  uint32_t run_left = 0;
  uint32_t page = 0;
  uint32_t members = 0;
  for (uint32_t i = 0; i < header.nodeCount; ++i) {
    // PageRun gives the next page and its number of slots; if it has none, the slot is looked up
    // by index below.
    if (run_left == 0) run = information->nodes->PageRun(page++, &run_left);
    LeafNode* slot = nullptr;
    if (run_left != 0) {
      slot = run++;
      --run_left;
    } else {
      slot = &(*information->nodes)[i];
    }
    LeafNode& node = *slot;
    if (!plain_) {
      // Records are taken from one window while it holds them. Before one it
      // does not hold, the window goes back to the stream and the record is
      // tried in a window of fresh bytes; failing that it is read the plain
      // way from where it starts.
      uint32_t* const wanted = C ? &members : nullptr;
      bool read = false;
      // A copy from before the record: a refused read has already taken bits from the window, and
      // only this copy still stands at the record's start.
      io::BitIStreamInterface::BitWindow before = window;
      if (windowed) {
        read = ReadLeafNodeFast(&window, layer_header, codebooks, header, reference_x, reference_y, false, &node,
                                wanted);
        if (!read) {
          bits_->PutWindow(before);
          windowed = false;
        }
      }
      // If this attempt fails as well, its window is simply not put back, so the stream still
      // stands at the record's first bit for the plain read.
      if (!read) {
        bits_->HoldAhead(16);
        window = bits_->TakeWindow();
        before = window;
        read = ReadLeafNodeFast(&window, layer_header, codebooks, header, reference_x, reference_y, false, &node,
                                wanted);
        windowed = read;
      }
      if (read && C && node.hasOverlaps && !AddOverlapsFast(header, i, members, information->overlaps)) {
        // Nothing of the record is consumed: the plain read takes it.
        bits_->PutWindow(before);
        windowed = false;
        read = false;
      }
      if (read) {
        reference_x = node.x;
        reference_y = node.y;
        continue;
      }
    }
    ErrorType error_ck =
        ReadLeafNodeData(header, reference_x, reference_y, i, &node, false, information->overlaps);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    reference_x = node.x;
    reference_y = node.y;
  }
  // The stream does not know of the records taken from the window until it is put back. Without
  // this the caller would store a wrong start for the edge records.
  if (windowed) bits_->PutWindow(window);
  return kErrNone;
}

// Builds the neighbour list of one node from its mask: with mask 101 it holds neighbours 0 and 2.
// The insert comes last, so any earlier failure leaves the map as it was and the plain read can
// add the same index.
template <bool A, bool B, bool C, bool D>
bool Iterator<A, B, C, D>::AddOverlapsFast(const LeafHeader& header, uint32_t index, uint32_t members,
                                           OverlapsMap* overlaps) {
  if (overlaps == nullptr) return false;
  NeighbourList* list = CreateNeighbourList();
  if (list == nullptr) return false;
  SharedNeighbourList shared;
  if (shared.Reset(list) != kErrNone) return false;
  for (uint32_t i = 0; i < header.neighbourCount; ++i) {
    if (((members >> i) & 1u) != 0 && list->PushBack(header.neighbours[i]) != kErrNone) return false;
  }
  return overlaps->Insert(index, shared) == kErrNone;
}

// Reads one node record straight from the stream, reporting errors. *out gets its coordinates
// early and may be partly filled after a failure. A terminal record has no edge count, and its
// overlap members are not collected.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::ReadLeafNodeData(const LeafHeader& header, int32_t reference_x,
                                                 int32_t reference_y, uint32_t index, LeafNode* out, bool terminal,
                                                 OverlapsMap* overlaps) {
  const Header* layer_header = layer_->GetGeometryHeader();
  io::MultiBitCoder delta_coder(bits_, &layer_header->leafNodeGroup);
  int32_t dx = 0;
  int32_t dy = 0;
  ErrorType error_ck = delta_coder.Decode(&dx);
  if (error_ck == kErrNone) error_ck = delta_coder.Decode(&dy);
  *out = LeafNode{AddWrapped(reference_x, dx), AddWrapped(reference_y, dy), 0, false, false, 0};
  if (error_ck == kErrNone && !terminal) error_ck = layer_header->byteCoder.Decode(&out->edgeCount, bits_);
  uint8_t flag = 0;
  if (error_ck == kErrNone) error_ck = bits_->ReadBit(&flag);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The short form of a record ends here; the flags and the value keep the zeros set above.
  if (flag == 0) return kErrNone;
  int32_t value = 0;
  error_ck = bits_->ReadBit(&flag);
  if (error_ck == kErrNone && flag != 0) {
    io::BitCoder value_coder(bits_);
    value_coder.SetWidth(5);
    error_ck = value_coder.Decode(&value);
  }
  uint8_t border = 0;
  uint8_t has_overlaps = 0;
  if (error_ck == kErrNone) error_ck = bits_->ReadBit(&border);
  if (error_ck == kErrNone) error_ck = bits_->ReadBit(&has_overlaps);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  out->nodeFlag = border != 0;
  out->hasOverlaps = has_overlaps != 0;
  out->nodeValue = static_cast<int8_t>(value);
  if (!out->hasOverlaps) return kErrNone;
  // A terminal record's member bits are read and dropped: it is no node of
  // any table.
  const bool collect = C && !terminal;
  NeighbourList* members = nullptr;
  SharedNeighbourList shared;
  if (collect) {
    members = CreateNeighbourList();
    error_ck = members == nullptr ? kErrNoMemory : shared.Reset(members);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The bits are read even when nothing is collected, because the next record starts right behind
  // them.
  for (uint32_t i = 0; i < header.neighbourCount; ++i) {
    uint8_t member = 0;
    error_ck = bits_->ReadBit(&member);
    if (error_ck == kErrNone && collect && member != 0) error_ck = members->PushBack(header.neighbours[i]);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (collect) {
    QELD_ASSERT(!members->IsEmpty(), "External node without overlaps!");
    QELD_ASSERT(overlaps != nullptr, "ReadNodeOverlaps without valid map instance!");
    // A node marked as having overlaps but with no member bit set gets no entry, so
    // GetNodeOverlaps answers kErrNotFound for it.
    if (overlaps != nullptr && !members->IsEmpty()) {
      error_ck = overlaps->Insert(index, shared);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

// Answers for the leaf last prepared. The overlap map is made only with C, so the other variants
// get kErrNotInitialized, as does a leaf without nodes.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::GetNodeOverlaps(uint32_t index, SharedNeighbourList* out) {
  if (information_ == nullptr || information_->overlaps == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  typename OverlapsMap::Node* entry = information_->overlaps->Find(index);
  if (entry == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = entry->value;
  return kErrNone;
}

// Adds the current leaf's entries to the caller's map without clearing it first. It stops at the
// first failure, and what was inserted until then stays there.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::FillOverlapsMap(OverlapsMap* map) {
  if (information_ == nullptr || information_->overlaps == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  typename OverlapsMap::DepthFirstIterator walk;
  ErrorType error_ck = information_->overlaps->CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    typename OverlapsMap::Node* entry = walk.Next(&error_ck);
    // A null entry without an error is the normal end of the walk.
    if (error_ck != kErrNone || entry == nullptr) break;
    error_ck = map->Insert(entry->key, entry->value);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Sums the edge counts of the leaf's nodes, whatever the level mask. It looks in the cache and
// does not load, so a leaf without nodes, which is not cached, gives kErrNotInitialized.
template <bool A, bool B, bool C, bool D>
ErrorType Iterator<A, B, C, D>::CalculateLeafNumberOfEdges(uint32_t* count) {
  LeafSharedInformation* information = nullptr;
  if (cache_.Get(leaf_.leafId, &information) != kErrNone) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < information->NodeCount(); ++i) total += (*information->nodes)[i].edgeCount;
  // Get took a reference for this call; it is given back only after the loop, as the table is read
  // until then.
  information->Release();
  *count = total;
  return kErrNone;
}

// The member bodies are defined in this source file, so other files can link only against the
// combinations listed here; a new combination needs a line of its own.
template class Iterator<true, false, false, false>;
template class Iterator<false, false, false, false>;
template class Iterator<false, false, true, false>;
template class Iterator<true, true, true, false>;
template class Iterator<true, false, true, true>;
template class Iterator<true, false, true, false>;
template class Iterator<true, true, false, true>;
template class Iterator<true, true, false, false>;
template class Iterator<true, false, false, true>;

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
