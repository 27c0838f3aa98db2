// EdgeIterator: walks the edges stored for one node of the road graph within
// one map: the node's group in its own leaf graph and, for a node that other
// leaves' edges end at, the external edges those leaves' graphs keep for it.
// It also finds an edge by position or by value, the reverse of an edge at
// the edge's target, and an edge's position within its level.
//
// Level-0 order at a node: the group's edges up to (not including) the first
// shortcut, then the external edges of every overlap graph that keeps some
// for the node (held order, each list in insertion order), then the rest of
// the group. Without external edges: the group in group order. At a level
// above 0: the group's edges from the first of that level on, no externals.
//
// Holds one reference on each graph it walks (the node's own graph first,
// then its overlap leaves' graphs in overlap-list order) until the next
// Prepare or its destruction. One thread; no lock.
#ifndef LIBQELD_MAP_GRAPH_EDGE_ITERATOR_H_
#define LIBQELD_MAP_GRAPH_EDGE_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/node_id.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace graph {

class EdgeIterator : public libcommon::base::Base<> {
 public:
  EdgeIterator();
  ~EdgeIterator();
  EdgeIterator(const EdgeIterator&) = delete;
  EdgeIterator& operator=(const EdgeIterator&) = delete;

  // Takes the node's graph (and, with flag 1, its overlap leaves' graphs)
  // from the leaf graph manager. kErrArgument (no line) for flags 0; after
  // any failure the iterator holds no graph.
  ErrorType Prepare(const NodeId& node, Profile profile, uint8_t load_flags);
  // Prepare, except that when the node's iteration is its own graph's group
  // alone (no overlap graph to take) that graph goes to `*alone`, with the
  // reference the iterator would hold (the caller's to release), and the
  // iterator holds none; read the group with GroupEdgeAt. `*alone` stays
  // null otherwise.
  ErrorType Prepare(const NodeId& node, Profile profile, uint8_t load_flags, LeafGraph** alone);
  // Prepare without asking the leaf graph manager, on a graph the caller
  // holds, when the manager would hand out that very graph and leave its
  // cache as it is (the node's leaf, its most recently used graph, the
  // sets loaded) and the node needs no overlap graphs. False otherwise (the
  // iterator may have let go of what it held, as a Prepare does).
  bool PrepareOnGraph(LeafGraph* held, const NodeId& node, Profile profile, uint8_t load_flags);
  ErrorType Begin(uint8_t level);
  bool HasNext() const;
  // The next edge; never fails while HasNext.
  void Next(const Edge** edge);

  // The stored edge with the record's target, weight, direction and
  // shortcut level, its level-0 position and its position among the edges
  // of its level. kErrNotFound (no line) when it is not there.
  ErrorType Find(const Edge& record, const Edge** out, uint16_t* index, uint16_t* level_index);
  // The edge at a position of the level-0 (or the level's) iteration.
  ErrorType Find(uint16_t index, const Edge** out);
  ErrorType Find(uint16_t index, uint8_t level, const Edge** out);
  // The position of a stored edge in the iteration at its own level.
  ErrorType LevelIndexOfEdge(const Edge* edge, uint16_t* count);
  // The position of the edge's reverse in the level-0 iteration at its
  // target, and that node's tainted bit.
  ErrorType GetInfoFromEdgeTarget(const Edge* edge, uint16_t* index, bool* tainted);
  // The edge at a position of the iteration at `level` of a node whose own
  // group is all the iteration holds (no overlap graph in it: a level above
  // 0, or no overlaps loaded), read from the node's record as Find(index,
  // level) would walk it; null when the iteration is shorter.
  static const Edge* GroupEdgeAt(const LeafGraph::Node& record, uint16_t index, uint8_t level);

  const NodeId& GetNode() const { return node_; }
  const LeafGraph::Node& GetNodeRecord() const { return nodeRecord_; }
  LeafGraph* GetCurrentGraph() const { return currentGraph_; }
  // The node's own graph (none before a successful Prepare).
  LeafGraph* GetFirstGraph() const;
  uint32_t GetGraphCount() const { return graphs_.Zero() == nullptr ? 0 : graphs_.Count(); }
  uint8_t GetLoadFlags() const { return loadFlags_; }

 private:
  using GraphList = container::List<LeafGraph*>;
  using ExternalNode = LeafGraph::ExternalList::Node;
  enum class Step { kSimpleInternal, kSwitchingInternal, kExternal };

  void Reset();
  // From `from` on, the first held graph keeping an external list for the
  // node; the graph cursor at the list end when none does.
  void SeekExternalList(GraphList::Node* from);

  NodeId node_;
  LeafGraph::Node nodeRecord_;
  LeafGraph* currentGraph_;
  LeafGraph::EdgeNode* internal_;
  LeafGraph::EdgeNode* internalEnd_;
  const ExternalNode* external_;
  const ExternalNode* externalEnd_;
  GraphList::Node* graphCursor_;
  Step step_;
  GraphList graphs_;
  uint8_t loadFlags_;
};

}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_EDGE_ITERATOR_H_
