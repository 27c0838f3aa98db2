// SmartEdgeIterator: the edge iterator of route search, route patching,
// instructions and route paths. Like EdgeIterator it walks the edges stored
// for one node (own-leaf edges and the external edges of overlap leaves);
// besides, it keeps one handle per map in which the node exists, so that a
// node on a country border is known in every map that holds the same
// junction, and it tells base-graph edges from hierarchy edges in one walk.
//
// Level-0 order of a handle: the group's level-0 edges, then the external
// edges of every overlap graph (held order, each list in insertion order),
// then the group's remaining (HNR) edges. HasNext answers for base-graph
// edges only; HasMoreHandles while any edge, HNR edges included, is left.
// Next returns only the first handle's edges; the border handles serve Find,
// LevelIndexOfEdge, GetInfoFromEdgeTarget and GetBorderIdList.
//
// Each handle holds one reference on its own graph and on each overlap
// graph. One thread; no lock.
#ifndef LIBQELD_MAP_GRAPH_SMART_EDGE_ITERATOR_H_
#define LIBQELD_MAP_GRAPH_SMART_EDGE_ITERATOR_H_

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

class SmartEdgeIterator : public libcommon::base::Base<> {
 public:
  // At most this many border candidates are asked for, within this radius.
  static constexpr uint32_t kBorderCandidateCount = 5;
  static constexpr uint32_t kBorderRadiusMeters = 5;

  class NodeHandle : public libcommon::base::Base<> {
   public:
    NodeHandle();
    ~NodeHandle();
    NodeHandle(const NodeHandle&) = delete;
    NodeHandle& operator=(const NodeHandle&) = delete;

    // Releases the graphs and returns to the state of a new handle.
    void Reset();
    // Points the constructed handle at another node of its own graph, as
    // Construct would with the same graph, when that graph is the leaf
    // graph manager's most recently used one, has the sets and the node
    // needs no overlap graphs; false (the handle as it was) otherwise.
    bool MoveTo(const NodeId& at, Profile profile, uint8_t load_flags);
    // Points the emptied handle (as after Reset) at a node of `held`, whose
    // record the caller read from it, taking over the caller's reference.
    void MoveOnto(LeafGraph* held, const NodeId& at, const LeafGraph::Node& record, uint8_t load_flags);

    // kErrArgument for flags or profile 0; kErrAlreadyConstructed.
    ErrorType Construct(const NodeId& node, Profile profile, uint8_t load_flags);
    ErrorType Begin(uint8_t level);
    // The edges a walk from `level` (1 and up) goes over, as Begin(level)
    // and the steps after it would: the own graph's group from the first
    // edge of that level on, [*first, *end). False before Construct or for
    // level 0 (whose walk takes in external edges).
    bool LevelRange(uint8_t level, const LeafGraph::EdgeNode** first, const LeafGraph::EdgeNode** end) const;
    // The handle's own step test and step.
    bool HasNext() const;
    void Next(const Edge** edge);
    // Base-graph edges left: a level-0 internal edge, or external edges.
    bool HasBaseGraphEdge() const;
    ErrorType Find(const Edge& record, const Edge** out, uint16_t* index, uint16_t* level_index);
    ErrorType Find(uint16_t index, uint8_t level, const Edge** out);
    ErrorType LevelIndexOfEdge(const Edge* edge, uint16_t* count);
    ErrorType GetInfoFromEdgeTarget(const Edge* edge, uint16_t* index, bool* has_paths);
    LeafGraph* GetCurrentGraph() const { return currentGraph_; }

    NodeId node;
    LeafGraph::Node nodeRecord;
    LeafGraph* ownGraph;

   private:
    using GraphList = container::List<LeafGraph*>;
    using ExternalNode = LeafGraph::ExternalList::Node;
    enum class Step { kSimpleInternal, kSwitchingInternal, kExternal };

    // No walk under way (as a new handle).
    void ClearWalk();
    bool ExternalTest() const { return overlapGraphs_ != nullptr && overlapCursor_ != overlapGraphs_->Zero(); }
    void SeekExternalList(GraphList::Node* from);
    // GetInfoFromEdgeTarget for an edge inside the own graph's leaf, read
    // from the own graph; false when the edge is not such an edge (or its
    // twin is not found there), and the full lookup must answer.
    bool FindTwinInOwnGraph(const Edge* edge, uint16_t* index, bool* has_paths) const;

    LeafGraph* currentGraph_;
    GraphList* overlapGraphs_;
    uint8_t loadFlags_;
    LeafGraph::EdgeNode* internal_;
    LeafGraph::EdgeNode* internalEnd_;
    GraphList::Node* overlapCursor_;
    const ExternalNode* external_;
    const ExternalNode* externalEnd_;
    Step step_;
  };

  SmartEdgeIterator();
  ~SmartEdgeIterator();
  SmartEdgeIterator(const SmartEdgeIterator&) = delete;
  SmartEdgeIterator& operator=(const SmartEdgeIterator&) = delete;

  // Creates the handle list.
  ErrorType Construct();
  ErrorType Prepare(const NodeId& node, Profile profile, uint8_t load_flags, bool with_border_handles);
  // Prepare without border handles and without asking the leaf graph
  // manager, on a graph the caller holds (another iterator's, or one just
  // handed out), when the manager would hand out that very graph and leave
  // its cache as it is (the node's leaf, its most recently used graph, the
  // sets loaded) and the node needs no overlap graphs. False otherwise, the
  // iterator as it was.
  bool PrepareOnGraph(LeafGraph* held, const NodeId& node, Profile profile, uint8_t load_flags);
  ErrorType Begin(uint8_t level);
  bool HasNext() const;
  bool HasMoreHandles() const;
  void Next(const Edge** edge);

  ErrorType Find(const Edge& record, const Edge** out, uint16_t* index, uint16_t* level_index);
  ErrorType Find(uint16_t index, uint8_t level, uint16_t map_id, const Edge** out);
  ErrorType LevelIndexOfEdge(const Edge* edge, uint16_t* count);
  ErrorType GetInfoFromEdgeTarget(const Edge* edge, uint16_t* index, bool* has_paths);
  ErrorType GetBorderIdList(container::List<NodeId>* out) const;
  ErrorType CreateHandlesForBorderCountries(const NodeId& node, Profile profile, uint8_t load_flags);

  // Lets go of every graph the iterator holds (as a new one, which holds
  // none); the next Prepare asks the leaf graph manager.
  void LetGo() { RemoveHandles(); }
  // The handle of the edge returned last (none before Prepare).
  NodeHandle* GetLastHandle() const { return lastHandle_; }
  // The handle of the prepared node itself (none before Prepare).
  NodeHandle* GetFirstHandle() const {
    return handles_ == nullptr || handles_->IsEmpty() ? nullptr : handles_->First()->element;
  }
  uint32_t GetHandleCount() const { return handles_ == nullptr ? 0 : handles_->Count(); }

  // Process-wide: a full Prepare gives back every handle's list place and
  // takes a new one (the plain way) instead of constructing the first
  // handle again in its place. Both give the same handles with the same
  // graph lookups; the plain way stays for the differential test.
  static void SetPlainPrepares(bool plain);

 private:
  using HandleList = container::List<NodeHandle*>;
  enum class Outer { kBaseGraph, kHnrGraph };

  // The border nodes of every road map within `radius` of (x, y), nearest
  // first, at most kBorderCandidateCount (the registry's border search).
  static ErrorType FindBorderCandidates(int32_t x, int32_t y, uint32_t radius, NodeId* out, uint32_t* count);
  void RemoveHandles();
  // Empties every handle as RemoveHandles does, but leaves the first one
  // (emptied) in its list place for the next Construct.
  void EmptyHandlesKeepingFirst();
  // One emptied handle that is not in the list goes to spare_, or is deleted.
  void SpareOrDelete(NodeHandle* handle);
  ErrorType AppendHandle(const NodeId& node, Profile profile, uint8_t load_flags);
  NodeHandle* HandleOfMap(uint16_t map_id) const;
  bool AtEnd() const { return handles_ == nullptr || currentHandle_ == handles_->Zero(); }

  HandleList* handles_;
  HandleList::Node* currentHandle_;
  NodeHandle* lastHandle_;
  NodeHandle* spare_;  // emptied, for the next AppendHandle; owned
  Outer outer_;
};


// The steps of a walk, inline: a search takes them once per edge.

inline bool SmartEdgeIterator::NodeHandle::HasNext() const {
  if (step_ == Step::kExternal) return ExternalTest();
  return internal_ != internalEnd_;
}

inline bool SmartEdgeIterator::NodeHandle::HasBaseGraphEdge() const {
  if (step_ != Step::kExternal && internal_ != internalEnd_ && internal_->element.GetLevel() == 0) return true;
  return ExternalTest();
}

inline void SmartEdgeIterator::NodeHandle::Next(const Edge** edge) {
  if (step_ == Step::kExternal) {
    *edge = &external_->element;
    currentGraph_ = overlapCursor_->element;
    external_ = external_->next;
    if (external_ == externalEnd_) {
      SeekExternalList(overlapCursor_->next);
      if (!ExternalTest()) step_ = Step::kSimpleInternal;
    }
    return;
  }
  *edge = &internal_->element;
  currentGraph_ = ownGraph;
  internal_ = internal_->next;
  // The next edge's node is fetched while the caller works on this one (a
  // group's nodes need not lie together in memory).
  __builtin_prefetch(internal_);
  if (step_ == Step::kSwitchingInternal && (internal_ == internalEnd_ || internal_->element.GetLevel() != 0)) {
    step_ = ExternalTest() ? Step::kExternal : Step::kSimpleInternal;
  }
}

inline bool SmartEdgeIterator::NodeHandle::LevelRange(uint8_t level, const LeafGraph::EdgeNode** first,
                                                       const LeafGraph::EdgeNode** end) const {
  if (ownGraph == nullptr || level == 0) return false;
  LeafGraph::EdgeNode* group_end = ownGraph->GroupEnd(nodeRecord);
  *first = LeafGraph::SeekLevel(nodeRecord, ownGraph->GroupBegin(nodeRecord), group_end, level);
  *end = group_end;
  return true;
}

inline bool SmartEdgeIterator::HasNext() const { return !AtEnd() && currentHandle_->element->HasBaseGraphEdge(); }

inline bool SmartEdgeIterator::HasMoreHandles() const { return !AtEnd(); }

inline void SmartEdgeIterator::Next(const Edge** edge) {
  NodeHandle* handle = currentHandle_->element;
  handle->Next(edge);
  lastHandle_ = handle;
  if (outer_ == Outer::kBaseGraph && handle->HasBaseGraphEdge()) return;
  outer_ = Outer::kHnrGraph;
  if (!handle->HasNext()) currentHandle_ = handles_->Zero();
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_SMART_EDGE_ITERATOR_H_
