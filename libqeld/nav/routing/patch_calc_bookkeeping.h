// The bookkeeping of one route patch search. Unlike the route search, the
// patch search tells a node apart by how it was entered: its state is a
// RouteId, the node with the numbers of the last three road elements driven
// (its history), so that turn restrictions over up to three road elements
// can be honoured.
//
// History: two bytes of 4-bit edge numbers, 15 marking an empty entry. Byte
// 0 holds the newest number in its low nibble and the one before it in its
// high nibble; byte 1 the third newest in its low nibble, its high nibble
// always 15. Numbers of 15 and above are not recorded.
//
// PCVisitedNode: the best known way into one state. PCNodeMap: every state
// reached. PCOpenList: the states waiting, a SearchQueue over RouteIds.
// The match map lists, by node, the route positions where the search may
// rejoin the route (RouteIteratorListLite chains: a node keeps the first
// position added and the most recent one). PatchCalculationHandle holds all
// of it for one search.
//
// Templates on the weight type W: uint32_t (route without avoidance) or
// uint64_t (avoided roads' weight in the upper half). Owned by the search's
// stack frame; one thread.
#ifndef LIBQELD_NAV_ROUTING_PATCH_CALC_BOOKKEEPING_H_
#define LIBQELD_NAV_ROUTING_PATCH_CALC_BOOKKEEPING_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/node_id.h"
#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/routing/search_bookkeeping.h"

namespace libqeld {
namespace nav {
namespace routing {

// The last road elements driven, as 4-bit edge numbers.
struct EdgeHistory {
  static constexpr uint8_t kEmptyNumber = 15;
  uint8_t byte0 = 0xFF;
  uint8_t byte1 = 0xFF;

  void Append(uint32_t number) {
    if (number >= kEmptyNumber) return;
    const uint8_t old = byte0;
    byte0 = static_cast<uint8_t>(number | static_cast<uint8_t>(old << 4));
    byte1 = static_cast<uint8_t>((old >> 4) | 0xF0);
  }
  // Entry i (0 the newest); 15 when empty.
  uint8_t Entry(uint32_t i) const {
    const uint8_t byte = i / 2 == 0 ? byte0 : byte1;
    return static_cast<uint8_t>(i % 2 == 0 ? byte & 0x0F : byte >> 4);
  }
  // Number of entries of a two-byte path (restriction paths may hold four).
  static uint32_t Length(uint8_t b0, uint8_t b1) {
    if ((b1 >> 4) != kEmptyNumber) return 4;
    const uint32_t third = (b1 & 0x0F) != kEmptyNumber ? 1u : 0u;
    if ((b0 >> 4) != kEmptyNumber) return third + 2;
    if ((b0 & 0x0F) != kEmptyNumber) return third + 1;
    return third;
  }
  uint32_t Length() const { return Length(byte0, byte1); }
  bool operator==(const EdgeHistory& other) const { return byte0 == other.byte0 && byte1 == other.byte1; }
};

// Whether the restriction path (a neighbour path's 16-bit value, the newest
// number in the low nibble) matches the newest numbers of the history: the
// history holds at least as many numbers and the path's equal its newest.
// An empty path always matches.
inline bool RestrictionMatches(uint16_t path, const EdgeHistory& history) {
  const uint8_t p0 = static_cast<uint8_t>(path & 0xFF);
  const uint8_t p1 = static_cast<uint8_t>(path >> 8);
  const uint32_t length = EdgeHistory::Length(p0, p1);
  if (history.Length() < length) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t byte = i / 2 == 0 ? p0 : p1;
    const uint8_t entry = static_cast<uint8_t>(i % 2 == 0 ? byte & 0x0F : byte >> 4);
    if (entry != history.Entry(i)) return false;
  }
  return true;
}

// The restriction paths of the direction a base-edge record drives: the
// extended edge's list when the graph holding it has extended data loaded,
// else the record's own list; null for none and for hierarchy edges.
inline const map::graph::NeighborPathList* RestrictionPathsOf(const map::graph::Edge& e,
                                                              const map::graph::SmartEdgeIterator& it) {
  if (e.GetLevel() != 0 || e.data == 0) return nullptr;
  const map::graph::SmartEdgeIterator::NodeHandle* handle = it.GetLastHandle();
  const map::graph::LeafGraph* graph = handle != nullptr ? handle->GetCurrentGraph() : nullptr;
  if (graph != nullptr && graph->HasData(map::graph::LeafGraph::kExtendedData)) {
    const auto* extended = reinterpret_cast<const map::graph::ExtendedEdge*>(e.data);
    return e.IsReversed() ? extended->backwardPaths : extended->forwardPaths;
  }
  return reinterpret_cast<const map::graph::NeighborPathList*>(e.data);
}

// The history of the up to three route segments ending with `last` (empty
// for the sentinel).
inline EdgeHistory HistoryEndingWith(const RoutePath& route, RouteSegmentIterator last) {
  EdgeHistory history;
  if (last == route.Zero()) return history;
  RouteSegmentIterator first = last;
  for (int i = 0; i < 2 && first->prev != route.Zero(); ++i) first = first->prev;
  for (RouteSegmentIterator s = first;; s = s->next) {
    history.Append(s->element.GetEndEdgeNumber());
    if (s == last) break;
  }
  return history;
}

// The key of a patch search state. `Depth` is the number of remembered
// road elements; 3 is the one instance.
template <uint32_t Depth>
struct RouteId {
  static_assert(Depth == 3, "the history holds three edge numbers");
  map::NodeId node;
  EdgeHistory history;

  RouteId() = default;
  RouteId(const map::NodeId& n, const EdgeHistory& h) : node(n), history(h) {}

  bool operator<(const RouteId& other) const {
    if (node.GetValue() != other.node.GetValue()) return node.GetValue() < other.node.GetValue();
    if (history.byte0 != other.history.byte0) return history.byte0 < other.history.byte0;
    return history.byte1 < other.history.byte1;
  }
  bool operator==(const RouteId& other) const { return node == other.node && history == other.history; }
};

using PatchKey = RouteId<3>;

// Hash of the lookup index (PointerIndex, search_bookkeeping.h) over patch keys.
struct RouteIdHash {
  template <uint32_t Depth>
  static uint64_t Of(const RouteId<Depth>& key) {
    return key.node.GetValue() ^ (uint64_t{key.history.byte0} << 48) ^ (uint64_t{key.history.byte1} << 56);
  }
};

// PCVisitedNode flag word.
struct PCFlags {
  static constexpr uint32_t kArrivalEdgeMask = 0x000000FFu;
  static constexpr uint32_t kDepartureEdgeShift = 8;
  static constexpr uint32_t kDepartureEdgeMask = 0x0000FF00u;
  static constexpr uint32_t kFormOfWayShift = 16;
  static constexpr uint32_t kFormOfWayMask = 0x001F0000u;
  static constexpr uint32_t kForwardOrigin = 1u << 21;
  static constexpr uint32_t kAgainstEdge = 1u << 22;
  static constexpr uint32_t kClosedArrival = 1u << 23;
  static constexpr uint32_t kInitial = 0x0000FFFFu;

  static uint32_t Make(uint32_t arrival, uint32_t departure, uint32_t form_of_way, bool forward_origin,
                       bool against, bool closed) {
    return (arrival & 0xFFu) | (departure & 0xFFu) << kDepartureEdgeShift |
           ((form_of_way << kFormOfWayShift) & kFormOfWayMask) | (forward_origin ? kForwardOrigin : 0u) |
           (against ? kAgainstEdge : 0u) | (closed ? kClosedArrival : 0u);
  }
};

template <class W, uint32_t Depth>
struct PCVisitedNode {
  using OpenEntry = SearchQueueEntry<W, RouteId<Depth>>;

  map::NodeId node;
  W weight = 0;
  OpenEntry* openEntry = nullptr;  // null once settled
  uint32_t flags = PCFlags::kInitial;
  uint32_t hopCount = 0;
  PCVisitedNode* previous = nullptr;  // an origin points to itself

  bool IsOrigin() const { return previous == this; }
  bool IsSettled() const { return openEntry == nullptr; }
  uint8_t ArrivalEdge() const { return static_cast<uint8_t>(flags & PCFlags::kArrivalEdgeMask); }
  uint8_t DepartureEdge() const {
    return static_cast<uint8_t>((flags & PCFlags::kDepartureEdgeMask) >> PCFlags::kDepartureEdgeShift);
  }
  uint32_t FormOfWay() const { return (flags & PCFlags::kFormOfWayMask) >> PCFlags::kFormOfWayShift; }
  bool IsForwardOrigin() const { return (flags & PCFlags::kForwardOrigin) != 0; }
  bool IsAgainstEdge() const { return (flags & PCFlags::kAgainstEdge) != 0; }
  bool IsClosedArrival() const { return (flags & PCFlags::kClosedArrival) != 0; }
};

template <class W, uint32_t Depth>
class PCNodeMap : public container::Map<RouteId<Depth>, PCVisitedNode<W, Depth>, container::compare::Less,
                                        memory::FastPoolAllocator> {
 public:
  using Value = PCVisitedNode<W, Depth>;
  using Base = container::Map<RouteId<Depth>, Value, container::compare::Less, memory::FastPoolAllocator>;

  Value* FindValue(const RouteId<Depth>& key) {
    auto* found = this->Find(key);
    return found == nullptr ? nullptr : &found->value;
  }
  // The stored value, or kErrNoMemory (with an error line).
  ErrorType InsertValue(const RouteId<Depth>& key, const Value& value, Value** out) {
    typename Base::Node* stored = nullptr;
    ErrorType error_ck = this->Insert(key, value, &stored);
    if (error_ck == kErrNone && stored == nullptr) {
      error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
    }
    *out = error_ck == kErrNone ? &stored->value : nullptr;
    return error_ck;
  }
  // Calls visit(key, value) in ascending key order; stops at the first
  // failure of the walk or of `visit`.
  template <class Visit>
  ErrorType WalkInOrder(Visit visit) {
    typename Base::DepthFirstIterator walk;
    ErrorType error_ck = this->CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateDepthFirstIterator");
      return error_ck;
    }
    for (;;) {
      typename Base::Node* node = walk.Next(&error_ck);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      if (node == nullptr) return kErrNone;
      error_ck = visit(node->key, &node->value);
      if (error_ck != kErrNone) return error_ck;
    }
  }
};

template <class W, uint32_t Depth>
using PCOpenList = SearchQueue<W, RouteId<Depth>>;

// One position of the route at a node; chained per node in the match map.
struct RouteIteratorListLite {
  RouteSegmentIterator position = nullptr;
  RouteIteratorListLite* next = nullptr;
};

// The pool element is sizeof the element: two pointers (a 32-bit build's 8
// bytes would overrun every element on a 64-bit one).
class RouteMatchMap {
 public:
  RouteMatchMap() = default;
  RouteMatchMap(const RouteMatchMap&) = delete;
  RouteMatchMap& operator=(const RouteMatchMap&) = delete;

  ErrorType Construct() {
    ErrorType error_ck = map_.Construct();
    if (error_ck == kErrNone) error_ck = pool_.Construct(sizeof(RouteIteratorListLite));
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  RouteIteratorListLite* Find(const map::NodeId& node) {
    auto* found = map_.Find(node);
    return found == nullptr ? nullptr : found->value;
  }
  // A node keeps its first position and the one added most recently.
  ErrorType Add(const map::NodeId& node, RouteSegmentIterator position) {
    void* block = pool_.Allocate();
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    RouteIteratorListLite* element = new (block) RouteIteratorListLite();
    element->position = position;
    auto* found = map_.Find(node);
    if (found == nullptr) return map_.Insert(node, element);
    found->value->next = element;
    return kErrNone;
  }
  uint32_t Count() const { return map_.Count(); }

 private:
  container::Map<map::NodeId, RouteIteratorListLite*> map_;
  memory::FastPoolAllocator pool_;
};

// The context of one patch search; built on the calculating frame's stack.
template <class W, uint32_t Depth>
struct PatchCalculationHandle {
  using Key = RouteId<Depth>;
  using Visited = PCVisitedNode<W, Depth>;

  // The constructor cannot fail; Construct builds the rest in order.
  ErrorType Construct() {
    ErrorType error_ck = openList.Construct();
    if (error_ck == kErrNone) error_ck = visited.Construct();
    if (error_ck == kErrNone) error_ck = edges.Construct();
    if (error_ck == kErrNone) error_ck = matches.Construct();
    if (error_ck != kErrNone) QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "Calculate");
    return error_ck;
  }

  // Insert or update of a visited state: a new state is pushed open; a
  // settled one is kept; an open one takes weight w, previous and flags when
  // w is at most its open weight, and moves up only when w is strictly less
  // (equal weights replace the previous node without reordering).
  ErrorType InsertOrUpdate(const Key& key, W w, Visited* previous, uint32_t flags, Visited** out) {
    Visited* v = Find(key);
    if (v == nullptr) {
      typename Visited::OpenEntry* entry = nullptr;
      ErrorType error_ck = openList.Push(w, key, &entry);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      Visited value;
      value.node = key.node;
      value.weight = w;
      value.openEntry = entry;
      error_ck = visited.InsertValue(key, value, &v);
      if (error_ck != kErrNone) return error_ck;
      index_.Add(key, v);
      Assign(v, w, previous, flags);
      if (out != nullptr) *out = v;
      return kErrNone;
    }
    if (out != nullptr) *out = v;
    if (v->openEntry == nullptr || v->openEntry->key < w) return kErrNone;
    Assign(v, w, previous, flags);
    if (w < v->openEntry->key) openList.DecreaseKey(v->openEntry, w);
    return kErrNone;
  }

  // The visited state of `key`, or null. States enter `visited` through
  // InsertOrUpdate only (it keeps the index).
  Visited* Find(const Key& key) {
    bool usable = false;
    Visited* v = index_.Find(key, &usable);
    return usable ? v : visited.FindValue(key);
  }

  // Lookups go to the ordered map alone (the plain way).
  void DisableIndex() { index_.SwitchOff(); }

  Key currentKey;
  Visited* current = nullptr;
  PCOpenList<W, Depth> openList;
  PCNodeMap<W, Depth> visited;
  map::graph::SmartEdgeIterator edges;
  RouteMatchMap matches;

 private:
  PointerIndex<Key, Visited, RouteIdHash> index_;

  static void Assign(Visited* v, W w, Visited* previous, uint32_t flags) {
    v->weight = w;
    v->previous = previous == nullptr ? v : previous;
    v->hopCount = previous == nullptr || previous == v ? 0 : previous->hopCount + 1;
    v->flags = flags;
  }
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_PATCH_CALC_BOOKKEEPING_H_
