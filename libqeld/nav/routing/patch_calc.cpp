/*
 * Finds a short stretch of road that leads back onto an existing route and splices it in, either
 * from the snapped position (rerouting) or around a forbidden turn (route fix). A Prepare call
 * validates and stores the inputs; Perform then uses up that preparation and runs one PatchSearch
 * on its stack. The search expands states made of a node and its recent edge numbers, so turn
 * restrictions can be tested along the way. Visited states are then matched with route segments
 * ending at the same node, and the cheapest rejoin decides the patch. The route is not changed
 * until that choice has been made.
 */
#include "libqeld/nav/routing/patch_calc.h"

#include <new>

#include "libqeld/container/map.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/nav/routing/patch_calc_bookkeeping.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

using map::NodeId;
using map::graph::Edge;
using map::graph::ExtendedEdge;
using map::graph::LeafGraph;
using map::graph::NeighborPathList;
using map::graph::Profile;
using map::graph::SmartEdgeIterator;

constexpr uint8_t kLoadBaseAndExtended = LeafGraph::kBaseGraph | LeafGraph::kExtendedData;  // 9
constexpr uint32_t kFormOfWayRoundabout = 4;

// An edge without a valid target node leads nowhere the search could continue, so its target must
// not be looked up or used as a key.
bool EndsAtNode(const Edge& e) { return e.target.GetNodeIndex() != NodeId::kInvalidNodeIndex; }

// The edge's extended data, when the graph that holds it has it loaded.
const ExtendedEdge* Extended(const Edge& e, const SmartEdgeIterator& it) {
  const SmartEdgeIterator::NodeHandle* handle = it.GetLastHandle();
  const LeafGraph* graph = handle != nullptr ? handle->GetCurrentGraph() : nullptr;
  // `data` is taken as a pointer, which holds only while the graph has its extended part loaded;
  // hence the test before the cast.
  if (e.data == 0 || graph == nullptr || !graph->HasData(LeafGraph::kExtendedData)) return nullptr;
  return reinterpret_cast<const ExtendedEdge*>(e.data);
}

// One matching path is enough to forbid the edge. An edge without a path list is unrestricted.
bool Restricted(const Edge& e, const SmartEdgeIterator& it, const EdgeHistory& history) {
  const NeighborPathList* paths = RestrictionPathsOf(e, it);
  if (paths == nullptr) return false;
  for (const map::graph::NeighborPath& path : *paths) {
    if (RestrictionMatches(path.value, history)) return true;
  }
  return false;
}

// Rounds half up for the nonnegative values used here: 2.5 becomes 3 and 2.4 becomes 2. A negative
// value must not be passed, since the result is unsigned.
uint32_t Round(float value) { return static_cast<uint32_t>(0.5f + value); }

}  // namespace

// One patch search: the handle and the steps that use it. Lives on the
// stack of PatchCalc::Calculate.
template <class W>
class PatchSearch {
 public:
  using Handle = PatchCalculationHandle<W, 3>;
  using Visited = typename Handle::Visited;
  using Key = typename Handle::Key;
  // The largest value of W, so a found cost below it replaces it in a plain less-than comparison.
  static constexpr W kNone = static_cast<W>(~W{0});

  // The best rejoin of one side. A null `visited` means that none was found; `position` is the
  // route segment at whose end the patch joins, so the kept route begins with the segment after
  // it.
  struct Result {
    W cost = kNone;
    Visited* visited = nullptr;
    RouteSegmentIterator position = nullptr;
  };

  explicit PatchSearch(PatchCalc* job)
      : job_(job),
        route_(job->route_),
        profile_(static_cast<Profile>(job->route_->profile)),
        avoid_(job->route_->searchFlag) {}

  ErrorType Run();

 private:
  ErrorType InitializeForReRouting();
  ErrorType InitializeForRouteFix();
  ErrorType InitializeMatchMap();
  // What one node's expansion reads of its edges, copied at its first
  // expansion: every state of a node (one per history) walks the same
  // edges, so its later states relax from the copy instead of preparing the
  // edge iterator and asking the graph manager for leaf graphs again. The
  // edge number at an edge's target is known once a state of the node has
  // relaxed that edge (looking it up may load graphs, so it is done only
  // where the full way does it); a state that would relax an edge whose
  // number is not known yet takes the full way, which records it. Border
  // nodes (twins in other maps) and nodes with more edges or restriction
  // paths than the copy holds always take the full way.
  struct KnownEdge {
    // The fields from here to `reversed` are independent of the state being expanded, which is
    // what lets later states of the node share them. Filters that depend on the state are applied
    // in Passes.
    NodeId target;
    W weight = 0;  // the edge's weight with its avoidance penalty
    // The edge's place in the iteration, which is also its edge number at this node and its index
    // in `edges`.
    uint32_t number = 0;
    uint32_t direction = 0;
    uint32_t form = 0;
    uint16_t targetNumber = 0;
    // The edge's restriction paths are the `pathCount` entries of KnownEdges::paths from this
    // index on.
    uint16_t firstPath = 0;
    uint16_t pathCount = 0;
    bool toNode = false;
    bool extraWeight1 = false;
    bool reversed = false;
    // `targetNumber` must not be used before this is true.
    bool targetKnown = false;
  };
  struct KnownEdges {
    static constexpr uint32_t kMaxEdges = 12;
    static constexpr uint32_t kMaxPaths = 32;
    // Once cleared it is not set again, so the node keeps to the full way for the rest of the
    // search.
    bool usable = true;
    // Set after a first expansion has walked all edges; before that the copy may be partial.
    bool filled = false;
    uint32_t count = 0;
    uint32_t pathCount = 0;
    KnownEdge edges[kMaxEdges];
    uint16_t paths[kMaxPaths];
  };
  using KnownEdgeMap = container::Map<NodeId, KnownEdges>;

  ErrorType RelaxEdges(Visited* u, const Key& k, KnownEdges* known);
  ErrorType RelaxBorders(Visited* u);
  // The node's copied edges (a new empty copy when `create`), or null.
  KnownEdges* FindKnownEdges(const NodeId& node, bool create);
  // Records the edge at position `number` of a first expansion.
  void RecordEdge(const Edge& x, const SmartEdgeIterator& it, uint32_t number, KnownEdges* known);
  // Whether the full way's filters let state (u, k) relax `e`.
  bool Passes(const KnownEdges& known, const KnownEdge& e, const Visited& u, const Key& k) const;
  // Whether every edge state (u, k) relaxes has its target number known.
  bool Covers(const KnownEdges& known, const Visited& u, const Key& k) const;
  ErrorType RelaxKnownEdges(const KnownEdges& known, Visited* u, const Key& k);
  ErrorType SelectBestPatch(Result* forward, Result* backward);
  bool ViolatesTurningRestriction(const Key& k, RouteSegmentIterator s);
  ErrorType CreateReRoutingSolution(const Result& chosen);
  ErrorType CreateRouteFixSolution(const Result& chosen);
  ErrorType MakePatch(const Result& chosen, RouteSegmentIterator before, bool values, float origin_start,
                      uint32_t base, uint32_t* count);
  // What the route costs behind s (from the end of s), in search units.
  float Remaining(RouteSegmentIterator s) const;
  // The cumulative value at the start of s. The list's sentinel stands for the end of the route
  // and returns the total, so ValueAt(s->next) is the value at the end of s, even for the last
  // segment.
  float ValueAt(RouteSegmentIterator s) const {
    if (s == route_->Zero()) return job_->rerouting_ ? Total() : static_cast<float>(route_->weight);
    return profile_ == Profile::kFastest ? s->element.time : s->element.distance;
  }
  float Total() const { return profile_ == Profile::kFastest ? route_->duration : route_->length; }
  // Restriction length + 1 segments before the start position, or the
  // first segment.
  RouteSegmentIterator FixOrigin() const {
    // With restriction length 2 the walk takes 3 steps back, from segment 10 to segment 7, or
    // stops at the first segment. The search is seeded here and the patch is later linked here, so
    // both calls must see the same unchanged route.
    RouteSegmentIterator o = job_->start_;
    for (uint32_t i = 0; i < uint32_t{job_->restrictionLength_} + 1 && o->prev != route_->Zero(); ++i) o = o->prev;
    return o;
  }

  // Puts avoidance costs into the upper 32 bits, above the plain edge weights. A toll weight of 2
  // adds 2 << 32, which outweighs a detour whose plain weight stays below 2^32.
  W Penalty(const Edge& e) const {
    W w = 0;
    // Compiled for the 64-bit search only, because shifting a 32-bit value by 32 is undefined. The
    // 32-bit search has no penalties.
    if constexpr (sizeof(W) == 8) {
      if ((avoid_ & 1) != 0 && (e.GetTollDirection() == 1 || e.GetTollDirection() == 3)) {
        w += static_cast<W>(e.tollWeight) << 32;
      }
      if ((avoid_ & 2) != 0 && e.HasMotorwayWeight()) w += static_cast<W>(e.motorwayWeight) << 32;
      if ((avoid_ & 4) != 0 && e.HasFerryWeight()) w += static_cast<W>(e.ferryWeight) << 32;
    }
    return w;
  }

  PatchCalc* job_;
  RoutePath* route_;
  Profile profile_;
  uint8_t avoid_;
  Handle h_;
  SmartEdgeIterator check_;
  KnownEdgeMap known_;
  PointerIndex<NodeId, KnownEdges, NodeIdHash> knownIndex_;
};

// Runs the search from seeding to the finished route: seed the origins, index the rejoin segments,
// expand until the open list is empty, then select and build. It does not stop at the first
// rejoin, because a state further on may cost less in total once the remaining route is added.
template <class W>
ErrorType PatchSearch<W>::Run() {
  ErrorType error_ck = h_.Construct();
  if (error_ck == kErrNone) error_ck = check_.Construct();
  if (error_ck == kErrNone) error_ck = known_.Construct();
  // A plain search goes without the index, and FindKnownEdges then gives out no copies either.
  if (job_->plainSearch_) h_.DisableIndex();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "Calculate");
    return error_ck;
  }
  error_ck = job_->rerouting_ ? InitializeForReRouting() : InitializeForRouteFix();
  if (error_ck == kErrNone) error_ck = InitializeMatchMap();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  job_->SelectImmediateProgress();
  job_->SetProgressPhase(1, 1, 1.0f, "route_patcher_progress");
  job_->ReportProgress(0.0f);
  float progress = 0.0f;
  while (!h_.openList.IsEmpty()) {
    // Checked once per expanded state. The route has not been touched yet, so cancelling leaves it
    // as it was.
    if (job_->IsCancelRequested()) return kErrPatchCalcCancelled;
    h_.currentKey = h_.openList.Top()->node;
    h_.current = h_.Find(h_.currentKey);
    // An open entry must belong to a visited state; without one the bookkeeping is broken and the
    // search cannot go on.
    if (h_.current == nullptr) {
      QELD_ERROR_LINE(kErrPatchCalcFatalError);
      return kErrPatchCalcFatalError;
    }
    // This pointer is used after further inserts and is stored as the predecessor of new states,
    // so visited entries have to stay at their address.
    Visited* u = h_.current;
    // A state beyond the hop limit is taken off the open list without being expanded. It stays
    // visited, so SelectBestPatch can still rejoin the route at it.
    KnownEdges* known = u->hopCount <= job_->maxHopCount_ ? FindKnownEdges(u->node, false) : nullptr;
    // The copy is used only if it can answer for each edge this state would relax; otherwise the
    // iterator is prepared and fills the gaps.
    if (known != nullptr && Covers(*known, *u, h_.currentKey)) {
      error_ck = RelaxKnownEdges(*known, u, h_.currentKey);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    } else if (u->hopCount <= job_->maxHopCount_) {
      error_ck = h_.edges.Prepare(u->node, profile_, kLoadBaseAndExtended, true);
      if (error_ck == kErrNone) error_ck = h_.edges.Begin(0);
      const bool border = error_ck == kErrNone && h_.edges.GetLastHandle() != nullptr &&
                          (h_.edges.GetLastHandle()->nodeRecord.flags & LeafGraph::kBorder) != 0;
      const Key k = h_.currentKey;
      if (error_ck == kErrNone && known == nullptr) known = FindKnownEdges(u->node, true);
      // The copy has no room for twin nodes in other maps, so a border node must keep to the full
      // way, where RelaxBorders is reached.
      if (known != nullptr && border) known->usable = false;
      if (error_ck == kErrNone) error_ck = RelaxEdges(u, k, known);
      // Reads the twins from the iterator, which must still be prepared for this node.
      if (error_ck == kErrNone && border) error_ck = RelaxBorders(u);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    // The state lets go of its open entry before Pop removes that entry, so that it does not keep
    // a pointer to it.
    u->openEntry = nullptr;
    h_.openList.Pop();
    // The share of visited states that are no longer open: 30 open of 120 visited gives 0.75. The
    // share can drop when new states open, so only a rise is reported.
    const float p = 1.0f - static_cast<float>(h_.openList.Count()) / static_cast<float>(h_.visited.Count());
    if (p > progress) {
      progress = p;
      job_->ReportProgress(p);
    }
  }
  job_->outcome_.visitedStates = h_.visited.Count();

  Result forward;
  Result backward;
  error_ck = SelectBestPatch(&forward, &backward);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "SelectBestPatch");
    return error_ck;
  }
  // A side without a patch is recorded as the largest 64-bit value, whatever the width of W.
  job_->outcome_.forwardCost = forward.visited != nullptr ? static_cast<uint64_t>(forward.cost) : ~uint64_t{0};
  job_->outcome_.backwardCost = backward.visited != nullptr ? static_cast<uint64_t>(backward.cost) : ~uint64_t{0};
  // Returned before a solution is built, so the route is still unchanged and routeModified_ stays
  // false.
  if (forward.visited == nullptr && backward.visited == nullptr) return kErrPatchCalcNoPatchFound;
  const char preferred = job_->preferredDirection_;
  const uint64_t fc = static_cast<uint64_t>(forward.cost);
  const uint64_t bc = static_cast<uint64_t>(backward.cost);
  if (job_->rerouting_ && (preferred == 'F' || preferred == 'T') && forward.visited != nullptr &&
      backward.visited != nullptr) {
    QELD_TRACE("PatchCalc", "[Two possible patches. Forward: %llu, Backward: %llu, Allowed threshold: %llu]",
               static_cast<unsigned long long>(fc), static_cast<unsigned long long>(bc),
               static_cast<unsigned long long>(profile_ == Profile::kFastest ? PatchCalc::kDirectionThreshold : 0));
  }
  // ChooseSide can return 'N' only when both sides are missing, and that case has already left
  // above.
  const bool take_backward =
      PatchCalc::ChooseSide(job_->rerouting_, preferred, profile_ == Profile::kFastest, forward.visited != nullptr,
                            fc, backward.visited != nullptr, bc) == 'B';
  QELD_TRACE("PatchCalc", take_backward ? "[Choosing Backward Patch Solution. (rerouting:%d, preferred_direction:%c)"
                                        : "[Choosing Forward Patch Solution. (rerouting:%d, preferred_direction:%c)",
             job_->rerouting_ ? 1 : 0, preferred);
  job_->outcome_.side = take_backward ? 'B' : 'F';
  const Result& chosen = take_backward ? backward : forward;
  error_ck = job_->rerouting_ ? CreateReRoutingSolution(chosen) : CreateRouteFixSolution(chosen);
  if (error_ck != kErrNone && error_ck != kErrPatchCalcFatalError) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Seeds the search with the ends of the snapped road: its target for driving on along the edge,
// its source for driving back. Each seed costs the part of the edge still to be driven from the
// snap point.
template <class W>
ErrorType PatchSearch<W>::InitializeForReRouting() {
  const map::SnapCandidate* snap = job_->snap_;
  if (snap == nullptr || snap->edge.Get() == nullptr) {
    QELD_ERROR_LINE(kErrPatchCalcFatalError);
    return kErrPatchCalcFatalError;
  }
  const map::geometry::edges::Edge& road = *snap->edge;
  const NodeId source = road.source;
  // The low byte of the road id is the number of the edge at its source node.
  const uint8_t e = static_cast<uint8_t>(road.id & 0xFFu);
  ErrorType error_ck = h_.edges.Prepare(source, profile_, kLoadBaseAndExtended, false);
  const Edge* record = nullptr;
  if (error_ck == kErrNone) error_ck = h_.edges.Find(e, 0, source.GetMapId(), &record);
  if (error_ck == kErrNone && record == nullptr) error_ck = kErrNotFound;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // These defaults hold for an edge without an end node, which can only be left by way of its
  // source.
  bool forward_allowed = false;
  bool backward_allowed = true;
  uint16_t r = 0xFFFF;
  // Direction 2 closes the way to the target and direction 1 the way to the source; other values
  // leave both open.
  const uint32_t d = record->GetDirection();
  if (EndsAtNode(*record)) {
    forward_allowed = d != 2;
    backward_allowed = d != 1;
    error_ck = h_.edges.GetInfoFromEdgeTarget(record, &r, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  char& preferred = job_->preferredDirection_;
  // A preference for a direction that may not be driven is dropped, so that the other direction is
  // seeded as the normal start.
  if ((preferred == 'F' && !forward_allowed) || (preferred == 'T' && !backward_allowed)) preferred = 'N';
  float along = 0.0f;
  float remaining = 0.0f;
  float f = 0.0f;
  if (road.GetPointCount() >= 2 && snap->GetRoadDistanceToSnapPoint(&along, &remaining) == kErrNone &&
      along + remaining > 0.0f) {
    // The part of the road behind the snap point. With 30 behind and 70 ahead, f is 0.3, so an
    // edge of weight 200 costs 140 to the target and 60 to the source. Without usable geometry f
    // stays 0, as if standing at the source.
    f = along / (along + remaining);
  }
  const W weight = static_cast<W>(record->weight);
  const bool reversed = record->IsReversed();
  // A history records the edge number at the node that is reached: r at the target, e at the
  // source. Restrictions at the next turn are tested against it.
  EdgeHistory after_forward;
  after_forward.Append(r);
  EdgeHistory after_backward;
  after_backward.Append(e);
  // The first two arguments are the arrival and the departure edge number, so they swap places
  // between the two travel directions.
  const uint32_t forward_flags = PCFlags::Make(r, e, 0, true, reversed, d == 0);
  const uint32_t backward_flags = PCFlags::Make(e, r, 0, false, !reversed, false);
  Visited* forward_seed = nullptr;
  Visited* backward_seed = nullptr;
  if (forward_allowed && preferred != 'T') {
    error_ck = h_.InsertOrUpdate(Key(record->target, after_forward), static_cast<W>(Round((1.0f - f) * weight)),
                                 nullptr, forward_flags, &forward_seed);
    // When driving forward is preferred, the source is seeded behind the forward seed, as reached
    // by turning round at the far end. It carries the backward flags, so its patches are collected
    // for the backward side.
    if (error_ck == kErrNone && preferred == 'F' && backward_allowed) {
      error_ck = h_.InsertOrUpdate(Key(source, after_backward), weight, forward_seed, backward_flags, nullptr);
    }
  }
  if (error_ck == kErrNone && backward_allowed && preferred != 'F') {
    error_ck = h_.InsertOrUpdate(Key(source, after_backward), static_cast<W>(Round(f * weight)), nullptr,
                                 backward_flags, &backward_seed);
    // Here the target is seeded behind the backward seed. With kForwardOrigin cleared, states
    // grown from it count for the backward side as well.
    if (error_ck == kErrNone && preferred == 'T' && forward_allowed) {
      error_ck = h_.InsertOrUpdate(Key(record->target, after_forward), weight, backward_seed,
                                   forward_flags & ~PCFlags::kForwardOrigin, nullptr);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Seeds one state of cost 0 at the end of the origin segment. Its history is taken from the route,
// so that a restriction beginning before the patch is still recognised. As there is one seed, and
// its origin flag is handed on to later states, one side at most can have a result.
template <class W>
ErrorType PatchSearch<W>::InitializeForRouteFix() {
  const RouteSegmentIterator o = FixOrigin();
  const RouteSegment& segment = o->element;
  const uint32_t flags = PCFlags::Make(segment.GetEndEdgeNumber(), segment.GetStartEdgeNumber(),
                                       segment.GetFormOfWay(), !segment.IsAgainstEdge(), segment.IsAgainstEdge(),
                                       false);
  const ErrorType error_ck =
      h_.InsertOrUpdate(Key(segment.endNode, HistoryEndingWith(*route_, o)), 0, nullptr, flags, nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "InitializePatchCalculationHandleForRouteFix");
  return error_ck;
}

// Registers route segments by their end node, so that a visited state at that node is a possible
// rejoin.
template <class W>
ErrorType PatchSearch<W>::InitializeMatchMap() {
  const uint32_t limit = job_->maxHopCount_ + 1;
  const bool rerouting = job_->rerouting_;
  // When rerouting, a segment in a roundabout or next to one is not offered as a rejoin point. A
  // route fix does not apply this filter.
  auto skipped = [&](RouteSegmentIterator s) {
    if (!rerouting) return false;
    if (s->element.GetFormOfWay() == kFormOfWayRoundabout) return true;
    if (s->next != route_->Zero() && s->next->element.GetFormOfWay() == kFormOfWayRoundabout) return true;
    return s->prev != route_->Zero() && s->prev->element.GetFormOfWay() == kFormOfWayRoundabout;
  };
  uint32_t added = 0;
  for (RouteSegmentIterator s = job_->start_; s != route_->Zero() && added < limit; s = s->next) {
    // A skipped segment does not use up the limit, so the loop reaches further along the route
    // instead.
    if (skipped(s)) continue;
    // Rejoining at the end node of a last segment that stops inside its
    // edge would end the route there, short of (or past) its end.
    if (s->next == route_->Zero() && route_->endInsideEdge) break;
    const ErrorType error_ck = h_.matches.Add(s->element.endNode, s);
    if (error_ck != kErrNone) return error_ck;
    ++added;
  }
  // A route fix must rejoin at or after its start. CreateRouteFixSolution unlinks from the origin
  // forward until it meets the join segment, which a rejoin behind the origin would put out of its
  // reach.
  if (!rerouting) return kErrNone;
  added = 0;
  // When rerouting, the route before the start may be rejoined as well, with a limit of its own.
  for (RouteSegmentIterator s = job_->start_->prev; s != route_->Zero() && added < limit; s = s->prev) {
    if (skipped(s)) continue;
    const ErrorType error_ck = h_.matches.Add(s->element.endNode, s);
    if (error_ck != kErrNone) return error_ck;
    ++added;
  }
  return kErrNone;
}

// The full way of expanding a state, over the prepared edge iterator. On the node's first
// expansion it also fills the copy that later states use. Passes repeats these filters for the
// copy, so a change to one has to be made in the other.
template <class W>
ErrorType PatchSearch<W>::RelaxEdges(Visited* u, const Key& k, KnownEdges* known) {
  const bool closed = u->IsClosedArrival();
  const bool first = known != nullptr && !known->filled;
  uint32_t n = 0;
  while (h_.edges.HasNext()) {
    const Edge* x = nullptr;
    h_.edges.Next(&x);
    // Counts skipped edges too, because the position is the edge number that ArrivalEdge and the
    // departure edge refer to.
    const uint32_t number = n++;
    // Recorded ahead of the filters: an edge closed to this state may be open to another state of
    // the same node.
    if (first) RecordEdge(*x, h_.edges, number, known);
    // Skipping the arrival edge rules out turning round at the node.
    if (!EndsAtNode(*x) || number == u->ArrivalEdge()) continue;
    // A normal arrival may leave by edges of direction 1 or 3 that no restriction forbids. After a
    // closed arrival neither test applies, and only edges with extra weight 1 are left out.
    if (!closed) {
      if (x->GetDirection() != 1 && x->GetDirection() != 3) continue;
      if (Restricted(*x, h_.edges, k.history)) continue;
    } else if (x->HasExtraWeight1()) {
      continue;
    }
    const ExtendedEdge* extended = Extended(*x, h_.edges);
    const uint32_t form = extended != nullptr ? extended->formOfWay : 0;
    // Forms 6 and 14 can be continued but not entered: the state must already have arrived on the
    // same form.
    if ((form == 6 || form == 14) && form != u->FormOfWay()) continue;
    uint16_t r = 0xFFFF;
    ErrorType error_ck = h_.edges.GetInfoFromEdgeTarget(x, &r, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Position and index in the copy agree because RecordEdge stores edges without gaps.
    if (known != nullptr && known->usable && number < known->count) {
      known->edges[number].targetNumber = r;
      known->edges[number].targetKnown = true;
    }
    // The new key is the target node with the arrival number appended, so the same node reached by
    // another way can be a separate state.
    Key target(x->target, k.history);
    target.history.Append(r);
    const W w = static_cast<W>(u->weight + x->weight + Penalty(*x));
    const uint32_t flags =
        PCFlags::Make(r, number, form, u->IsForwardOrigin(), x->IsReversed(), x->GetDirection() == 0);
    error_ck = h_.InsertOrUpdate(target, w, u, flags, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Reached only if the loop has run without a failure, so a partial copy is not marked as filled.
  if (first) known->filled = true;
  return kErrNone;
}

// Asks the index first and falls back to the map when the index reports that it cannot answer. A
// null result is not an error; it sends the caller the full way.
template <class W>
typename PatchSearch<W>::KnownEdges* PatchSearch<W>::FindKnownEdges(const NodeId& node, bool create) {
  if (job_->plainSearch_) return nullptr;
  bool usable = false;
  KnownEdges* known = knownIndex_.Find(node, &usable);
  if (!usable) {
    auto* found = known_.Find(node);
    known = found != nullptr ? &found->value : nullptr;
  }
  if (known != nullptr || !create) return known;
  // Without memory for the copy the node just keeps taking the full way.
  typename KnownEdgeMap::Node* stored = nullptr;
  if (known_.Insert(node, KnownEdges(), &stored) != kErrNone || stored == nullptr) return nullptr;
  // The index stores the address of the copy, so the map must not move its values while the search
  // runs.
  knownIndex_.Add(node, &stored->value);
  return &stored->value;
}

template <class W>
void PatchSearch<W>::RecordEdge(const Edge& x, const SmartEdgeIterator& it, uint32_t number, KnownEdges* known) {
  if (!known->usable) return;
  // Edge i has to sit at index i, and a thirteenth edge does not fit. In either case the whole
  // copy is given up, since a node with missing edges would lose ways out.
  if (number != known->count || number >= KnownEdges::kMaxEdges) {
    known->usable = false;
    return;
  }
  KnownEdge& e = known->edges[known->count++];
  e.target = x.target;
  // The penalty is added once here, so that relaxing from the copy needs no edge record.
  e.weight = static_cast<W>(x.weight + Penalty(x));
  e.number = number;
  e.direction = x.GetDirection();
  const ExtendedEdge* extended = Extended(x, it);
  e.form = extended != nullptr ? extended->formOfWay : 0;
  e.toNode = EndsAtNode(x);
  e.extraWeight1 = x.HasExtraWeight1();
  e.reversed = x.IsReversed();
  const NeighborPathList* paths = RestrictionPathsOf(x, it);
  // Set before the null test, so an edge without restrictions has an empty range.
  e.firstPath = static_cast<uint16_t>(known->pathCount);
  if (paths == nullptr) return;
  for (const map::graph::NeighborPath& path : *paths) {
    // Dropping a path would open a forbidden turn, so running out of space makes the copy
    // unusable.
    if (known->pathCount >= KnownEdges::kMaxPaths) {
      known->usable = false;
      return;
    }
    known->paths[known->pathCount++] = path.value;
    ++e.pathCount;
  }
}

// Applies the filters of RelaxEdges to a copied edge: arrival edge, direction, restrictions, extra
// weight and form. A difference between the two would make the result depend on which way a node
// was expanded.
template <class W>
bool PatchSearch<W>::Passes(const KnownEdges& known, const KnownEdge& e, const Visited& u, const Key& k) const {
  if (!e.toNode || e.number == u.ArrivalEdge()) return false;
  if (!u.IsClosedArrival()) {
    if (e.direction != 1 && e.direction != 3) return false;
    for (uint32_t i = 0; i < e.pathCount; ++i) {
      if (RestrictionMatches(known.paths[e.firstPath + i], k.history)) return false;
    }
  } else if (e.extraWeight1) {
    return false;
  }
  return !((e.form == 6 || e.form == 14) && e.form != u.FormOfWay());
}

// An example of a gap: the first state arrived by edge 2 and skipped it, so its target number was
// not looked up. A state arriving by edge 0 may want edge 2, gets false here, and the full way
// then records the number.
template <class W>
bool PatchSearch<W>::Covers(const KnownEdges& known, const Visited& u, const Key& k) const {
  if (!known.usable || !known.filled) return false;
  for (uint32_t i = 0; i < known.count; ++i) {
    if (!known.edges[i].targetKnown && Passes(known, known.edges[i], u, k)) return false;
  }
  return true;
}

// Relaxes the same edges in the same order as the full way, without touching the iterator. It
// relies on Covers having returned true for this state, as the target numbers are used unchecked.
template <class W>
ErrorType PatchSearch<W>::RelaxKnownEdges(const KnownEdges& known, Visited* u, const Key& k) {
  for (uint32_t i = 0; i < known.count; ++i) {
    const KnownEdge& e = known.edges[i];
    if (!Passes(known, e, *u, k)) continue;
    Key target(e.target, k.history);
    target.history.Append(e.targetNumber);
    const W w = static_cast<W>(u->weight + e.weight);
    const uint32_t flags =
        PCFlags::Make(e.targetNumber, e.number, e.form, u->IsForwardOrigin(), e.reversed, e.direction == 0);
    const ErrorType error_ck = h_.InsertOrUpdate(target, w, u, flags, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Steps to the same place in the neighbouring maps at no cost, keeping the flags. The history
// starts empty, because edge numbers belong to the node they were read at.
template <class W>
ErrorType PatchSearch<W>::RelaxBorders(Visited* u) {
  container::List<NodeId> twins;
  ErrorType error_ck = h_.edges.GetBorderIdList(&twins);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (const NodeId& twin : twins) {
    // Stepping back to the twin that this state came from would gain nothing.
    if (u->previous != nullptr && twin == u->previous->node) continue;
    error_ck = h_.InsertOrUpdate(Key(twin, EdgeHistory()), u->weight, u, u->flags, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// The value at the end of s is taken off the total, so the last segment leaves 0. Rerouting values
// are scaled to search units: a total of 50 with 42.5 at the end of s leaves 7.5, which counts as
// 750.
template <class W>
float PatchSearch<W>::Remaining(RouteSegmentIterator s) const {
  const float total = job_->rerouting_ ? Total() : static_cast<float>(route_->weight);
  const float value = total - ValueAt(s->next);
  return job_->rerouting_ ? value * 100.0f : value;
}

// Adds the remaining route to the cost of each visited state that meets a registered segment, and
// keeps the cheapest per side. On equal costs the first one found stays.
template <class W>
ErrorType PatchSearch<W>::SelectBestPatch(Result* forward, Result* backward) {
  const bool pedestrian = route_->profile == RoutePath::kProfilePedestrian;
  return h_.visited.WalkInOrder([&](const Key& key, Visited* v) -> ErrorType {
    for (RouteIteratorListLite* s = h_.matches.Find(v->node); s != nullptr; s = s->next) {
      const float remaining = Remaining(s->position);
      // Float error can push the rest slightly below zero, which would turn into a huge number as
      // an unsigned cost.
      const W rest = remaining <= 0.0f ? W{0} : static_cast<W>(remaining);
      const W cost = static_cast<W>(v->weight + rest);
      Result* side = v->IsForwardOrigin() ? forward : backward;
      // The cost is compared first, so the restriction test, which prepares nodes and may load
      // graphs, runs for improvements only. Pedestrian routes skip that test.
      if (cost < side->cost && (pedestrian || !ViolatesTurningRestriction(key, s->position))) {
        side->cost = cost;
        side->visited = v;
        side->position = s->position;
      }
    }
    return kErrNone;
  });
}

// Whether rejoining at s from state k drives through a restriction on the
// next three transitions of the route. The history grows along the route
// (a restriction over two via edges may begin inside the patch).
template <class W>
bool PatchSearch<W>::ViolatesTurningRestriction(const Key& k, RouteSegmentIterator s) {
  // The caller pairs states and segments by node, so a mismatch means broken bookkeeping. It is
  // reported and the candidate is refused.
  if (!(k.node == s->element.endNode)) {
    QELD_ERROR_LINE(kErrPatchCalcFatalError);
    return true;
  }
  NodeId node = k.node;
  EdgeHistory history = k.history;
  RouteSegmentIterator t = s->next;
  for (int i = 0; i < 3 && t != route_->Zero(); ++i, t = t->next) {
    const Edge* edge = nullptr;
    ErrorType error_ck = check_.Prepare(node, profile_, kLoadBaseAndExtended, false);
    if (error_ck == kErrNone) error_ck = check_.Find(t->element.GetStartEdgeNumber(), 0, node.GetMapId(), &edge);
    // The route must name a real edge at this node. A missing edge or a shortcut cannot be checked
    // and is treated as a failure.
    if (error_ck == kErrNone && (edge == nullptr || edge->GetShortcutLevel() != 0)) error_ck = kErrPatchCalcFatalError;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      // A failed lookup counts as a violation: the candidate is dropped and the selection goes on
      // with the others.
      return true;
    }
    // Tested before the edge's own number is appended, since a restriction describes the way
    // driven up to the edge.
    if (Restricted(*edge, check_, history)) return true;
    node = t->element.endNode;
    history.Append(t->element.GetEndEdgeNumber());
  }
  return false;
}

// Links the patch's segments, in driving order, in front of `before`. A
// state reached across a border keeps its twin's segment only. With
// `values`, each segment's cumulative value is `base` plus the weight of the
// state it starts from (the origin's segment: `origin_start`).
template <class W>
ErrorType PatchSearch<W>::MakePatch(const Result& chosen, RouteSegmentIterator before, bool values,
                                    float origin_start, uint32_t base, uint32_t* count) {
  *count = 0;
  // Walks from the rejoin state back to the origin. Each segment goes in front of the one inserted
  // before it, so the list comes out in driving order.
  Visited* v = chosen.visited;
  RouteSegmentIterator at = before;
  const bool fastest = profile_ == Profile::kFastest;
  for (;;) {
    Visited* p = v->IsOrigin() ? v : v->previous;
    // At a map border the state and its predecessor are the same place in two maps, so the
    // predecessor is passed over to avoid a second segment for it. An origin is kept, because the
    // loop ends there.
    if (p->node.GetMapId() != v->node.GetMapId() && !p->IsOrigin()) p = p->previous;
    RouteSegment segment;
    segment.endNode = v->node;
    segment.SetEndEdgeNumber(v->ArrivalEdge());
    segment.SetStartEdgeNumber(v->DepartureEdge());
    segment.SetFormOfWay(v->FormOfWay());
    segment.SetFlag(RouteSegment::kFromPatch, true);
    segment.SetFlag(RouteSegment::kAgainstEdge, v->IsAgainstEdge());
    if (values) {
      // The cast to 32 bits keeps the plain weight and drops the avoidance part: (2 << 32) + 120
      // counts as 120. With a base of 500 the segment starts at 620.
      const float start =
          v->IsOrigin() ? origin_start
                        : static_cast<float>(base) + static_cast<float>(static_cast<uint32_t>(v->previous->weight));
      if (fastest) {
        segment.time = start;
      } else {
        segment.distance = start;
      }
    }
    const ErrorType error_ck = route_->Insert(segment, at);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    at = at->prev;
    ++*count;
    if (v->IsOrigin()) break;
    v = p;
  }
  return kErrNone;
}

template <class W>
ErrorType PatchSearch<W>::CreateReRoutingSolution(const Result& chosen) {
  // Set before the first change, so that a failure further down still tells the caller that the
  // route is no longer the old one.
  job_->routeModified_ = true;
  // Read before Cut changes the list around this position.
  const RouteSegmentIterator join = chosen.position->next;
  job_->join_ = join;
  ErrorType error_ck = route_->Cut(chosen.position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t count = 0;
  // No cumulative values are written here; the patch goes to the very front of what Cut has left.
  error_ck = MakePatch(chosen, route_->First(), false, 0.0f, 0, &count);
  if (error_ck != kErrNone) return error_ck;
  job_->outcome_.patchSegments = count;
  const map::SnapCandidate* snap = job_->snap_;
  route_->startPoint.x = snap->snapPoint.x;
  route_->startPoint.y = snap->snapPoint.y;
  // Patch and remaining route together. The cast keeps the low 32 bits, so avoidance penalties do
  // not enter the route's weight.
  route_->weight = static_cast<uint32_t>(chosen.cost);
  const NodeId first = route_->First()->element.endNode;
  const map::geometry::edges::Edge& road = *snap->edge;
  // The first patch segment has to end at one of the snapped road's two nodes, and the route then
  // starts at the other one. If neither node fits, the patch does not belong to this road.
  if (!(road.source == first) && !(road.target == first)) return kErrPatchCalcFatalError;
  route_->startNode = road.source == first ? road.target : road.source;
  PatchInstructionRebuilder* rebuilder = job_->rebuilder_ != nullptr ? job_->rebuilder_ : &job_->defaultRebuilder_;
  // Runs last, when the patch, start point and start node are in place for it to work on.
  error_ck = rebuilder->Rebuild(route_, join);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The patch replaces the segments after O up to the join segment; O itself
// is made again from the origin state. The route's cumulative values are
// set again from the patch's weights, so that the route's weight stays the
// sum of its segments.
template <class W>
ErrorType PatchSearch<W>::CreateRouteFixSolution(const Result& chosen) {
  job_->routeModified_ = true;
  const RouteSegmentIterator join = chosen.position->next;
  job_->join_ = join;
  // The old values at O, after O and at the join are read now, because unlinking removes the
  // segments that hold them.
  const RouteSegmentIterator o = FixOrigin();
  const float o_start = ValueAt(o);
  const uint32_t b = static_cast<uint32_t>(ValueAt(o->next));
  const float join_old = ValueAt(join);
  RouteSegmentIterator s = o;
  while (s != join) {
    // Fetched before Unlink, which takes s out of the list.
    RouteSegmentIterator next = s->next;
    route_->Unlink(s);
    s = next;
  }
  uint32_t count = 0;
  ErrorType error_ck = MakePatch(chosen, join, true, o_start, b, &count);
  if (error_ck != kErrNone) return error_ck;
  job_->outcome_.patchSegments = count;
  const bool fastest = profile_ == Profile::kFastest;
  // New value at the join minus the old one. With b = 500, a patch weight of 180 and an old value
  // of 650, everything from the join on moves by 30.
  const float shift =
      static_cast<float>(b) + static_cast<float>(static_cast<uint32_t>(chosen.visited->weight)) - join_old;
  for (RouteSegmentIterator t = join; t != route_->Zero(); t = t->next) {
    if (fastest) {
      t->element.time += shift;
    } else {
      t->element.distance += shift;
    }
  }
  // Computed with signed numbers, since a patch cheaper than the replaced part gives a negative
  // shift: 1000 with a shift of -40 becomes 960.
  route_->weight = static_cast<uint32_t>(static_cast<int64_t>(route_->weight) + static_cast<int64_t>(shift));
  return kErrNone;
}

// --- PatchCalc ----------------------------------------------------------------

char PatchCalc::ChooseSide(bool rerouting, char preferred, bool fastest, bool has_forward, uint64_t forward,
                           bool has_backward, uint64_t backward) {
  if (!has_forward && !has_backward) return 'N';
  // The driving direction matters only when rerouting. A lone side is taken even against the
  // preference.
  if (rerouting && (preferred == 'F' || preferred == 'T')) {
    if (!has_forward || !has_backward) return has_forward ? 'F' : 'B';
    const uint64_t threshold = fastest ? kDirectionThreshold : 0;
    // The preferred side holds unless the other is cheaper by more than the threshold. With
    // threshold 0, forward 500 against backward 499 gives 'B', and equal costs keep 'F'. Comparing
    // before subtracting keeps the unsigned difference from wrapping.
    if (preferred == 'F') return forward > backward && forward - backward > threshold ? 'B' : 'F';
    return backward > forward && backward - forward > threshold ? 'F' : 'B';
  }
  const uint64_t f = has_forward ? forward : ~uint64_t{0};
  const uint64_t b = has_backward ? backward : ~uint64_t{0};
  // A missing side counts as the largest cost, and a tie goes to the forward side.
  return b < f ? 'B' : 'F';
}

PatchCalc::PatchCalc() = default;

PatchCalc::~PatchCalc() {
  // The calculation reads snap_, so it has to end before the candidate is deleted.
  StopAndJoin();
  delete snap_;
  snap_ = nullptr;
}

// Prepares a patch from the vehicle's position back to the route. `start` may be null, in which
// case matching begins at the first segment.
ErrorType PatchCalc::PrepareForReRouting(RoutePath* route, const RouteSegmentIterator* start,
                                         LocationDataSupplierInterface* location) {
  if (route == nullptr || route->Zero() == nullptr || route->IsEmpty()) {
    QELD_ERROR_LINE(kErrPatchCalcInvalidRouteParameter);
    return kErrPatchCalcInvalidRouteParameter;
  }
  if (location == nullptr) {
    QELD_ERROR_LINE(kErrPatchCalcInvalidLocationSupplierParameter);
    return kErrPatchCalcInvalidLocationSupplierParameter;
  }
  location_ = location;
  const uint32_t hops = kMaxHopCount;
  const bool rerouting = true;
  return Prepare(route, start, location, &hops, &rerouting);
}

ErrorType PatchCalc::PrepareForTurningRestrictionCorrection(RoutePath* route, const RouteSegmentIterator* start,
                                                            const uint8_t* restriction_length) {
  // The route must not have instructions yet: a route fix moves segments without rebuilding
  // instructions, which would be left pointing at unlinked ones.
  if (route == nullptr || route->Zero() == nullptr || route->IsEmpty() || !route->instructions.IsEmpty()) {
    QELD_ERROR_LINE(kErrPatchCalcInvalidRouteParameter);
    return kErrPatchCalcInvalidRouteParameter;
  }
  if (start == nullptr || *start == route->Zero()) {
    QELD_ERROR_LINE(kErrPatchCalcInvalidRoutePositionParameter);
    return kErrPatchCalcInvalidRoutePositionParameter;
  }
  if (restriction_length == nullptr || *restriction_length == 0) {
    QELD_ERROR_LINE(kErrPatchCalcInvalidRestrictionLengthParameter);
    return kErrPatchCalcInvalidRestrictionLengthParameter;
  }
  // FixOrigin uses this to step back far enough that the patch begins before the restricted turn.
  restrictionLength_ = *restriction_length;
  const uint32_t hops = kMaxHopCount;
  const bool rerouting = false;
  return Prepare(route, start, nullptr, &hops, &rerouting);
}

ErrorType PatchCalc::Prepare(RoutePath* route, const RouteSegmentIterator* start,
                             LocationDataSupplierInterface* location, const uint32_t* max_hop_count,
                             const bool* rerouting) {
  // A running calculation reads the fields set below, so they may change only in one of these
  // three idle states.
  const State state = GetState();
  if (state != kStateReady && state != kStateCancelled && state != kStateFinished) {
    QELD_ERROR_LINE(kErrPatchCalcAlreadyCalculating);
    return kErrPatchCalcAlreadyCalculating;
  }
  if (max_hop_count == nullptr || *max_hop_count == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  delete snap_;
  snap_ = nullptr;
  route_ = route;
  // A null start or the list's sentinel both mean the first segment.
  start_ = start != nullptr ? *start : route->Zero();
  if (start_ == nullptr || start_ == route->Zero()) start_ = route->First();
  maxHopCount_ = *max_hop_count;
  rerouting_ = rerouting != nullptr && *rerouting;
  location_ = location;
  preferredDirection_ = 'N';
  // Stays false until the end of this method, so that after a failure Perform refuses to run on
  // half-set fields.
  prepared_ = false;
  routeModified_ = false;
  join_ = route->Zero();
  outcome_ = Outcome();
  if (rerouting_) {
    snap_ = new (std::nothrow) map::SnapCandidate();
    if (snap_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    bool forward = true;  // not used: the preference comes from the direction vector
    ErrorType error_ck = location != nullptr ? location->GetActiveSnappedRoad(snap_, &forward)
                                             : kErrPatchCalcInvalidLocationSupplierParameter;
    // A successful call without a road is turned into an error, because the search needs the edge
    // to seed from.
    if (error_ck == kErrNone && snap_->edge.Get() == nullptr) error_ck = kErrNotFound;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    float speed = -1.0f;
    float direction[3] = {0.0f, 0.0f, 0.0f};
    float orientation[2] = {0.0f, 0.0f};
    // A preferred direction needs a vehicle that is snapped to the route and has a known speed and
    // heading. If one of these is missing, the preference stays 'N' and preparation still
    // succeeds.
    if (route->profile != RoutePath::kProfilePedestrian && location->IsSnappedToRoute() &&
        location->GetSpeed(&speed) == kErrNone && speed >= 0.0f &&
        location->GetDirectionVector(direction) == kErrNone && snap_->GetOrientationVector(orientation) == kErrNone) {
      // The sign tells whether the vehicle moves along the road's orientation: (1, 0) with heading
      // (0.6, 0.8) gives 0.6 and so 'F'. A dot product of exactly 0 gives 'T'.
      const float dot = orientation[0] * direction[0] + orientation[1] * direction[1] + direction[2] * 0.0f;
      preferredDirection_ = dot > 0.0f ? 'F' : 'T';
    }
  }
  prepared_ = true;
  return kErrNone;
}

template <class W>
ErrorType PatchCalc::Calculate() {
  PatchSearch<W> search(this);
  return search.Run();
}

ErrorType PatchCalc::Perform() {
  if (!prepared_) {
    QELD_ERROR_LINE(kErrPatchCalcNotReady);
    return kErrPatchCalcNotReady;
  }
  // Consumed at once, so each run, even one that fails or is cancelled, needs a new Prepare call.
  prepared_ = false;
  // Avoidance flags need the upper 32 bits of a 64-bit weight; without them the smaller type is
  // enough.
  const ErrorType error_ck = route_->searchFlag != 0 ? Calculate<uint64_t>() : Calculate<uint32_t>();
  // Being cancelled and finding no patch are expected outcomes, returned without an error line.
  if (error_ck != kErrNone && error_ck != kErrPatchCalcCancelled && error_ck != kErrPatchCalcNoPatchFound) {
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
