// edges::Iterator<A, B, C, D>: decodes the road edges of one geometry leaf,
// one edge per Next, into a caller's Edge. Flags:
//   A  shape points are decoded (thinned by Begin's tolerance) and stored;
//      a two-point edge whose points coincide is not returned; an end in
//      another leaf is looked up for its position;
//   B  the edge's storage is re-created for every edge with room for its
//      stored point count (else the caller's edge has room for the layer's
//      largest edge);
//   C  node overlaps are collected (GetNodeOverlaps, FillOverlapsMap);
//   D  street ids are delivered into the edge's streetIds.
//
// Edge record, after the node table, grouped by source node in node order
// (node n has edgeCount records, ranks r = 0, 1, ...): type (type codebook),
// shape count c (value codebook), c shape deltas (signed multi-bit, shape
// point group; the first from the source node), extra type (extra type
// codebook), attribute mask (short codebook, with hasAttributeMask), direction
// values (with hasDirectionValues: bit S; for 'F'/'B' a forward index; for
// 'T' or S a backward index; w = ceil(log2 indexTableCount) bits each), other
// end: externalTarget: MB signed leaf delta and MB node index; otherwise,
// terminalEnd clear: signed multi-bit node index delta (node delta group);
// otherwise a terminal node record whose reference is the last shape point.
//
// Each iterator keeps the node tables of its 20 most recently used leaves
// (or as many as its Construct asks).
//
// Records are decoded whole from the bit stream's window (io::BitIStream-
// Interface::BitWindow) and consumed at once. A record the window does not
// hold, that any check refuses, or whose other end lies in a leaf that is not
// cached, is left untouched there and read again the plain way, one stream
// read per field, which reports and fails as it always did; so every value,
// code and report is that of the plain way. A leaf whose nodes all lie in its
// box is found so once (by the first Begin after Prepare); its records skip
// the box check, and a node's later records take the node from source_. The
// B instances (storage made for every edge) read every record the plain way;
// SetPlainDecoding(true) makes any iterator do so (the tests compare the
// two).
//
// Hostile leaves: counts are checked against the bits left before anything
// is allocated (kErrBadStream); a node index at or above a leaf's node count
// ("Node index out of bounds"), an index-table index at or above the table's
// count, and a shape count beyond the edge's room ("AddPoint out-of-bounds!")
// are reported and end the leaf with kErrArrayIndexOutOfBounds; another
// leaf's id (id + delta) beyond 22 bits or below the layer's first leaf id
// gives kErrInvalidLeafId. "Node not in box!" and "External node without
// overlaps!" are only reported: stored products may carry them.
//
// One layer and one thread at a time; no locks.
#ifndef LIBQELD_MAP_GEOMETRY_EDGES_ITERATOR_H_
#define LIBQELD_MAP_GEOMETRY_EDGES_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/always_inline.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/cache.h"
#include "libqeld/geometry/path.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/leaf_shared_information.h"
#include "libqeld/map/geometry/iterator.h"
#include "libqeld/map/geometry/road_map_layer_interface.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

// Bits of an index into a table of `count` entries: ceil(log2 count), 0 for
// 0 or 1.
uint32_t IndexWidth(uint32_t count);

// Where an edge decoder stands before a node's first record (Iterator::
// Tell and Seek).
struct EdgePosition {
  uint64_t bits = 0;
  uint32_t node = 0;
  uint32_t decoded = 0;
  StreetIdReaderInterface::Position streets;
};

template <bool A, bool B, bool C, bool D>
class Iterator : public geometry::Iterator {
 public:
  static constexpr uint32_t kLeafInformationCacheSize = 20;
  typedef container::RcBaseCache<uint32_t, LeafSharedInformation*> LeafCache;

  Iterator();
  ~Iterator() override;

  // The base Construct, the leaf cache; with D the layer's street id reader.
  ErrorType Construct(RoadMapLayerInterface* layer) override;
  // The same with room for the node tables of `cached_leaves` leaves.
  ErrorType Construct(RoadMapLayerInterface* layer, uint32_t cached_leaves);
  // The leaf header, the leaf's node table (through the cache) and node 0.
  ErrorType Prepare(const QuadTreeLeaf& leaf) override;
  using geometry::Iterator::Prepare;
  // Starts the leaf's edges over for `level_mask` (511: all levels) and the
  // shape tolerance in map units (0 keeps every non-zero step).
  ErrorType Begin(uint16_t level_mask, uint32_t tolerance);
  // The next selected edge; kErrIteratorEnd past the last.
  ErrorType Next(Edge* edge);

  // Where the decoder stands before a node's first record: after Begin, or
  // after a Next whose edge was its node's last record (AtNodeStart).
  // Seek, after Begin on the same leaf with the same mask and tolerance,
  // goes back there: the following Nexts deliver what they delivered from
  // there, street ids included.
  using Position = EdgePosition;
  bool AtNodeStart() const { return rank_ == 0; }
  // The node whose records come next.
  uint32_t GetNodeIndex() const { return node_; }
  ErrorType Tell(Position* out);
  ErrorType Seek(const Position& at);

  ErrorType GetNodeData(uint32_t index, LeafNode* out);
  ErrorType GetTargetNodeData(uint32_t leaf_id, uint32_t index, LeafNode* out, bool keep_position);
  ErrorType GetLeafInformation(uint32_t leaf_id, LeafSharedInformation** out, bool keep_position);
  // Whether leaf `leaf_id`'s node table is cached (not counted as a use).
  bool HoldsLeafInformation(uint32_t leaf_id) { return cache_.Peek(leaf_id) != nullptr; }
  ErrorType LoadLeafInformation(uint32_t leaf_id, LeafSharedInformation** out, bool keep_position);
  // Drops from the cache the tables whose loading wrote a log record (on
  // this thread): a decoder taken up again after other work then loads,
  // with its records, every table a new decoder would load with records,
  // and skips only loads that succeed without a word.
  void KeepQuietLeafInformation();
  ErrorType ReadLeafNodesData(const LeafHeader& header, LeafSharedInformation* info);
  ErrorType ReadLeafNodeData(const LeafHeader& header, int32_t reference_x, int32_t reference_y, uint32_t index,
                             LeafNode* out, bool terminal, OverlapsMap* overlaps);
  ErrorType GetNodeOverlaps(uint32_t index, SharedNeighbourList* out);
  ErrorType FillOverlapsMap(OverlapsMap* map);
  ErrorType CalculateLeafNumberOfEdges(uint32_t* count);

  const LeafNode& GetSourceNode() const { return source_; }
  const LeafNode& GetTargetNode() const { return target_; }
  const LeafNode& GetTerminalNode() const { return terminal_; }
  uint32_t GetDecodedEdgeCount() const { return decoded_; }
  uint32_t GetLevelBound() const { return level_bound_; }
  const LeafCache& GetCache() const { return cache_; }
  void SetPlainDecoding(bool plain) { plain_ = plain; }
  // With D: Next only reads past each edge's street ids, and StreetIds
  // sets the ids of the edge Next delivered last (before the next Next), as
  // Next would have: a search that wants the ids of a few of the edges
  // pays for no others.
  void SetStreetIdsOnDemand(bool on_demand) { streets_on_demand_ = on_demand; }
  ErrorType StreetIds(Edge* edge);

 private:
  // The layer's codebook tables and first groups as the whole-record reads
  // use them, taken from its header by Prepare: a read goes to the table
  // itself, not through the coder object and its checks.
  struct Codebooks {
    Codebooks() = default;
    explicit Codebooks(const Header& header)
        : type(header.typeCoder.GetTableView()),
          value(header.valueCoder.GetTableView()),
          extra_type(header.extraTypeCoder.GetTableView()),
          attributes(header.shortCoder.GetTableView()),
          edge_count(header.byteCoder.GetTableView()),
          shape_point(header.shapePointGroup),
          node_delta(header.nodeDeltaGroup),
          leaf_node(header.leafNodeGroup),
          shape_point_second(header.shapePointGroup),
          node_delta_second(header.nodeDeltaGroup),
          leaf_node_second(header.leafNodeGroup) {}
    Header::TypeCoder::TableView type;
    Header::ValueCoder::TableView value;
    Header::ExtraTypeCoder::TableView extra_type;
    Header::ShortCoder::TableView attributes;
    Header::ByteCoder::TableView edge_count;
    io::FirstGroup shape_point;
    io::FirstGroup node_delta;
    io::FirstGroup leaf_node;
    io::SecondGroup shape_point_second;
    io::SecondGroup node_delta_second;
    io::SecondGroup leaf_node_second;
  };

  // What DecodeEdgeFast did.
  enum class Fast {
    kDecoded,    // the record is decoded and consumed
    kNoEdges,    // node n has no edges: n moved on, as DecodeEdge does
    kReadPlain,  // nothing consumed: DecodeEdge reads the record
  };

  ErrorType DecodeEdge(Edge* edge, bool* selected);
  Fast DecodeEdgeFast(Edge* edge, bool* selected);
  // A node record from `window` as ReadLeafNodeData reads it (a terminal
  // record's member bits are dropped; so are a table record's when overlaps
  // are not collected). A table record's member bits, when overlaps are
  // collected, go to `members` (neighbour i at bit i), given only while the
  // leaf has at most 32 neighbours and a member is set. False when the
  // window does not hold the record or its overlaps are to be collected and
  // cannot go to `members` (null, or the cases above).
  bool ReadLeafNodeFast(io::BitIStreamInterface::BitWindow* window, const Header* layer_header,
                        const Codebooks& codebooks, const LeafHeader& header, int32_t reference_x,
                        int32_t reference_y, bool terminal, LeafNode* out, uint32_t* members = nullptr) const;
  // The overlaps of table node `index` whose member bits ReadLeafNodeFast
  // gave, into `overlaps` as ReadLeafNodeData puts them. False, with nothing
  // added, when it cannot be done so (no map, no memory): the record is then
  // read the plain way, which reports (out of memory, the lines of the
  // refused request come twice).
  static bool AddOverlapsFast(const LeafHeader& header, uint32_t index, uint32_t members, OverlapsMap* overlaps);
  ErrorType DecodeOtherEnd(Edge* edge, int32_t last_x, int32_t last_y);
  ErrorType ReadDirectionIndex(uint16_t* value);
  ErrorType AddEdgePoint(Edge* edge, int32_t x, int32_t y);
  void CheckInBox(const LeafNode& node) const;
  void ReleaseInformation();
  // A table page of information_ last used: nodes `first` to first +
  // count - 1 (none without a table).
  struct NodeRun {
    const LeafNode* nodes = nullptr;
    uint32_t first = 0;
    uint32_t count = 0;
  };
  // Node `index` (below the table's count) of the current leaf. The nodes
  // are read almost in order, so the table page last used is kept and the
  // page division is made only when the index leaves it. Other ends keep a
  // page of their own (TargetNodeAt): one on another page than the record's
  // source node then costs no division at the source's next record.
  QELD_ALWAYS_INLINE const LeafNode& NodeAt(uint32_t index) { return NodeIn(&run_, index); }
  QELD_ALWAYS_INLINE const LeafNode& TargetNodeAt(uint32_t index) { return NodeIn(&target_run_, index); }
  QELD_ALWAYS_INLINE const LeafNode& NodeIn(NodeRun* run, uint32_t index) {
    const uint32_t offset = index - run->first;
    if (offset < run->count) return run->nodes[offset];
    return NodeAtOtherPage(run, index);
  }
  const LeafNode& NodeAtOtherPage(NodeRun* run, uint32_t index);
  // Whether nodes 0 to fast_node_end_ - 1 all lie in the leaf's box.
  bool NodesInBox();

  uint32_t node_;          // n
  uint32_t level_bound_;   // L
  uint32_t rank_;          // r
  uint32_t decoded_;       // edges decoded since Begin
  LeafNode source_;
  LeafNode target_;
  LeafNode terminal_;
  uint64_t edge_start_;
  uint16_t level_mask_;
  uint32_t tolerance_;
  uint32_t index_width_;
  LeafSharedInformation* information_;  // one reference held
  // The table pages of information_ last used by NodeAt and TargetNodeAt.
  NodeRun run_;
  NodeRun target_run_;
  // Nodes below this the whole-record reads may take: those of both the
  // leaf header's count and the table, once Prepare has succeeded for a
  // leaf whose id fits a node id (0 otherwise: every record the plain way).
  uint32_t fast_node_end_;
  // Every node below fast_node_end_ lies in the leaf's box (so the whole-
  // record reads skip the check), found once per leaf by the first Begin.
  bool nodes_in_box_;
  bool nodes_in_box_known_;
  // The leaf and map bits of the current leaf's node ids, for the whole-
  // record reads (valid while fast_node_end_ is not 0).
  uint64_t node_id_base_;
  LeafCache cache_;
  StreetIdReaderInterface* streets_;    // owned; only with D
  const Header* geometry_header_;       // the layer's, from Prepare on
  Codebooks codebooks_;                 // of geometry_header_ (none before)
  uint16_t map_id_;                     // the layer's, from Prepare on
  bool plain_;                          // every record the plain way
  bool streets_on_demand_;              // ids only through StreetIds
  bool streets_found_;                  // the last edge's ids were read
};

template <bool A, bool B, bool C>
class NodeAdjacentEdgeIterator;

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_EDGES_ITERATOR_H_
