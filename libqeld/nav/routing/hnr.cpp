#include "libqeld/nav/routing/hnr.h"

#include <atomic>
#include <cstdio>
#include <initializer_list>

#include "libqeld/base/always_inline.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/shortcut_hop_iterator.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/nav/routing/search_bookkeeping.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

using map::NodeId;
using map::graph::Edge;
using map::graph::LeafGraph;
using map::graph::Profile;
using map::graph::SmartEdgeIterator;

constexpr uint8_t kLoadBase = LeafGraph::kBaseGraph;                         // 1
constexpr uint8_t kLoadHnr = LeafGraph::kHnrEdges;                           // 2
constexpr uint8_t kLoadBaseAndHnr = LeafGraph::kBaseGraph | LeafGraph::kHnrEdges;  // 3
// HNR::SetPlainSteps.
std::atomic<bool> g_plain_steps{false};
// HNR::SetStallsLoadGraphs.
std::atomic<bool> g_stalls_load_graphs{false};

// More unpacked elements than this in one path is a broken hop list.
constexpr uint32_t kMaxDecompressElements = 1u << 22;

// HNR::SetLoadStepObserver.
std::atomic<HNR::LoadStepObserver> g_load_step_observer{nullptr};

void TellLoadStep(HNR::LoadStep step, uint32_t level) {
  const HNR::LoadStepObserver observer = g_load_step_observer.load(std::memory_order_relaxed);
  if (observer != nullptr) observer(step, level);
}
bool TargetIsNode(const Edge& e) { return e.target.GetNodeIndex() != NodeId::kInvalidNodeIndex; }
bool TargetIsNode(const map::geometry::edges::Edge& e) {
  return e.target.GetNodeIndex() != NodeId::kInvalidNodeIndex;
}
bool ForwardDirection(const Edge& e) { return e.GetDirection() == 1 || e.GetDirection() == 3; }
bool BackwardDirection(const Edge& e) { return e.GetDirection() == 2 || e.GetDirection() == 3; }
bool ForwardToll(const Edge& e) { return e.GetTollDirection() == 1 || e.GetTollDirection() == 3; }
bool BackwardToll(const Edge& e) { return e.GetTollDirection() == 2 || e.GetTollDirection() == 3; }

// Whether a base edge carries neighbour paths (turn restrictions) for the
// direction its record drives, as the graph that holds it stores them.
bool HasNeighbourPaths(const Edge& e, const LeafGraph* graph) {
  if (e.GetLevel() != 0) return false;
  uintptr_t paths = e.data;
  if (paths != 0 && graph != nullptr && graph->HasData(LeafGraph::kExtendedData)) {
    const map::graph::ExtendedEdge* extended = reinterpret_cast<const map::graph::ExtendedEdge*>(paths);
    paths = reinterpret_cast<uintptr_t>(e.IsReversed() ? extended->backwardPaths : extended->forwardPaths);
  }
  return paths != 0;
}

uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

uint32_t FlagsFromEdge(uint32_t flags, const Edge& e) {
  flags &= ~(VisitedFlags::kLevelMask | VisitedFlags::kShortcutLevelMask | VisitedFlags::kReversed |
             VisitedFlags::kClosed);
  flags |= e.GetLevel() & 0xF;
  flags |= (e.GetShortcutLevel() & 0xF) << VisitedFlags::kShortcutLevelShift;
  if (e.IsReversed()) flags |= VisitedFlags::kReversed;
  if (e.GetDirection() == 0) flags |= VisitedFlags::kClosed;
  return flags;
}

// Copies `part`'s segments in front of `path`'s, keeping their order.
ErrorType PrependInOrder(const RoutePath& part, RoutePath* path) {
  RouteSegmentList::Node* before = path->First();
  for (const RouteSegment& segment : part) {
    const ErrorType error_ck = path->Insert(segment, before);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// A route segment from a node, its edge indices and its visited flags.
RouteSegment MakeSegment(const NodeId& node, uint8_t end_edge, uint8_t start_edge, bool against,
                         bool restricted) {
  RouteSegment segment;
  segment.endNode = node;
  segment.SetEndEdgeNumber(end_edge);
  segment.SetStartEdgeNumber(start_edge);
  segment.SetFlag(RouteSegment::kAgainstEdge, against);
  segment.SetFlag(RouteSegment::kHasRestrictions, restricted);
  return segment;
}

}  // namespace

// One search run: the search components of both fronts and the steps that
// use them. Lives on the stack of HNR::Calculate.
template <class W>
class HnrSearch {
 public:
  using Visited = VisitedNode<W>;
  using Candidate = Routing::SolutionCandidate<W>;
  using CandidateList = Routing::SolutionCandidateList<W>;
  static constexpr W kInfinite = static_cast<W>(~W{0});

  explicit HnrSearch(HNR* job)
      : job_(job),
        profile_(static_cast<Profile>(job->profile_)),
        avoid_(job->avoidFlags_),
        pedestrian_(job->profile_ == 3) {}

  ErrorType Construct() {
    ErrorType error_ck = queue_[0].Construct();
    if (error_ck == kErrNone) error_ck = queue_[1].Construct();
    if (error_ck == kErrNone) error_ck = map_[0].Construct();
    if (error_ck == kErrNone) error_ck = map_[1].Construct();
    if (error_ck == kErrNone) error_ck = stall_.Construct();
    if (error_ck == kErrNone) error_ck = candidates_.Construct();
    if (error_ck == kErrNone) error_ck = elements_.Construct();
    if (error_ck == kErrNone) error_ck = it_.Construct();
    if (error_ck == kErrNone) error_ck = local_.Construct();
    if (error_ck != kErrNone) QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "Calculate");
    return error_ck;
  }

  ErrorType Initialize() {
    ErrorType error_ck = kErrNone;
    TellLoadStep(HNR::LoadStep::kSeed, 0);
    if (job_->testMode_ != 0) {
      for (int d = 0; d < 2 && error_ck == kErrNone; ++d) error_ck = SeedNodeForTests(d);
    } else {
      for (int d = 0; d < 2 && error_ck == kErrNone; ++d) error_ck = SeedWaypoint(d);
    }
    return error_ck;
  }

  ErrorType MainSearch();
  // The nodes MainSearch settled, both fronts.
  uint32_t SettledNodes() const { return settled_; }

 private:
  bool DirectionTest(int d, const Edge& e) const { return d == 0 ? ForwardDirection(e) : BackwardDirection(e); }
  bool TollTest(int d, const Edge& e) const { return d == 0 ? ForwardToll(e) : BackwardToll(e); }

  // current + the edge's weight; with 64-bit weights the avoided roads'
  // penalties in the upper half (`base_rules`: the tests of base edges).
  W RelaxWeight(W current, const Edge& e, int d, bool base_rules) const {
    W w = static_cast<W>(current + e.weight);
    if constexpr (sizeof(W) == 8) {
      if ((avoid_ & Routing::kAvoidTolls) != 0 && (!base_rules || TollTest(d, e))) {
        w += static_cast<W>(e.tollWeight) << 32;
      }
      if ((avoid_ & Routing::kAvoidFerries) != 0 && (!base_rules || e.HasFerryWeight())) {
        w += static_cast<W>(e.ferryWeight) << 32;
      }
      if ((avoid_ & Routing::kAvoidMotorways) != 0 && (!base_rules || e.HasMotorwayWeight())) {
        w += static_cast<W>(e.motorwayWeight) << 32;
      }
    }
    return w;
  }

  // A new entry in front d's map and queue; null with the code on failure.
  ErrorType NewVisited(int d, const NodeId& node, Visited* parent, W weight, Visited** out) {
    Visited value;
    value.node = node;
    value.parent = parent;
    value.weight = weight;
    ErrorType error_ck = queue_[d].Push(weight, node, &value.queueEntry);
    if (error_ck == kErrNone) error_ck = map_[d].InsertNode(value, out);
    if (error_ck == kErrNone && *out == nullptr) error_ck = kErrRoutingFatalError;
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  ErrorType PlaceSeed(int d, const NodeId& node, W weight, uint32_t indices, uint32_t flags) {
    Visited* v = map_[d].FindNode(node);
    if (v == nullptr) {
      Visited* stored = nullptr;
      ErrorType error_ck = NewVisited(d, node, nullptr, weight, &stored);
      if (error_ck != kErrNone) return error_ck;
      stored->parent = stored;
      stored->edgeIndices = indices;
      stored->flags = flags;
      if (map_[d].FindNode(node) == nullptr) {
        QELD_ERROR_LINE(kErrRoutingFatalError);
        return kErrRoutingFatalError;
      }
      return kErrNone;
    }
    if (v->queueEntry != nullptr && weight < v->queueEntry->key) {
      v->weight = weight;
      v->edgeIndices = indices;
      v->flags = flags;
      queue_[d].DecreaseKey(v->queueEntry, weight);
    }
    return kErrNone;
  }

  ErrorType SeedEdge(int d, const NodeId& n, const Edge& e, uint16_t count, float fraction, bool tests) {
    uint16_t t = 0xFFFF;
    const bool target_is_node = TargetIsNode(e);
    if (target_is_node) {
      const ErrorType error_ck = it_.GetInfoFromEdgeTarget(&e, &t, nullptr);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    bool seed_target = target_is_node;
    bool seed_n = true;
    if (tests && target_is_node) {
      const uint32_t dir = e.GetDirection();
      const bool along = dir == 1 || dir == 3;
      const bool against = dir == 2 || dir == 3;
      seed_target = d == 0 ? along : against;
      seed_n = d == 0 ? against : along;
    }
    const uint32_t closed = e.GetDirection() == 0 ? VisitedFlags::kClosed : 0u;
    const uint32_t base_flags = VisitedFlags::kInitial & ~0xFFu;
    if (seed_target) {
      const ErrorType error_ck =
          PlaceSeed(d, e.target, SeedWeight<W>(1.0f - fraction, e.weight), uint32_t{t} | uint32_t{count} << 16,
                    base_flags | (e.IsReversed() ? VisitedFlags::kReversed : 0u) | closed);
      if (error_ck != kErrNone) return error_ck;
    }
    if (seed_n) {
      const ErrorType error_ck =
          PlaceSeed(d, n, SeedWeight<W>(fraction, e.weight), uint32_t{count} | uint32_t{t} << 16,
                    base_flags | (e.IsReversed() ? 0u : VisitedFlags::kReversed) | closed);
      if (error_ck != kErrNone) return error_ck;
    }
    return kErrNone;
  }

  ErrorType SeedWaypoint(int d) {
    const map::SnapCandidate& waypoint = d == 0 ? job_->start_ : job_->end_;
    const float* offsets = d == 0 ? job_->startOffsets_ : job_->endOffsets_;
    const map::geometry::edges::Edge& edge = *waypoint.edge;
    const float a = offsets[0];
    const float b = offsets[1];
    const bool at_node = Routing::AtNode(a, b, TargetIsNode(edge));
    const bool at_target = at_node && b < a;
    const NodeId n = at_target ? edge.target : edge.source;
    ErrorType error_ck = it_.Prepare(n, profile_, kLoadBaseAndHnr, false);
    bool open = true;
    float fraction = 0.0f;
    if (error_ck == kErrNone && at_node) {
      error_ck = it_.Begin(0);
      open = false;
      while (error_ck == kErrNone && it_.HasNext()) {
        const Edge* e = nullptr;
        it_.Next(&e);
        if (e->GetDirection() != 0 && TargetIsNode(*e)) open = true;
      }
    } else if (!at_node) {
      fraction = a / (a + b);
    }
    if (error_ck == kErrNone) error_ck = it_.Begin(0);
    const uint32_t wanted = static_cast<uint32_t>(edge.id & 0xFFu);
    for (uint32_t count = 0; error_ck == kErrNone && it_.HasNext(); ++count) {
      const Edge* e = nullptr;
      it_.Next(&e);
      if (at_node) {
        error_ck = SeedEdge(d, n, *e, static_cast<uint16_t>(count), fraction, open);
      } else if (count == wanted) {
        error_ck = SeedEdge(d, n, *e, static_cast<uint16_t>(count), fraction, e->GetDirection() != 0);
        break;
      }
    }
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  ErrorType SeedNodeForTests(int d) {
    const NodeId node = d == 0 ? job_->start_.edge->source : job_->end_.edge->source;
    ErrorType error_ck = it_.Prepare(node, profile_, kLoadBaseAndHnr, false);
    if (error_ck == kErrNone) error_ck = it_.Begin(0);
    bool open = false;
    while (error_ck == kErrNone && it_.HasNext()) {
      const Edge* e = nullptr;
      it_.Next(&e);
      if (e->GetDirection() != 0 && TargetIsNode(*e)) open = true;
    }
    if (error_ck == kErrNone) {
      // Level bits cleared as for every seed: the zero node is a base-graph
      // start, never a shortcut to unpack.
      error_ck = PlaceSeed(d, node, 0, VisitedFlags::kNoIndices,
                           (VisitedFlags::kInitial & ~0xFFu) | (open ? 0u : VisitedFlags::kClosed));
    }
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  ErrorType RelaxEdges(int d, Visited* v, bool tests);
  ErrorType RelaxHnr(int d, Visited* v);
  // Begin(level) and RelaxHnr.
  ErrorType RelaxHnrFrom(int d, Visited* v, uint8_t level);
  // RelaxHnr's work on one edge; `run_level` and `r`: the level of the run
  // of edges walked and the edge's position in it.
  ErrorType RelaxHnrEdge(int d, Visited* v, const Edge& e, uint32_t* run_level, uint16_t* r);
  ErrorType StallNodes(int d, Visited* s);
  ErrorType StallFrom(int d, W x, uint8_t min_level, uint32_t below_level);
  // Stalls the node of front d's map that `e` leads to from a node reached
  // with x, when the edge reaches it more cheaply than it is known. Taken
  // once for each edge a stall walks (most of a search's edges): inline in
  // the walks, without a call's frame per edge.
  QELD_ALWAYS_INLINE ErrorType StallOver(int d, W x, const Edge& e) {
    Visited* u = map_[d].FindNode(e.target);
    if (u == nullptr) return kErrNone;
    const W y = u->IsStalled() ? u->stallWeight : u->weight;
    const W w = static_cast<W>(x + RelaxWeight(0, e, d, false));
    ErrorType error_ck = kErrNone;
    if (w < y) Stall(u, w, &error_ck);
    return error_ck;
  }
  // Whether a stall walks on from `node`: when its leaf graph is cached (or
  // stalls load graphs), so that stalling never costs a load. A search that
  // is to find alternatives always walks on: passing over a stall never
  // changes the best route, but the nodes it leaves unstalled can meet the
  // other front and offer a different alternative.
  bool StallWalks(const NodeId& node) const {
    if (g_stalls_load_graphs.load(std::memory_order_relaxed) || job_->alternatives_ != 0) return true;
    map::LeafGraphManager* manager = map::LeafGraphManager::GetInstance();
    if (manager == nullptr) return true;
    // A graph an iterator holds that is the cache's most recent one and the
    // node's is the cached graph the manager would answer with: no lock.
    for (const SmartEdgeIterator* iterator : {&local_, &it_}) {
      const SmartEdgeIterator::NodeHandle* handle = iterator->GetLastHandle();
      if (handle != nullptr &&
          manager->RecordOnMostRecentGraph(handle->ownGraph, node, profile_, kLoadHnr) != nullptr) {
        return true;
      }
    }
    return manager->HasCachedGraph(node.GetLeafId(), node.GetMapId(), profile_, kLoadHnr);
  }
  // local_ prepared at `node` for a stall walk when StallWalks (*walks),
  // with the same graph lookups as StallWalks and Prepare, fewer manager
  // calls: onto the graph an iterator holds when it is the cache's most
  // recent one and the node's (no lock), else onto the cached graph (one
  // hold of the mutex for the question and the lookup). Plain steps ask
  // StallWalks and then Prepare.
  ErrorType PrepareStallWalk(const NodeId& node, bool* walks) {
    map::LeafGraphManager* manager = map::LeafGraphManager::GetInstance();
    if (g_plain_steps.load(std::memory_order_relaxed) || g_stalls_load_graphs.load(std::memory_order_relaxed) ||
        job_->alternatives_ != 0 || manager == nullptr) {
      *walks = StallWalks(node);
      return *walks ? local_.Prepare(node, profile_, kLoadHnr, false) : kErrNone;
    }
    *walks = true;
    for (const SmartEdgeIterator* iterator : {&local_, &it_}) {
      const SmartEdgeIterator::NodeHandle* handle = iterator->GetLastHandle();
      if (handle != nullptr && local_.PrepareOnGraph(handle->ownGraph, node, profile_, kLoadHnr)) return kErrNone;
    }
    LeafGraph* graph = nullptr;
    const ErrorType error_ck =
        manager->GetCachedGraph(node.GetLeafId(), node.GetMapId(), profile_, kLoadHnr, &graph);
    if (error_ck == kErrNotFound) {
      *walks = false;
      return kErrNone;
    }
    if (error_ck != kErrNone) return error_ck;
    const bool moved = local_.PrepareOnGraph(graph, node, profile_, kLoadHnr);
    graph->Release();
    // Another thread's lookup since: the way of Prepare (the cache keeps the
    // graph most recent either way).
    return moved ? kErrNone : local_.Prepare(node, profile_, kLoadHnr, false);
  }
  ErrorType RelaxBorders(int d, Visited* v);

  void Stall(Visited* u, W w, ErrorType* error) {
    u->stallWeight = w;
    u->flags |= VisitedFlags::kStalled;
    StallOnDemandStackElem<W> elem;
    elem.node = u->node;
    elem.weight = w;
    const ErrorType error_ck = stall_.PushBack(elem);
    if (error_ck != kErrNone) *error = error_ck;
  }

 public:
  // Assembly (route_assembly).
  ErrorType CreateSolutions();

 private:
  ErrorType BuildForward(const NodeId& meeting, RoutePath* path);
  ErrorType BuildBackward(const NodeId& meeting, RoutePath* path);
  ErrorType Decompress(RoutePath* out);
  // The base-graph segments of the shortcut by which v was reached from its
  // parent, into `out` (emptied first): driven from the parent (forward) or
  // into it (backward half).
  ErrorType UnpackShortcut(const Visited& v, bool forward, RoutePath* out) {
    elements_.Clear();
    out->Clear();
    DecompressElement element;
    element.node = v.parent->node;
    element.edgeIndex = v.HighIndex();
    element.level = static_cast<uint8_t>(v.Level());
    element.shortcutLevel = static_cast<uint8_t>((v.flags & VisitedFlags::kShortcutLevelMask) >> 4);
    element.forward = forward ? 1 : 0;
    ErrorType error_ck = elements_.PushBack(element);
    if (error_ck == kErrNone) error_ck = Decompress(out);
    return error_ck;
  }
  void SetSegmentWeight(RouteSegment* segment, float weight) const {
    if (profile_ == Profile::kFastest) {
      segment->time = weight;
    } else {
      segment->distance = weight;
    }
  }
  float SegmentWeight(const RouteSegment& segment) const {
    return profile_ == Profile::kFastest ? segment.time : segment.distance;
  }
  ErrorType ReportPathProgress(uint32_t total, uint32_t weight) {
    const float value = total == 0 ? 1.0f : 1.0f - static_cast<float>(weight) / static_cast<float>(total);
    job_->ReportProgress(value < 0.0f ? 0.0f : value);
    return kErrNone;
  }

  HNR* job_;
  Profile profile_;
  uint8_t avoid_;
  bool pedestrian_;
  SearchQueue<W> queue_[2];
  VisitedNodeMap<W> map_[2];
  StallOnDemandStack<W> stall_;
  CandidateList candidates_;
  DecompressElementList elements_;
  SmartEdgeIterator it_;
  SmartEdgeIterator local_;
  uint32_t settled_ = 0;
  int32_t phaseCount_ = 1;
  float phaseWeight_ = 1.0f;

  template <class>
  friend class HnrSearchAccess;
};

template <class W>
ErrorType HnrSearch<W>::MainSearch() {
  int d = 1;
  bool done[2] = {false, false};
  W last_key[2] = {0, 0};
  W best = kInfinite;
  float progress = 0.0f;
  const uint32_t wanted = job_->alternatives_ + 1;
  for (;;) {
    if (queue_[0].IsEmpty() && queue_[1].IsEmpty()) break;
    if (job_->IsCancelRequested()) return kErrRoutingCancelled;
    const int other = 1 - d;
    if (!queue_[other].IsEmpty() && !done[other]) d = other;
    if (queue_[d].IsEmpty()) break;
    SearchQueueEntry<W>* top = queue_[d].Top();
    const NodeId current = top->node;
    Visited* v = map_[d].FindNode(current);
    if (v == nullptr) {
      QELD_ERROR_LINE(kErrRoutingFatalError);
      return kErrRoutingFatalError;
    }
    Visited* o = map_[1 - d].FindNode(current);
    if (o != nullptr && (o->IsZeroNode() || v->IsZeroNode() || v->parent->node != o->parent->node)) {
      Candidate candidate;
      candidate.settledNodes = settled_;
      candidate.visitedNodes = map_[0].Count() + map_[1].Count();
      candidate.weight = static_cast<W>(v->weight + o->weight);
      candidate.node = current;
      const ErrorType error_ck = job_->AddSolutionCandidate(candidate, &candidates_, &best);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    if (!candidates_.IsEmpty() && candidates_.Last()->element.weight < top->key) done[d] = true;
    if (done[0] && done[1] && candidates_.Count() == wanted) break;
    ++settled_;
    last_key[d] = top->key;
    v->queueEntry = nullptr;
    queue_[d].Pop();
    const W sum = static_cast<W>(last_key[0] + last_key[1]);
    const float p = best == kInfinite ? static_cast<float>(sum) / (2.0f * job_->estimate_)
                                      : static_cast<float>(sum) / static_cast<float>(best);
    // An unchanged value changes nothing at the worker (past 1 it stores 1
    // and reports again, so that case keeps every call).
    if (p > progress || progress > 1.0f) {
      if (p > progress) progress = p;
      job_->ReportProgress(progress);
    }
    if (v->IsStalled()) continue;
    TellLoadStep(d == 0 ? HNR::LoadStep::kForward : HNR::LoadStep::kBackward, v->Level());
    ErrorType error_ck = it_.Prepare(current, profile_, kLoadHnr, true);
    if (error_ck == kErrNone) {
      const LeafGraph::Node& record = it_.GetLastHandle()->nodeRecord;
      const uint8_t level = record.maxLevel;
      const bool border = (record.flags & LeafGraph::kBorder) != 0;
      const bool closed = (v->flags & VisitedFlags::kClosed) != 0;
      if (!closed) v->SetMaxLevel(level);
      if (!closed && level != 0) {
        error_ck = RelaxHnrFrom(d, v, level);
      } else {
        if (closed) v->SetMaxLevel(0);
        error_ck = it_.Prepare(current, profile_, kLoadBaseAndHnr, true);
        if (error_ck == kErrNone) error_ck = it_.Begin(0);
        if (error_ck == kErrNone) error_ck = RelaxEdges(d, v, !closed);
      }
      if (error_ck == kErrNone && border) {
        QELD_TRACE("HNRCountryCrossing", "[%s] Reached border node (%u,%u,%u) at level %u", d == 0 ? "=>" : "<=",
                   current.GetNodeIndex(), current.GetLeafId(), static_cast<unsigned>(current.GetMapId()),
                   static_cast<unsigned>(level));
        TellLoadStep(HNR::LoadStep::kSeed, level);
        error_ck = RelaxBorders(d, v);
      }
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (candidates_.IsEmpty()) {
    QELD_ERROR_LINE(kErrRoutingNoRouteFound);
    return kErrRoutingNoRouteFound;
  }
  const ErrorType error_ck = CreateSolutions();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QELD_TRACE("HNRSettledNodes", "Total Settled Nodes: %u", settled_);
  return kErrNone;
}

template <class W>
ErrorType HnrSearch<W>::RelaxEdges(int d, Visited* v, bool tests) {
  uint32_t count = 0;
  while (it_.HasNext()) {
    const Edge* e = nullptr;
    it_.Next(&e);
    const uint32_t c = count++;
    if (!TargetIsNode(*e) || c == v->LowIndex()) continue;
    if (tests) {
      if (!DirectionTest(d, *e)) continue;
    } else {
      if (pedestrian_ && e->HasExtraWeight1()) continue;
      // Leaving a closed road: closed edges freely, open ones only their way.
      if (e->GetDirection() != 0 && !DirectionTest(d, *e)) continue;
    }
    const LeafGraph* graph = it_.GetLastHandle()->GetCurrentGraph();
    uint16_t t = 0xFFFF;
    ErrorType error_ck = it_.GetInfoFromEdgeTarget(e, &t, nullptr);
    if (error_ck != kErrNone) return error_ck;
    const W w = RelaxWeight(v->weight, *e, d, true);
    Visited* u = map_[d].FindNode(e->target);
    if (u == nullptr) {
      error_ck = NewVisited(d, e->target, v, w, &u);
      if (error_ck != kErrNone) return error_ck;
    }
    if (u->IsSettled() || w > u->queueEntry->key) continue;
    u->parent = v;
    u->weight = w;
    u->flags = FlagsFromEdge(u->flags, *e);
    u->edgeIndices = uint32_t{t} | c << 16;
    if (HasNeighbourPaths(*e, graph)) {
      u->flags |= VisitedFlags::kRestricted;
    } else {
      u->flags &= ~VisitedFlags::kRestricted;
    }
    u->ReachedWith(w);
    if (w < u->queueEntry->key) queue_[d].DecreaseKey(u->queueEntry, w);
  }
  if (it_.HasMoreHandles()) return RelaxHnr(d, v);
  return kErrNone;
}

template <class W>
ErrorType HnrSearch<W>::RelaxHnr(int d, Visited* v) {
  uint32_t run_level = 0xFFFFFFFFu;
  uint16_t r = 0;
  while (it_.HasMoreHandles()) {
    const Edge* e = nullptr;
    it_.Next(&e);
    const ErrorType error_ck = RelaxHnrEdge(d, v, *e, &run_level, &r);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

template <class W>
ErrorType HnrSearch<W>::RelaxHnrFrom(int d, Visited* v, uint8_t level) {
  // A walk from a level goes over the first handle's group alone (the
  // border handles serve lookups): straight along it, without the
  // iterator's steps, unless every step is to be taken the plain way.
  const LeafGraph::EdgeNode* at = nullptr;
  const LeafGraph::EdgeNode* end = nullptr;
  const SmartEdgeIterator::NodeHandle* handle = it_.GetLastHandle();
  if (g_plain_steps.load(std::memory_order_relaxed) || handle == nullptr || handle != it_.GetFirstHandle() ||
      !handle->LevelRange(level, &at, &end)) {
    const ErrorType error_ck = it_.Begin(level);
    return error_ck != kErrNone ? error_ck : RelaxHnr(d, v);
  }
  uint32_t run_level = 0xFFFFFFFFu;
  uint16_t r = 0;
  for (; at != end; at = at->next) {
    __builtin_prefetch(at->next);
    const ErrorType error_ck = RelaxHnrEdge(d, v, at->element, &run_level, &r);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

template <class W>
ErrorType HnrSearch<W>::RelaxHnrEdge(int d, Visited* v, const Edge& e, uint32_t* run_level, uint16_t* r) {
  if (e.GetLevel() != *run_level) {
    *run_level = e.GetLevel();
    *r = 0;
  } else {
    ++*r;
  }
  if (!TargetIsNode(e) || !DirectionTest(d, e)) return kErrNone;
  const W w = RelaxWeight(v->weight, e, d, false);
  Visited* u = map_[d].FindNode(e.target);
  if (u == nullptr) {
    const ErrorType error_ck = NewVisited(d, e.target, v, w, &u);
    if (error_ck != kErrNone) return error_ck;
    u->flags = FlagsFromEdge(u->flags, e);
    u->edgeIndices = 0xFFFFu | uint32_t{*r} << 16;
    return kErrNone;
  }
  if (u->IsSettled()) {
    if (DirectionTest(1 - d, e) && (u->MaxLevel() > e.GetLevel() || u->IsStalled())) {
      TellLoadStep(d == 0 ? HNR::LoadStep::kForwardStall : HNR::LoadStep::kBackwardStall, e.GetLevel());
      return StallNodes(d, u);
    }
    return kErrNone;
  }
  if (w >= u->queueEntry->key) return kErrNone;
  u->parent = v;
  u->weight = w;
  u->flags = FlagsFromEdge(u->flags, e);
  u->edgeIndices = (u->edgeIndices & 0xFFFFu) | uint32_t{*r} << 16;
  u->ReachedWith(w);
  queue_[d].DecreaseKey(u->queueEntry, w);
  return kErrNone;
}

// Stalls, from a node reached with x, every node of front d's map that its
// edges (of level `min_level` and up, below `below_level`) reach more cheaply
// than it is known. A walk from a level goes over the node's own hierarchy
// edges alone, lowest level first: the first edge at `below_level` ends it
// (the plain way walks on to the group's end, past edges it skips).
template <class W>
ErrorType HnrSearch<W>::StallFrom(int d, W x, uint8_t min_level, uint32_t below_level) {
  const bool plain = g_plain_steps.load(std::memory_order_relaxed);
  // A walk from a level goes over the one handle's group (local_ has no
  // border handles): straight along it, without the iterator's steps.
  const LeafGraph::EdgeNode* at = nullptr;
  const LeafGraph::EdgeNode* end = nullptr;
  const SmartEdgeIterator::NodeHandle* handle = local_.GetLastHandle();
  if (!plain && min_level > 0 && local_.GetHandleCount() == 1 && handle != nullptr &&
      handle->LevelRange(min_level, &at, &end)) {
    for (; at != end; at = at->next) {
      __builtin_prefetch(at->next);
      const Edge& e = at->element;
      if (e.GetLevel() >= below_level) break;
      if (!TargetIsNode(e) || !DirectionTest(d, e)) continue;
      const ErrorType error_ck = StallOver(d, x, e);
      if (error_ck != kErrNone) return error_ck;
    }
    return kErrNone;
  }
  ErrorType error_ck = local_.Begin(min_level);
  if (error_ck != kErrNone) return error_ck;
  while (local_.HasMoreHandles()) {
    const Edge* e = nullptr;
    local_.Next(&e);
    if (e->GetLevel() >= below_level && !plain && min_level > 0) break;
    if (e->GetLevel() >= below_level || !TargetIsNode(*e) || !DirectionTest(d, *e)) continue;
    error_ck = StallOver(d, x, *e);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// A node stalled here stays stalled whether or not the walk goes on from it
// (its stall weight is proved by the walk that reached it); a node whose
// leaf graph is not cached is passed over, not loaded: the work a stall
// saves is smaller than a leaf load.
template <class W>
ErrorType HnrSearch<W>::StallNodes(int d, Visited* s) {
  bool walks = false;
  ErrorType error_ck = PrepareStallWalk(s->node, &walks);
  if (error_ck != kErrNone || !walks) {
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const W x = s->IsStalled() ? s->stallWeight : s->weight;
  error_ck = StallFrom(d, x, 1, s->MaxLevel());
  while (error_ck == kErrNone && !stall_.IsEmpty()) {
    const StallOnDemandStackElem<W> front = stall_.Front();
    error_ck = PrepareStallWalk(front.node, &walks);
    if (error_ck == kErrNone && walks) {
      error_ck = StallFrom(d, front.weight, local_.GetLastHandle()->nodeRecord.maxLevel, 0xFFFFFFFFu);
    }
    stall_.PopFront();
  }
  if (error_ck != kErrNone) {
    stall_.Clear();
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

template <class W>
ErrorType HnrSearch<W>::RelaxBorders(int d, Visited* v) {
  container::List<NodeId> ids;
  ErrorType error_ck = it_.GetBorderIdList(&ids);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (const NodeId& b : ids) {
    if (b == v->parent->node) continue;
    Visited* u = map_[d].FindNode(b);
    if (u == nullptr) {
      error_ck = NewVisited(d, b, v, v->weight, &u);
      if (error_ck != kErrNone) return error_ck;
      continue;
    }
    if (u->IsSettled() || !(v->weight < u->queueEntry->key)) continue;
    u->parent = v;
    u->weight = v->weight;
    u->ReachedWith(v->weight);
    u->edgeIndices = VisitedFlags::kNoIndices;
    queue_[d].DecreaseKey(u->queueEntry, v->weight);
  }
  return kErrNone;
}

// --- Assembly -----------------------------------------------------------------

template <class W>
ErrorType HnrSearch<W>::Decompress(RoutePath* out) {
  using ElementNode = DecompressElementList::Node;
  uint32_t pending = elements_.Count();
  uint32_t total = pending;
  // One hop iterator for the whole unpacking: prepared again, it starts on
  // the graph it holds when that one serves. It lets go before assembly.
  map::graph::ShortcutHopIterator hops;
  // Unpacking adds the hops (and for the lowest level the base graph) to
  // leaf graphs the search loaded without them. A graph that no one but the
  // cache holds is extended in place; one that an iterator of the search
  // still holds would be built again whole with the union of the sets. The
  // search's iterators prepare again before they read, so they let go here.
  it_.LetGo();
  local_.LetGo();
  while (pending != 0) {
    for (ElementNode* at = elements_.First(); at != elements_.Zero();) {
      const DecompressElement e = at->element;
      if (e.level == 0) {
        at = at->next;
        continue;
      }
      // A hop list that does not step down one level at a time, or does not
      // lead to the shortcut's other end, is broken: unpacking it again and
      // again would never end.
      if (e.shortcutLevel == 0 || e.shortcutLevel > e.level) {
        QELD_ERROR_LINE(kErrRoutingDecompressError);
        return kErrRoutingDecompressError;
      }
      TellLoadStep(HNR::LoadStep::kUnpack, e.level);
      ErrorType error_ck = hops.Prepare(e.node, e.edgeIndex, e.level, e.shortcutLevel, profile_);
      if (error_ck == kErrNone) error_ck = hops.Begin();
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      const NodeId start = hops.GetAnchor();
      const NodeId other_end = hops.GetShortcut()->target;
      const bool forward_order = (e.forward == 1) == (e.node == start);
      const uint8_t hop_level = static_cast<uint8_t>(e.shortcutLevel - 1);
      NodeId prev = start;
      uint32_t hop_count = 0;
      while (hops.HasNext()) {
        const Edge* h = nullptr;
        uint16_t value = 0;
        error_ck = hops.Next(&h, &value);
        if (error_ck == kErrNone && (h == nullptr || h->GetLevel() != hop_level)) {
          error_ck = kErrRoutingDecompressError;
        }
        if (error_ck == kErrNone && ++total > kMaxDecompressElements) error_ck = kErrRoutingDecompressError;
        if (error_ck != kErrNone) {
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
        DecompressElement element;
        element.node = prev;
        element.edgeIndex = value;
        element.level = hop_level;
        element.shortcutLevel = static_cast<uint8_t>(h->GetShortcutLevel());
        element.forward = forward_order ? 1 : 0;
        error_ck = forward_order ? elements_.Insert(element, at) : elements_.InsertAfter(element, at);
        if (error_ck != kErrNone) {
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
        prev = h->target;
        ++hop_count;
        if (h->GetLevel() != 0) ++pending;
      }
      if (hop_count == 0 || prev != other_end) {
        QELD_ERROR_LINE(kErrRoutingDecompressError);
        return kErrRoutingDecompressError;
      }
      ElementNode* next = at->next;
      elements_.Unlink(at);
      at = next;
      --pending;
    }
  }
  hops.Reset();
  TellLoadStep(HNR::LoadStep::kAssemble, 0);
  for (const DecompressElement& e : elements_) {
    ErrorType error_ck = local_.Prepare(e.node, profile_, kLoadBase, false);
    const Edge* edge = nullptr;
    if (error_ck == kErrNone) error_ck = local_.Find(e.edgeIndex, 0, e.node.GetMapId(), &edge);
    const LeafGraph* graph = local_.GetLastHandle() != nullptr ? local_.GetLastHandle()->GetCurrentGraph() : nullptr;
    uint16_t back = 0xFFFF;
    bool back_paths = false;
    if (error_ck == kErrNone && TargetIsNode(*edge)) error_ck = local_.GetInfoFromEdgeTarget(edge, &back, &back_paths);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    RouteSegment segment =
        e.forward == 1
            ? MakeSegment(edge->target, static_cast<uint8_t>(back), static_cast<uint8_t>(e.edgeIndex),
                          edge->IsReversed(), HasNeighbourPaths(*edge, graph))
            : MakeSegment(e.node, static_cast<uint8_t>(e.edgeIndex), static_cast<uint8_t>(back),
                          !edge->IsReversed(), back_paths);
    SetSegmentWeight(&segment, static_cast<float>(edge->weight));
    error_ck = out->PushBack(segment);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  if (trace != nullptr && trace->IsEnabled("RouteDecompression")) {
    for (const RouteSegment& segment : *out) {
      std::printf("(%u,%u) f:%u t:%u ", segment.endNode.GetNodeIndex(), segment.endNode.GetLeafId(),
                  static_cast<unsigned>(segment.GetEndEdgeNumber()),
                  static_cast<unsigned>(segment.GetStartEdgeNumber()));
    }
    std::printf("\n");
  }
  return kErrNone;
}

template <class W>
ErrorType HnrSearch<W>::BuildForward(const NodeId& meeting, RoutePath* path) {
  Visited* v = map_[0].FindNode(meeting);
  if (v == nullptr) {
    QELD_ERROR_LINE(kErrRoutingFatalError);
    return kErrRoutingFatalError;
  }
  RoutePath unpacked;
  ErrorType error_ck = unpacked.Construct();
  const uint32_t total = Low32(v->weight);
  while (error_ck == kErrNone) {
    if (job_->IsCancelRequested()) return kErrRoutingCancelled;
    Visited* p = v->parent;
    if (v->node.GetMapId() == p->node.GetMapId()) {
      if (v->IsZeroNode() && job_->testMode_ != 0) {
        // A search between two nodes starts at the node itself: no piece of
        // a start edge to drive.
      } else if (v->Level() == 0) {
        RouteSegment segment = MakeSegment(v->node, static_cast<uint8_t>(v->LowIndex()),
                                           static_cast<uint8_t>(v->HighIndex()),
                                           (v->flags & VisitedFlags::kReversed) != 0,
                                           (v->flags & VisitedFlags::kRestricted) != 0);
        const uint32_t weight = v->IsZeroNode() ? Low32(v->weight) : Low32(v->weight) - Low32(p->weight);
        SetSegmentWeight(&segment, static_cast<float>(weight));
        error_ck = path->PushFront(segment);
      } else {
        QELD_TRACE("RouteDecompression", "=> [(%u,%u,%u) = %u => (%u,%u,%u)]\n", p->node.GetNodeIndex(),
                   p->node.GetLeafId(), static_cast<unsigned>(p->node.GetMapId()), v->Level(),
                   v->node.GetNodeIndex(), v->node.GetLeafId(), static_cast<unsigned>(v->node.GetMapId()));
        error_ck = UnpackShortcut(*v, true, &unpacked);
        if (error_ck == kErrNone) error_ck = PrependInOrder(unpacked, path);
      }
    }
    if (error_ck != kErrNone) break;
    ReportPathProgress(total, Low32(v->weight));
    if (v->IsZeroNode()) break;
    v = p;
  }
  elements_.Clear();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

template <class W>
ErrorType HnrSearch<W>::BuildBackward(const NodeId& meeting, RoutePath* path) {
  Visited* v = map_[1].FindNode(meeting);
  if (v == nullptr) {
    QELD_ERROR_LINE(kErrRoutingFatalError);
    return kErrRoutingFatalError;
  }
  RoutePath unpacked;
  ErrorType error_ck = unpacked.Construct();
  const uint32_t total = Low32(v->weight);
  while (error_ck == kErrNone && !v->IsZeroNode()) {
    if (job_->IsCancelRequested()) return kErrRoutingCancelled;
    Visited* p = v->parent;
    if (v->node.GetMapId() == p->node.GetMapId()) {
      if (v->Level() == 0) {
        RouteSegment segment = MakeSegment(p->node, static_cast<uint8_t>(v->HighIndex()),
                                           static_cast<uint8_t>(v->LowIndex()),
                                           (v->flags & VisitedFlags::kReversed) == 0,
                                           (v->flags & VisitedFlags::kRestricted) != 0);
        SetSegmentWeight(&segment, static_cast<float>(Low32(v->weight) - Low32(p->weight)));
        error_ck = path->PushBack(segment);
      } else {
        QELD_TRACE("RouteDecompression", "<= [(%u,%u,%u) = %u <= (%u,%u,%u)]", v->node.GetNodeIndex(),
                   v->node.GetLeafId(), static_cast<unsigned>(v->node.GetMapId()), v->Level(),
                   p->node.GetNodeIndex(), p->node.GetLeafId(), static_cast<unsigned>(p->node.GetMapId()));
        error_ck = UnpackShortcut(*v, false, &unpacked);
        if (error_ck == kErrNone) error_ck = path->PushBack(unpacked);
      }
    }
    if (error_ck != kErrNone) break;
    ReportPathProgress(total, Low32(p->weight));
    v = p;
  }
  elements_.Clear();
  // The piece of the end edge from the last zero node, unless the path
  // already drives that edge into it (an edge number alone is not enough: a
  // path that crossed a border ends at a node of another map). A start at
  // a node leaves a segment of no weight there, which drives nothing: met
  // at that node, the route is the end edge's piece from it.
  if (error_ck == kErrNone && job_->testMode_ == 0 &&
      !(path->Count() > 0 && path->Last()->element.endNode == v->node &&
        uint32_t{path->Last()->element.GetEndEdgeNumber()} == v->LowIndex() &&
        SegmentWeight(path->Last()->element) > 0.0f)) {
    error_ck = local_.Prepare(v->node, profile_, kLoadBase, false);
    if (error_ck == kErrNone) error_ck = local_.Begin(0);
    const Edge* edge = nullptr;
    for (uint32_t count = 0; error_ck == kErrNone && local_.HasNext(); ++count) {
      const Edge* next = nullptr;
      local_.Next(&next);
      if (count == v->LowIndex()) {
        edge = next;
        break;
      }
    }
    if (error_ck == kErrNone && edge == nullptr) error_ck = kErrRoutingFatalError;
    uint16_t back = v->LowIndex() & 0xFF;
    if (error_ck == kErrNone && TargetIsNode(*edge)) error_ck = local_.GetInfoFromEdgeTarget(edge, &back, nullptr);
    if (error_ck == kErrNone) {
      RouteSegment segment = MakeSegment(edge->target, static_cast<uint8_t>(back),
                                         static_cast<uint8_t>(v->LowIndex()),
                                         (v->flags & VisitedFlags::kReversed) == 0,
                                         (v->flags & VisitedFlags::kRestricted) != 0);
      SetSegmentWeight(&segment, static_cast<float>(Low32(v->weight)));
      error_ck = path->PushBack(segment);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

template <class W>
ErrorType HnrSearch<W>::CreateSolutions() {
  const int32_t phase_count = static_cast<int32_t>(2 * job_->alternatives_ + 3);
  const float phase_weight = 1.0f / static_cast<float>(phase_count);
  int32_t k = 0;
  const map::geometry::edges::Edge& start_edge = *job_->start_.edge;
  const map::geometry::edges::Edge& end_edge = *job_->end_.edge;
  TellLoadStep(HNR::LoadStep::kAssemble, 0);
  for (const Candidate& candidate : candidates_) {
    RoutePath* path = new RoutePath();
    if (path == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ErrorType error_ck = path->Construct();
    if (error_ck == kErrNone) {
      job_->SetProgressPhase(2 * k + 2, phase_count, phase_weight, "");
      job_->ReportProgress(0.0f);
      error_ck = BuildForward(candidate.node, path);
    }
    if (error_ck == kErrNone) {
      job_->SetProgressPhase(2 * k + 3, phase_count, phase_weight, "");
      job_->ReportProgress(0.0f);
      error_ck = BuildBackward(candidate.node, path);
    }
    if (error_ck == kErrNone) {
      path->profile = job_->profile_;
      path->startPoint.x = job_->start_.snapPoint.x;
      path->startPoint.y = job_->start_.snapPoint.y;
      path->endPoint.x = job_->end_.snapPoint.x;
      path->endPoint.y = job_->end_.snapPoint.y;
      path->settledNodes = candidate.settledNodes;
      path->visitedNodes = candidate.visitedNodes;
      path->weight = Low32(candidate.weight);
      path->avoidedWeight = static_cast<uint32_t>(static_cast<uint64_t>(candidate.weight) >> 32);
      path->searchFlag = job_->avoidFlags_;
      // No segment at no weight: both ends are one place (one node, or a
      // border node and its twin in the neighbouring map, linked at no
      // cost), answered as waypoints that snap to one place are.
      if (path->Count() == 0) {
        error_ck = candidate.weight == 0 ? kErrRoutingEndpointsTooClose : kErrRoutingFatalError;
      }
    }
    if (error_ck == kErrNone) {
      const RouteSegment& s0 = path->First()->element;
      if (job_->testMode_ != 0) {
        path->startNode = start_edge.source;
      } else if (Routing::AtNode(job_->startOffsets_[0], job_->startOffsets_[1], TargetIsNode(start_edge))) {
        const Edge* edge = nullptr;
        error_ck = local_.Prepare(s0.endNode, profile_, kLoadBase, false);
        if (error_ck == kErrNone) error_ck = local_.Find(s0.GetEndEdgeNumber(), 0, s0.endNode.GetMapId(), &edge);
        if (error_ck == kErrNone) path->startNode = edge->target;
      } else {
        path->startNode = s0.endNode == start_edge.source ? start_edge.target : start_edge.source;
      }
    }
    // End trimming: a last segment that leaves the end node again goes. A
    // search between two nodes has no end edge to trim, and a route that
    // arrives at the end node's border twin in the neighbouring map ends
    // there (its last segment is needed).
    if (error_ck == kErrNone && path->Count() > 1 && job_->testMode_ == 0 &&
        path->Last()->element.endNode.GetMapId() == end_edge.source.GetMapId()) {
      const float c = job_->endOffsets_[0];
      const float dd = job_->endOffsets_[1];
      const RouteSegment& last = path->Last()->element;
      if ((c <= Routing::kAtNodeDistance && c <= dd && last.endNode != end_edge.source) ||
          (dd <= Routing::kAtNodeDistance && c > dd && last.endNode != end_edge.target)) {
        path->Unlink(path->Last());
      }
    }
    // An end inside its edge is driven to as a piece of that edge: the last
    // segment's end node lies beyond it.
    if (error_ck == kErrNone) {
      path->endInsideEdge =
          job_->testMode_ == 0 && !Routing::AtNode(job_->endOffsets_[0], job_->endOffsets_[1], TargetIsNode(end_edge));
    }
    if (error_ck == kErrNone) {
      uint32_t sum = 0;
      for (RouteSegment& segment : *path) {
        const float weight = SegmentWeight(segment);
        SetSegmentWeight(&segment, static_cast<float>(sum));
        sum += SaturatingTruncate<uint32_t>(weight);
      }
      if (job_->testMode_ == 0 &&
          job_->GetTurnRestrictionCorrection()->FixTurningRestrictionViolations(path) ==
              kErrRoutingPatchFailedWithRouteDamaged) {
        error_ck = kErrRoutingFatalError;
      }
    }
    if (error_ck == kErrNone) error_ck = job_->solution_->AddRoutePath(path);
    if (error_ck != kErrNone) {
      delete path;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    ++k;
  }
  job_->SetProgressPhase(phase_count, phase_count, phase_weight, "");
  job_->ReportProgress(1.0f);
  return kErrNone;
}

// --- HNR ----------------------------------------------------------------------

HNR::~HNR() { StopAndJoin(); }

void HNR::SetPlainSteps(bool plain) { g_plain_steps.store(plain, std::memory_order_relaxed); }
void HNR::SetStallsLoadGraphs(bool load) { g_stalls_load_graphs.store(load, std::memory_order_relaxed); }

void HNR::SetLoadStepObserver(LoadStepObserver observer) {
  g_load_step_observer.store(observer, std::memory_order_relaxed);
}

template <class W>
ErrorType HNR::Calculate() {
  HnrSearch<W> search(this);
  ErrorType error_ck = search.Construct();
  if (error_ck == kErrNone) error_ck = search.Initialize();
  if (error_ck == kErrNone) {
    const int32_t phase_count = static_cast<int32_t>(2 * alternatives_ + 3);
    SetProgressPhase(1, phase_count, 1.0f / static_cast<float>(phase_count), "");
    ReportProgress(0.0f);
    error_ck = search.MainSearch();
  }
  totalSettled_ = search.SettledNodes();
  return error_ck;
}

ErrorType HNR::Perform() {
  if (prepared_ == 0) return kErrRoutingNotReady;
  totalSettled_ = 0;
  if (SameEdge(start_, end_)) {
    const ErrorType same = CalculateSameStreetRoute();
    // Along one edge its two ends are all the route takes.
    if (same == kErrNone && solution_ != nullptr && solution_->GetCount() > 0) {
      totalSettled_ = solution_->GetRoutePath(0)->settledNodes;
    }
    if (same == kErrNone || same == kErrRoutingNoRouteFound) return same;
  }
  const OsalTime begin = OsalTimeGetMicroseconds();
  const ErrorType error_ck = avoidFlags_ != 0 ? Calculate<uint64_t>() : Calculate<uint32_t>();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Milliseconds.
  const double elapsed = static_cast<double>(OsalTimeGetMicroseconds() - begin) / 1000.0;
  for (uint32_t i = 0; solution_ != nullptr && i < solution_->GetCount(); ++i) {
    RoutePath* path = solution_->GetRoutePath(i);
    if (path != nullptr) path->calculationTime = elapsed;
  }
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  if (trace != nullptr && trace->IsEnabled("HNRStats") && solution_ != nullptr && solution_->GetCount() > 0) {
    const RoutePath* first = solution_->GetRoutePath(0);
    std::printf("[Route stats]\n");
    std::printf("\t%*s: %.2f\n", 30, "Calculation time", first->calculationTime);
    std::printf("\t%*s: %u\n", 30, "Settled nodes", first->settledNodes);
    std::printf("\t%*s: %u\n", 30, "Visited nodes", first->visitedNodes);
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
