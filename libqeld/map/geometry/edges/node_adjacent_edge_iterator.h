// NodeAdjacentEdgeIterator<A, B, D>: every edge with geometry that touches
// one node: the edges of the node's own leaf that start or end at it, then
// the edges of the neighbouring leaves that share the node (its overlap
// list, in list order) whose other end is it. Runs the edge decoder with
// flags A, B, C (overlaps collected) and D; the decoder's leaf cache lasts
// between nodes, so nearby nodes reuse cached node tables.
//
// A leaf the layer keeps decoded (FindKeptLeaf, the edge searches' kept
// leaves) is walked from what is kept instead of being decoded (instances
// with shape points in the caller's edge, A without B): the node's edges of
// that leaf in stored order, and the decoder's table cache used as decoding
// uses it (the tables of the other leaves that its edges reach looked up in
// the same order, each before the edge that reaches it is delivered, and
// loaded there when not cached, with the same reports). The decoder's
// Begin, which ended cleanly when the leaf was kept, is left for when it
// reads the leaf. It is walked so when the caller's edge has room for every
// edge of the leaf, and the tables fit the cache together; otherwise, and
// for leaves not kept, the decoder reads the leaf. Only a table that cannot
// be loaded for want of memory is told with other error lines than
// decoding's.
//
// Owns its inner decoder, its leaf list and the layer's "loi" stream. One
// thread at a time.
#ifndef LIBQELD_MAP_GEOMETRY_EDGES_NODE_ADJACENT_EDGE_ITERATOR_H_
#define LIBQELD_MAP_GEOMETRY_EDGES_NODE_ADJACENT_EDGE_ITERATOR_H_

#include <cstdint>
#include <memory>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/kept_edges.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/quad_tree_leaf.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

template <bool A, bool B, bool D>
class NodeAdjacentEdgeIterator : public libcommon::base::Base<> {
 public:
  typedef Iterator<A, B, true, D> Decoder;

  NodeAdjacentEdgeIterator();
  virtual ~NodeAdjacentEdgeIterator();
  NodeAdjacentEdgeIterator(const NodeAdjacentEdgeIterator&) = delete;
  NodeAdjacentEdgeIterator& operator=(const NodeAdjacentEdgeIterator&) = delete;

  ErrorType Construct(RoadMapLayerInterface* layer);
  // The node's home leaf.
  ErrorType Prepare(const QuadTreeLeaf& leaf);
  ErrorType Prepare(uint32_t leaf_id);
  // Starts on node `node_index` of the prepared leaf. With `no_leaf_list`
  // set the leaf list stays empty and Next ends at once.
  ErrorType Begin(uint32_t node_index, bool no_leaf_list);
  // The next edge touching the node; kErrIteratorEnd when every listed leaf
  // is done.
  ErrorType Next(Edge* edge);
  // Reads forward in the node's own leaf, and only there, to where the
  // node's own edges start (edges are stored grouped by source node in node
  // order): stops at the first edge whose source is the node or whose source
  // index is above the node's, which it leaves in `edge`; kErrIteratorEnd at
  // the leaf's end. When Next has taken the decoder on to a leaf that shares
  // the node, the own leaf is read again from its start, and a later Next
  // goes on from there as from the first leaf of the list. After Next took
  // edges of the own leaf from a kept leaf, the decoder first reads the
  // records that decoding would have read by then.
  ErrorType NextInLeafFromNode(Edge* edge);

  // Puts the walker aside for whoever takes it up next on the same layer
  // (RoadMapLayer::ReturnNodeWalk): lets go of the last walk (its kept leaf
  // and leaf list; Next ends at once until the next Begin) and of the node
  // tables whose loading wrote a log record, and keeps the others. Taken
  // up, it walks every node as a new walker would (same edges, codes and
  // log records), only without loading those tables again.
  void PutAside();

  // The node's identifier; NodeId() (invalid) before Construct.
  NodeId GetNodeId() const;
  // Same leaf id and node index as the node (the map id is not compared).
  bool IsNode(const NodeId& id) const {
    return id.GetLeafId() == leaf_.leafId && id.GetNodeIndex() == node_index_;
  }
  const LeafNode& GetLeafNode() const { return node_; }
  Decoder& GetDecoder() { return decoder_; }

 private:
  // Starts on the leaf of the list the decoder is prepared on: from the
  // kept leaf that serves it (see above), else the decoder begins it (its
  // code, no error line).
  ErrorType BeginLeaf();
  // The next of the node's edges in the kept leaf, after the table lookups
  // decoding makes up to it; kErrIteratorEnd (the rest looked up) past the
  // last.
  ErrorType NextKept(Edge* edge);
  // Hands the kept leaf's walk to the decoder: it begins the leaf and reads
  // the records that decoding would have read by now (the last into
  // `edge`).
  ErrorType LeaveKeptLeaf(Edge* edge);

  uint32_t node_index_;
  QuadTreeLeaf leaf_;
  LeafNode node_;
  NeighbourList leaves_;
  NeighbourList::Node* position_;
  Decoder decoder_;
  uint32_t decoder_leaf_id_;  // the leaf the decoder is prepared on
  // The kept leaf the current leaf's edges come from (null: the decoder,
  // which has not begun the leaf while there is one); the node's records
  // in it not delivered yet; the next table lookup; the records decoding
  // would have read so far.
  std::shared_ptr<const KeptEdgeLeaf> kept_;
  KeptEdgeLeaf::NodeRecords kept_records_;
  size_t kept_lookup_;
  uint32_t kept_read_;
  RoadMapLayerInterface* layer_;
  io::IStreamInterface* loi_;
};

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_EDGES_NODE_ADJACENT_EDGE_ITERATOR_H_
