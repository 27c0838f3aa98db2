#include "libqeld/map/graph/leaf_graph.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "libqeld/base/always_inline.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/hnr/shortcut_hop_iterator.h"
#include "libqeld/map/maneuvers/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/navigation/iterator.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/map/weights/iterator.h"
#include "libqeld/memory/default_allocator.h"

namespace libqeld {
namespace map {
namespace graph {

namespace {

constexpr uint16_t kAllLevels = 511;
constexpr uint32_t kHnrCountMask = 0x7FFF;
constexpr uint32_t kHnrBorderBit = 0x8000;

// SetPlainBuild's switch.
std::atomic<bool> g_plainBuild{false};

// Element arrays of an extended edge: allocated through the memory manager.
template <class T>
T* AllocateArray(uint32_t count) {
  void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(T) * count);
  if (block == nullptr) return nullptr;
  T* array = static_cast<T*>(block);
  for (uint32_t i = 0; i < count; ++i) new (&array[i]) T();
  return array;
}

void FreeArray(void* array) {
  if (array != nullptr) memory::MemoryManager::GetInstance()->Free(array);
}

// The keys that order HNR edges of one level within a node group, most
// significant first. Read one at a time: two edges nearly always differ in
// the first or second key, and edges are compared on every insertion.
constexpr uint32_t kHnrOrderKeyCount = 12;
uint32_t HnrOrderKey(const Edge& edge, uint32_t k) {
  switch (k) {
    case 0:
      return edge.target.GetLeafId();
    case 1:
      return edge.target.GetNodeIndex();
    case 2:
      return edge.GetDirection();
    case 3:
      return edge.weight;
    case 4:
      return edge.GetTollDirection();
    case 5:
      return edge.HasFerryWeight() ? 1u : 0u;
    case 6:
      return edge.HasMotorwayWeight() ? 1u : 0u;
    case 7:
      return edge.tollWeight;
    case 8:
      return edge.motorwayWeight;
    case 9:
      return edge.ferryWeight;
    case 10:
      return edge.extraWeight1;
    default:
      return edge.extraWeight2;
  }
}

// The level byte and flag byte of a hierarchy record into the edge's level,
// shortcut level, direction and toll direction; the flag bits left (which
// optional weights follow: extra 1, motorway, extra 2, ferry from bit 0).
QELD_ALWAYS_INLINE uint32_t SetLevelAndFlags(uint8_t level, uint8_t flags, Edge* edge) {
  edge->SetLevel(level >> 4);
  edge->SetShortcutLevel(level & 0x0F);
  const uint32_t direction = flags & 3u;
  edge->SetDirection(direction);
  uint32_t rest = flags >> 2;
  if (direction == 3) {
    edge->SetTollDirection(rest & 3u);
    rest >>= 2;
  } else if (direction != 0) {
    edge->SetTollDirection((rest & 1u) != 0 ? direction : 0u);
    rest >>= 1;
  }
  return rest;
}

// The leading keys of the group order of a hierarchy edge (level, target
// leaf, target node, direction) packed in one number, as LeafGraph::SortKey
// packs them; bit 0, below them, marks a reversed copy (HnrRankOf drops it).
constexpr uint64_t kHnrReversedMark = 1;
QELD_ALWAYS_INLINE uint64_t HnrSortKey(const Edge& edge) {
  return uint64_t{edge.GetLevel()} << 60 | uint64_t{edge.target.GetLeafId()} << 38 |
         uint64_t{edge.target.GetNodeIndex()} << 6 | uint64_t{edge.GetDirection()} << 4 |
         (edge.IsReversed() ? kHnrReversedMark : 0u);
}
QELD_ALWAYS_INLINE uint64_t HnrRankOf(uint64_t key) { return key & ~kHnrReversedMark; }

// `starts[n + 1]` holding node n's count of copies: each node's run start
// in `starts[n]` (prefix sums); the longest run.
uint32_t RunStarts(uint32_t* starts, uint32_t node_count) {
  uint32_t longest = 0;
  for (uint32_t n = 0; n < node_count; ++n) {
    longest = std::max(longest, starts[n + 1]);
    starts[n + 1] += starts[n];
  }
  return longest;
}

namespace leaf_graph {

// One weight kind of the hierarchy records: its coarse (times 100) and fine
// groups, with their first and second groups taken beforehand (the scale bit
// stands where a signed value's sign does).
struct WeightCode {
  WeightCode() = default;
  WeightCode(const io::MultiBitGroup& coarse_group, const io::MultiBitGroup& fine_group)
      : coarse(&coarse_group),
        fine(&fine_group),
        coarseFirst(coarse_group),
        fineFirst(fine_group),
        coarseSecond(coarse_group),
        fineSecond(fine_group) {}
  const io::MultiBitGroup* coarse = nullptr;
  const io::MultiBitGroup* fine = nullptr;
  io::FirstGroup coarseFirst;
  io::FirstGroup fineFirst;
  io::SecondGroup coarseSecond;
  io::SecondGroup fineSecond;
};

// A weight of a hierarchy record read from a window: the scale bit, then
// the coarse group (times 100) or the fine group. Inlined: records hold one
// to six weights and the window stays in registers.
QELD_ALWAYS_INLINE bool ReadWindowWeight(io::BitIStreamInterface::BitWindow* window, const WeightCode& code,
                                         uint32_t* value) {
  // The scale bit and a value that ends in its first group lie as a signed
  // value's sign and first group do (see io::FirstGroup): one test takes
  // both from the bits held.
  if (window->Count() < 35) window->Refill();
  if (window->Count() != 0) {
    const uint64_t bits = window->Bits();
    const bool coarse = (bits >> 63) != 0;
    const io::FirstGroup& first = coarse ? code.coarseFirst : code.fineFirst;
    uint32_t read = 0;
    if (io::EndsInFirstGroup(first, bits, window->Count(), &read)) {
      *value = coarse ? read * 100u : read;
      window->DropShort(first.bits);
      return true;
    }
    const io::SecondGroup& second = coarse ? code.coarseSecond : code.fineSecond;
    if (io::EndsInSecondGroup(first, second, bits, window->Count(), &read)) {
      *value = coarse ? read * 100u : read;
      window->Drop(second.bits);
      return true;
    }
  }
  uint32_t scale = 0;
  if (!window->ReadBit(&scale) || !io::ReadGroups(scale != 0 ? *code.coarse : *code.fine, window, value)) return false;
  if (scale != 0) *value *= 100u;
  return true;
}

// A node's hierarchy word (its edge count and border bit) from a window of
// the look-ahead: false, with nothing consumed, when the window does not
// hold it whole; the plain read then reads it (and reports what is wrong).
bool ReadCountWord(io::BitIStreamAdapter* bits, const io::MultiBitGroup& group, uint32_t* word) {
  bits->HoldAhead(16);
  io::BitIStreamInterface::BitWindow window = bits->TakeWindow();
  if (!io::ReadGroups(group, &window, word)) return false;
  bits->PutWindow(window);
  return true;
}

}  // namespace leaf_graph
}  // namespace

LeafGraph::LeafGraph()
    : leafId_(NodeId::kInvalidLeafId),
      mapId_(NodeId::kInvalidMapId),
      profile_(Profile::kNone),
      hnrFile_(nullptr),
      mapFile_(nullptr),
      loadedSets_(0),
      baseEdgeCount_(0),
      pointCount_(0),
      nodes_(nullptr),
      edges_(nullptr),
      externals_(nullptr),
      overlaps_(nullptr),
      hops_(nullptr),
      extended_(nullptr),
      points_(nullptr),
      streetLoi_(nullptr),
      streets_(nullptr) {
  // The creator holds the first reference.
  AddRef();
}

LeafGraph::~LeafGraph() {
  DeleteExternalLists();
  paths_.Clear();
  delete streets_;
  delete streetLoi_;
  FreeExtendedData();
  delete points_;
  delete overlaps_;
  delete externals_;
  delete hops_;
  delete edges_;
  delete nodes_;
  // Last: this may be the map's final reference, and the street readers
  // above read it as they go (a bit reader puts its stream back, which may
  // load a page of the map).
  if (mapFile_ != nullptr) LeafGraphManager::ReleaseMapFile(mapFile_);
}

ErrorType LeafGraph::Construct(uint32_t leaf_id, uint16_t map_id, Profile profile) {
  if (profile_ != Profile::kNone) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  if (leaf_id == NodeId::kInvalidLeafId) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  MapFile* map = nullptr;
  if (manager == nullptr || manager->FindMapFile(map_id, &map) != kErrNone) {
    QELD_ERROR_LINE(kErrInvalidMapId);
    return kErrInvalidMapId;
  }
  const ErrorType error_ck = ConstructOnMap(leaf_id, map, profile);
  LeafGraphManager::ReleaseMapFile(map);
  return error_ck;
}

ErrorType LeafGraph::ConstructOnMap(uint32_t leaf_id, MapFile* map, Profile profile) {
  if (profile_ != Profile::kNone) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  if (leaf_id == NodeId::kInvalidLeafId) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  if (map == nullptr || map->GetComplexLayer() == nullptr) {
    QELD_ERROR_LINE(kErrInvalidMapId);
    return kErrInvalidMapId;
  }
  if (mapFile_ == nullptr) {
    LeafGraphManager::AddMapFileReference(map);
    mapFile_ = map;
  }
  hnr::Variant variant = hnr::kVariantFastest;
  if (ToVariant(profile, &variant) != kErrNone) return kErrInvalidProfile;
  hnrFile_ = map->GetHnrFile(variant);
  if (hnrFile_ == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  uint32_t count = 0;
  {
    geometry::edges::Iterator<false, false, false, false> decoder;
    ErrorType error_ck = decoder.Construct(map->GetComplexLayer());
    if (error_ck == kErrNone) error_ck = decoder.GetLeafNumberOfNodes(leaf_id, &count);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (count != 0) {
    nodes_ = new container::ImmutableArray<Node>(count);
    edges_ = new EdgeList();
    ErrorType error_ck = (nodes_ == nullptr || edges_ == nullptr) ? kErrNoMemory : nodes_->AllocatePages();
    if (error_ck == kErrNone) error_ck = edges_->Construct();
    if (error_ck != kErrNone) {
      delete nodes_;
      delete edges_;
      nodes_ = nullptr;
      edges_ = nullptr;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  profile_ = profile;
  leafId_ = leaf_id;
  mapId_ = map->GetProductId();
  return kErrNone;
}

ErrorType LeafGraph::LoadData(uint8_t flags) {
  if (flags == 0) return kErrArgument;
  if (profile_ == Profile::kNone) return kErrNotConstructed;
  if (nodes_ == nullptr) return kErrNone;
  const uint8_t entry = loadedSets_;
  ErrorType error_ck = kErrNone;
  if ((flags & kHnrEdges) != 0 && (entry & kHnrEdges) == 0) {
    static constexpr int32_t kErhSections[] = {4, 5, 6};  // shortest, fastest, pedestrian
    const uint32_t stored = hnrFile_->header.profile;
    const int32_t section = stored == 1 ? kErhSections[1] : stored == 2 ? kErhSections[2] : kErhSections[0];
    io::IStreamInterface* stream = nullptr;
    io::BitIStreamAdapter* bits = nullptr;
    error_ck = mapFile_->StreamFactory(&stream, section);
    if (error_ck == kErrNone) {
      uint32_t offset = 0;
      io::StandardCoder words(stream);
      const uint64_t position =
          uint64_t{hnrFile_->header.leafIndexOffset} + (uint64_t{leafId_} - hnrFile_->header.firstLeafId) * 4;
      if (leafId_ < hnrFile_->header.firstLeafId || position > 0xFFFFFFFFu) error_ck = kErrInvalidLeafId;
      if (error_ck == kErrNone) error_ck = stream->Seek(static_cast<uint32_t>(position));
      if (error_ck == kErrNone) error_ck = words.Decode(&offset);
      if (error_ck == kErrNone) error_ck = stream->Seek(offset);
      if (error_ck == kErrNone) {
        bits = new io::BitIStreamAdapter(stream);
        error_ck = bits == nullptr ? kErrNoMemory : LoadHighwayHierarchyData(bits);
      }
    }
    delete bits;
    delete stream;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    loadedSets_ |= kHnrEdges;
  }
  if ((flags & kHnrShortcuts) != 0 && (entry & kHnrShortcuts) == 0) {
    error_ck = LoadHighwayHierarchyShortcuts();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    loadedSets_ |= kHnrShortcuts;
  }
  const bool want_extended = (flags & kExtendedData) != 0 && (entry & kExtendedData) == 0;
  if ((want_extended || (flags & kBaseGraph) != 0) && (entry & kBaseGraph) == 0) {
    error_ck = LoadBaseGraphData();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    loadedSets_ |= kBaseGraph;
  }
  if (want_extended) {
    error_ck = LoadBaseGraphExtendedData();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    loadedSets_ |= kExtendedData;
  }
  return kErrNone;
}

bool LeafGraph::InGraph(const NodeId& node) const {
  return nodes_ != nullptr && node.GetNodeIndex() < nodes_->Count() && node.GetLeafId() == leafId_ &&
         node.GetMapId() == mapId_;
}

const LeafGraph::Node* LeafGraph::NodeOf(const NodeId& node) const {
  if (!InGraph(node)) {
    QELD_ERROR_LINE(kErrNotFound);
    return nullptr;
  }
  return &(*nodes_)[node.GetNodeIndex()];
}

ErrorType LeafGraph::GetNodeRecord(const NodeId& node, Node* out) const {
  const Node* record = NodeOf(node);
  if (record == nullptr) return kErrNotFound;
  *out = *record;
  return kErrNone;
}

ErrorType LeafGraph::GetNodeEdgeGroup(const NodeId& node, EdgeNode** first) const {
  const Node* record = NodeOf(node);
  if (record == nullptr) return kErrNotFound;
  *first = GroupBegin(*record);
  return kErrNone;
}

ErrorType LeafGraph::GetNodeEdgeGroupEnd(const NodeId& node, EdgeNode** end) const {
  const Node* record = NodeOf(node);
  if (record == nullptr) return kErrNotFound;
  *end = GroupEnd(*record);
  return kErrNone;
}

const LeafGraph::ExternalList* LeafGraph::FindExternalEdges(const NodeId& node) const {
  if (externals_ == nullptr) return nullptr;
  ExternalMap::Node* found = externals_->Find(node.GetValue());
  return found != nullptr ? found->value : nullptr;
}

const LeafGraph::NeighbourList* LeafGraph::FindOverlaps(uint32_t node_index) const {
  if (overlaps_ == nullptr) return nullptr;
  OverlapsMap::Node* found = overlaps_->Find(node_index);
  return found != nullptr ? found->value.Get() : nullptr;
}

uint32_t LeafGraph::GetExternalListCount() const { return externals_ == nullptr ? 0 : externals_->Count(); }

const ExtendedEdge* LeafGraph::GetExtendedEdge(const Edge* edge) const {
  if (edge == nullptr || (loadedSets_ & kExtendedData) == 0 || edge->GetLevel() != 0) return nullptr;
  return reinterpret_cast<const ExtendedEdge*>(edge->data);
}

ErrorType LeafGraph::GetEdgeGeometry(const Edge* edge, libqeld::geometry::Path<int32_t>* path, bool backward) const {
  if (edge == nullptr || path == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if ((loadedSets_ & kExtendedData) == 0) return kErrNoGeometryForEdge;
  const ExtendedEdge* record = GetExtendedEdge(edge);
  if (record == nullptr) {
    QELD_ERROR_LINE(kErrNoGeometryForEdge);
    return kErrNoGeometryForEdge;
  }
  for (uint32_t i = 0; i < record->pointCount; ++i) {
    const uint32_t k = backward ? record->pointCount - 1 - i : i;
    const ShapePoint& point = (*points_)[record->firstPoint + k];
    const ErrorType error_ck = path->AddPoint(libqeld::geometry::Point3D<int32_t>{point.x, point.y, point.z});
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LeafGraph::GetEdgeStreetNameIds(const Edge* edge, container::List<uint32_t>* ids) const {
  if (edge == nullptr || ids == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if ((loadedSets_ & kExtendedData) == 0) return kErrNoNamesForEdge;
  const ExtendedEdge* record = GetExtendedEdge(edge);
  if (record == nullptr || streets_ == nullptr) {
    QELD_ERROR_LINE(kErrNoNamesForEdge);
    return kErrNoNamesForEdge;
  }
  if (record->strandEdgeIndex == ExtendedEdge::kNoStrand) return kErrNone;
  const StrandEdgeReader::IdList* street_ids = nullptr;
  ErrorType error_ck = streets_->GetEdgeStreetIds(record->strandEdgeIndex, &street_ids);
  if (error_ck == kErrNone) {
    for (uint32_t id : *street_ids) {
      error_ck = ids->PushBack(id);
      if (error_ck != kErrNone) break;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// --- Node groups -----------------------------------------------------------

inline bool LeafGraph::ComesBefore(const Edge& a, const Edge& b) const {
  if (a.GetLevel() != b.GetLevel()) return a.GetLevel() < b.GetLevel();
  if (a.GetLevel() == 0) {
    if (a.IsReversed() != b.IsReversed()) return !a.IsReversed();
    if (!a.IsReversed()) return false;
    const uint32_t leaf_a = a.target.GetLeafId();
    const uint32_t leaf_b = b.target.GetLeafId();
    if (leaf_a != leaf_b) {
      if (leaf_a == leafId_) return true;
      if (leaf_b == leafId_) return false;
      return leaf_a < leaf_b;
    }
    return a.target.GetNodeIndex() < b.target.GetNodeIndex();
  }
  for (uint32_t k = 0; k < kHnrOrderKeyCount; ++k) {
    const uint32_t key_a = HnrOrderKey(a, k);
    const uint32_t key_b = HnrOrderKey(b, k);
    if (key_a != key_b) return key_a < key_b;
  }
  QELD_ASSERT(false, "Found duplicated edge!");
  return false;
}

LeafGraph::EdgeNode* LeafGraph::GroupPlace(const Node& record, const Edge& edge) const {
  if (record.edgeCount == 0) return edges_->Zero();
  if (!ComesBefore(edge, record.lastEdge->element)) return record.lastEdge->next;
  // The group is sorted and ComesBefore is a strict weak order, so the
  // elements `edge` comes before form a tail of the group: it goes ahead of
  // the first of them. A base edge joining a group that holds HNR edges
  // belongs near its front (the HNR edges, often many, all follow it), so
  // the tail's start is sought from the front; otherwise from the back,
  // where new edges mostly land. Both searches find the same place.
  EdgeNode* current = record.lastEdge;
  if (edge.GetLevel() == 0 && record.maxLevel != 0) {
    current = record.firstEdge;
    while (!ComesBefore(edge, current->element)) current = current->next;
  } else {
    while (current != record.firstEdge && ComesBefore(edge, current->prev->element)) current = current->prev;
  }
  // `edge` comes before `current` and not before the one ahead of it.
  return current;
}

void LeafGraph::NoteInserted(Node* record, EdgeNode* inserted, EdgeNode* before) {
  if (record->edgeCount == 0) {
    record->firstEdge = inserted;
    record->lastEdge = inserted;
  } else if (before == record->firstEdge) {
    record->firstEdge = inserted;
  } else if (inserted->prev == record->lastEdge) {
    record->lastEdge = inserted;
  }
  record->edgeCount = static_cast<uint16_t>(record->edgeCount + 1);
  const uint32_t level = inserted->element.GetLevel();
  if (level > record->maxLevel) record->maxLevel = static_cast<uint8_t>(level);
}

ErrorType LeafGraph::InsertEdgeInNodeEdgeGroup(uint32_t node_index, const Edge& edge, Edge** stored) {
  Node& record = (*nodes_)[node_index];
  EdgeNode* const before = GroupPlace(record, edge);
  ErrorType error_ck = kErrNone;
  if (record.edgeCount == 0) {
    error_ck = edges_->PushBack(edge);
  } else if (before == record.lastEdge->next) {
    error_ck = edges_->InsertAfter(edge, record.lastEdge);
  } else {
    error_ck = edges_->Insert(edge, before);
  }
  if (error_ck != kErrNone) return error_ck;
  EdgeNode* const inserted = before->prev;
  NoteInserted(&record, inserted, before);
  *stored = &inserted->element;
  return kErrNone;
}

void LeafGraph::SetPlainBuild(bool plain) { g_plainBuild.store(plain, std::memory_order_relaxed); }

// The edge copies one load adds, in decoding order, before they are
// placed: each already in its own node of the edge list, not linked yet, so
// that twins point at each other from the start and placing only links.
// The batch's own memory is extra to the graph's: when it cannot be had
// (Short), the copies it holds are linked the plain way, one by one in
// decoding order, and the load goes on the plain way, which needs none.
//
// A copy's entry holds only its node and its slot (8 bytes; placing adds 4
// for the order, where a key and pointers took 48): the edge list hands
// nodes out in order from its pages, so the batch's copies lie in runs of
// consecutive nodes, and a slot is a run (an entry of a table of runs) and
// a place in it. Slots rise in decoding order. A batch of base edges works
// its sort keys out from the copies as they are placed (placing reads them
// anyway); one of hierarchy edges (keyed) keeps each copy's key beside its
// entry, written as the copy is added, so that placing orders the copies
// from the keys alone and reads a copy only to link it or to break a tie.
class LeafGraph::EdgeBatch {
 public:
  struct Entry {
    uint32_t node;  // the node whose group it joins; kReversedBase marks a base edge's reversed copy
    uint32_t slot;  // where the copy lies (Copy)

    uint32_t GroupNode() const { return node & ~kReversedBase; }
    bool IsReversedBase() const { return (node & kReversedBase) != 0; }
  };
  // Node indices stay far below it: every index has a node record (24 bytes
  // or more) in the graph's node table, and 2^31 of them would take 48 GB.
  static constexpr uint32_t kReversedBase = 1u << 31;

  // `expected`: copies the load is likely to add (the first capacity);
  // `keyed`: hierarchy edges only, their keys kept (Key).
  EdgeBatch(EdgeList* list, uint32_t expected, bool keyed = false)
      : list_(list), expected_(expected < 256 ? 256 : expected), keyed_(keyed) {}
  EdgeBatch(const EdgeBatch&) = delete;
  EdgeBatch& operator=(const EdgeBatch&) = delete;
  ~EdgeBatch() {
    // Copies of a load that failed were never linked.
    if (!linked_) {
      for (uint32_t i = 0; i < count_; ++i) list_->FreeUnlinked(Copy(entries_[i].slot));
    }
    memory::DefaultAllocator::Free(entries_);
    memory::DefaultAllocator::Free(keys_);
    memory::DefaultAllocator::Free(runs_);
  }

  // Copies `edge` into an edge node for `node`'s group; the copy in
  // `stored`. kErrNoMemory, the batch Short and nothing taken, when the batch
  // cannot grow or the edge list has no node left (an error line): the
  // plain way, without the batch's memory, may still find one.
  ErrorType Add(uint32_t node, const Edge& edge, Edge** stored) {
    if (!Reserve()) {
      short_ = true;
      return kErrNoMemory;
    }
    EdgeNode* copy = list_->NewUnlinked(edge);
    if (copy == nullptr) {
      short_ = true;
      return kErrNoMemory;
    }
    const bool reversed_base = edge.GetLevel() == 0 && edge.IsReversed();
    if (keyed_) KeepKey(edge);
    entries_[count_++] = Entry{node | (reversed_base ? kReversedBase : 0u), SlotOf(copy)};
    *stored = &copy->element;
    return kErrNone;
  }

  // A node for the next copy, made before the copy is decoded so that the
  // decoder writes it in place (a copy read back in wide loads from the
  // narrow stores just made stalls on every record); AddMade takes it in.
  // Null, with nothing taken, when the batch is short, full (Add grows it)
  // or the edge list would need a page from the memory manager: Add then
  // asks for it after the decoding, as it always did, so a refusal writes
  // the lines it always wrote.
  EdgeNode* TryMake() {
    if (short_ || count_ == capacity_ || (keyed_ && count_ == keyCapacity_) || runCount_ == runCapacity_) {
      return nullptr;
    }
    return list_->NewUnlinkedFromHeld(Edge());
  }
  // `copy` from TryMake (the last one made), holding its edge, for `node`'s
  // group.
  void AddMade(uint32_t node, EdgeNode* copy) {
    if (keyed_) KeepKey(copy->element);
    entries_[count_++] = Entry{node, SlotOf(copy)};
  }
  // `copy` from TryMake whose edge was not read.
  void FreeMade(EdgeNode* copy) { list_->FreeUnlinked(copy); }

  const Entry& operator[](uint32_t index) const { return entries_[index]; }
  // The batch keeps keys and they give the group order: no copy is of level
  // 0 (a damaged file's), which orders as a base edge does.
  bool Keyed() const { return keyed_ && !levelZero_; }
  // The key of entry `index` of a keyed batch (HnrSortKey of its copy).
  uint64_t Key(uint32_t index) const { return keys_[index]; }
  EdgeNode* Copy(uint32_t slot) const { return runs_[slot >> kRunShift] + (slot & kRunMask); }
  uint32_t Count() const { return count_; }
  // The batch's own memory ran out: its copies are linked the plain way and
  // the load's further copies go in one by one.
  bool Short() const { return short_; }
  void SetShort() { short_ = true; }
  // Every copy is linked: the edge list has them.
  void SetLinked() { linked_ = true; }
  // A base edge came from a source node below the one before it: the
  // copies' decoding order no longer gives their group order (PlaceBatch).
  void SetSourcesUnordered() { sourcesInOrder_ = false; }
  bool SourcesInOrder() const { return sourcesInOrder_; }
  // Linked one by one: the batch's memory goes back before the load goes on.
  void Drop() {
    memory::DefaultAllocator::Free(entries_);
    memory::DefaultAllocator::Free(keys_);
    memory::DefaultAllocator::Free(runs_);
    entries_ = nullptr;
    keys_ = nullptr;
    runs_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    keyCapacity_ = 0;
    runCount_ = 0;
    runCapacity_ = 0;
    linked_ = true;
  }

 private:
  // A run holds up to 64 consecutive nodes; slots are 32 bits.
  static constexpr uint32_t kRunShift = 6;
  static constexpr uint32_t kRunMask = (1u << kRunShift) - 1;
  static constexpr uint32_t kMaxRuns = 1u << (32 - kRunShift);

  // Room for one more entry and one more run: false when it cannot be had.
  bool Reserve() {
    return (count_ != capacity_ || Grow(&entries_, &capacity_, expected_, UINT32_MAX)) &&
           (!keyed_ || count_ != keyCapacity_ || Grow(&keys_, &keyCapacity_, expected_, UINT32_MAX)) &&
           (runCount_ != runCapacity_ || Grow(&runs_, &runCapacity_, expected_ / 8, kMaxRuns));
  }
  // Doubles `array` (`first` elements when empty), keeping its `*capacity`
  // elements, up to `limit`.
  template <class T>
  static bool Grow(T** array, uint32_t* capacity, uint32_t first, uint32_t limit) {
    const uint32_t grown = *capacity == 0 ? first : (*capacity > limit / 2 ? limit : *capacity * 2);
    const bool fits = grown > *capacity && static_cast<size_t>(grown) <= SIZE_MAX / sizeof(T);
    void* block = fits ? memory::DefaultAllocator::Allocate(sizeof(T) * grown) : nullptr;
    if (block == nullptr) return false;
    if (*capacity != 0) std::memcpy(block, *array, sizeof(T) * *capacity);
    memory::DefaultAllocator::Free(*array);
    *array = static_cast<T*>(block);
    *capacity = grown;
    return true;
  }
  void KeepKey(const Edge& edge) {
    const uint64_t key = HnrSortKey(edge);
    keys_[count_] = key;
    levelZero_ = levelZero_ || (key >> 60) == 0;
  }
  // The slot of a new copy: the next of the last run when it lies right
  // behind the last copy and the run has room, else the first of a new run
  // (Reserve made room for it).
  uint32_t SlotOf(EdgeNode* copy) {
    if (runCount_ == 0 || copy != last_ + 1 || (nextSlot_ & kRunMask) == 0) {
      runs_[runCount_] = copy;
      nextSlot_ = runCount_++ << kRunShift;
    }
    last_ = copy;
    return nextSlot_++;
  }

  EdgeList* list_;
  uint32_t expected_;
  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint64_t* keys_ = nullptr;  // keyed: entry i's key
  uint32_t keyCapacity_ = 0;
  EdgeNode** runs_ = nullptr;  // the first copy of each run
  uint32_t runCount_ = 0;
  uint32_t runCapacity_ = 0;
  EdgeNode* last_ = nullptr;  // the newest copy
  uint32_t nextSlot_ = 0;     // its slot + 1
  bool keyed_;
  bool levelZero_ = false;
  bool short_ = false;
  bool linked_ = false;
  bool sourcesInOrder_ = true;
};

ErrorType LeafGraph::PlaceCopy(EdgeBatch* batch, uint32_t node_index, const Edge& edge, Edge** stored) {
  if (batch != nullptr && !batch->Short()) {
    if (batch->Add(node_index, edge, stored) == kErrNone) return kErrNone;
    LinkOneByOne(batch);
  }
  return InsertEdgeInNodeEdgeGroup(node_index, edge, stored);
}

bool LeafGraph::GiveBackBatch(EdgeBatch* batch) {
  if (batch == nullptr || batch->Short()) return false;
  batch->SetShort();
  LinkOneByOne(batch);
  return true;
}

void LeafGraph::LinkOneByOne(EdgeBatch* batch) {
  for (uint32_t i = 0; i < batch->Count(); ++i) {
    const EdgeBatch::Entry& entry = (*batch)[i];
    Node& record = (*nodes_)[entry.GroupNode()];
    EdgeNode* const copy = batch->Copy(entry.slot);
    EdgeNode* const before = GroupPlace(record, copy->element);
    edges_->Link(copy, before);
    NoteInserted(&record, copy, before);
  }
  batch->Drop();
}

QELD_ALWAYS_INLINE uint64_t LeafGraph::SortKey(const Edge& edge) const {
  if (edge.GetLevel() != 0) return HnrRankOf(HnrSortKey(edge));
  if (!edge.IsReversed()) return 0;
  const uint64_t leaf = edge.target.GetLeafId();
  const uint64_t index = edge.target.GetNodeIndex();
  return uint64_t{1} << 59 | uint64_t{leaf != leafId_ ? 1u : 0u} << 58 | leaf << 32 | index;
}

void LeafGraph::PlaceBatch(EdgeBatch* batch, bool hierarchy) {
  const uint32_t count = batch->Count();
  if (count == 0 || batch->Short()) return;
  const uint32_t node_count = nodes_->Count();
  // Merges `run` copies, in group order, into node n's group: each goes
  // ahead of the first element it comes before, searched from where the
  // previous one went. The walk counts the group's elements it has passed,
  // so the group's end (behind its last edge, elsewhere in the list) is read
  // only when a copy goes behind them all. `copy(k)` is the k-th.
  const auto merge = [this, hierarchy](uint32_t n, uint32_t run, const auto& copy) {
    Node& record = (*nodes_)[n];
    uint32_t ahead = record.edgeCount;  // the group's elements not passed yet
    EdgeNode* current = ahead == 0 ? edges_->Zero() : record.firstEdge;
    // The group's hierarchy edges are this run's: where its levels start
    // (what IndexLevels would find) is seen as they are placed. The run is
    // in group order, levels rising, so the first of a level placed is the
    // group's first, and the last level placed is the group's top one.
    EdgeNode* first_hnr = nullptr;
    EdgeNode* level_first = nullptr;  // the first placed of `placed_level`
    uint32_t placed_level = 0;
    for (uint32_t k = 0; k < run; ++k) {
      EdgeNode* const inserted = copy(k);
      while (ahead != 0 && !ComesBefore(inserted->element, current->element)) {
        current = current->next;
        --ahead;
      }
      edges_->Link(inserted, current);
      if (record.edgeCount == 0 || current == record.firstEdge) record.firstEdge = inserted;
      if (ahead == 0) record.lastEdge = inserted;
      record.edgeCount = static_cast<uint16_t>(record.edgeCount + 1);
      const uint32_t level = inserted->element.GetLevel();
      if (level > record.maxLevel) record.maxLevel = static_cast<uint8_t>(level);
      if (level != 0 && first_hnr == nullptr) first_hnr = inserted;
      if (level_first == nullptr || level != placed_level) {
        level_first = inserted;
        placed_level = level;
      }
    }
    if (hierarchy) {
      record.firstHnrEdge = record.maxLevel != 0 ? first_hnr : nullptr;
      record.topEdge = record.maxLevel != 0 && placed_level == record.maxLevel ? level_first : nullptr;
    }
  };
  constexpr uint32_t kFetchAhead = 8;
  if (!hierarchy && batch->SourcesInOrder()) {
    // Base edges decoded with their sources in node order: a group's forward
    // copies all compare equal (decoding order), and its reversed copies,
    // which follow them, all lie in this leaf and come in the order of their
    // targets, the sources. So each group's order is its forward copies, then
    // its reversed ones, both in decoding order: a counting sort of the
    // entries gives it without reading a copy.
    uint32_t* const starts =
        static_cast<uint32_t*>(memory::DefaultAllocator::Allocate(sizeof(uint32_t) * (node_count + 1)));
    uint32_t* const order = static_cast<uint32_t*>(memory::DefaultAllocator::Allocate(sizeof(uint32_t) * count));
    if (starts == nullptr || order == nullptr) {
      memory::DefaultAllocator::Free(starts);
      memory::DefaultAllocator::Free(order);
      batch->SetShort();
      LinkOneByOne(batch);
      return;
    }
    std::memset(starts, 0, sizeof(uint32_t) * (node_count + 1));
    for (uint32_t i = 0; i < count; ++i) ++starts[(*batch)[i].GroupNode() + 1];
    for (uint32_t n = 0; n < node_count; ++n) starts[n + 1] += starts[n];
    for (uint32_t i = 0; i < count; ++i) {
      const EdgeBatch::Entry& entry = (*batch)[i];
      if (!entry.IsReversedBase()) order[starts[entry.GroupNode()]++] = entry.slot;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const EdgeBatch::Entry& entry = (*batch)[i];
      if (entry.IsReversedBase()) order[starts[entry.GroupNode()]++] = entry.slot;
    }
    // starts[n] is now the end of node n's run, the start of node n + 1's.
    uint32_t begin = 0;
    for (uint32_t n = 0; n < node_count; ++n) {
      const uint32_t end = starts[n];
      if (begin == end) continue;
      merge(n, end - begin, [batch, order, begin, count](uint32_t k) {
        // The copies lie where they were decoded, all over the batch's
        // pages: fetch one a few places ahead while this one is linked.
        if (begin + k + kFetchAhead < count) __builtin_prefetch(batch->Copy(order[begin + k + kFetchAhead]), 1);
        return batch->Copy(order[begin + k]);
      });
      begin = end;
    }
    memory::DefaultAllocator::Free(starts);
    memory::DefaultAllocator::Free(order);
    batch->SetLinked();
    return;
  }
  if (hierarchy && batch->Keyed()) {
    PlaceKeyedBatch(batch, merge);
    return;
  }
  // The batch's copies grouped by node (counting sort of their slots,
  // decoding order kept within a node), then each node's copies sorted: by
  // the group order, ties in decoding order. That is where inserting them
  // one by one would put them among themselves.
  uint32_t* starts = static_cast<uint32_t*>(memory::DefaultAllocator::Allocate(sizeof(uint32_t) * (node_count + 1)));
  uint32_t* order = static_cast<uint32_t*>(memory::DefaultAllocator::Allocate(sizeof(uint32_t) * count));
  Ranked* ranked = nullptr;
  if (starts != nullptr && order != nullptr) {
    std::memset(starts, 0, sizeof(uint32_t) * (node_count + 1));
    for (uint32_t i = 0; i < count; ++i) ++starts[(*batch)[i].GroupNode() + 1];
    const uint32_t longest = RunStarts(starts, node_count);
    // One node's copies at a time, with their keys.
    ranked = static_cast<Ranked*>(memory::DefaultAllocator::Allocate(sizeof(Ranked) * longest));
  }
  if (ranked == nullptr) {
    memory::DefaultAllocator::Free(starts);
    memory::DefaultAllocator::Free(order);
    batch->SetShort();
    LinkOneByOne(batch);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const EdgeBatch::Entry& entry = (*batch)[i];
    order[starts[entry.GroupNode()]++] = entry.slot;
  }
  // starts[n] is now the end of node n's run, the start of node n + 1's.
  constexpr uint32_t kShortRun = 16;
  uint32_t begin = 0;
  for (uint32_t n = 0; n < node_count; ++n) {
    const uint32_t end = starts[n];
    if (begin == end) continue;
    const uint32_t run = end - begin;
    for (uint32_t k = 0; k < run; ++k) {
      // The copies lie where they were decoded, all over the batch's pages:
      // fetch one a few places ahead while this one is read.
      if (begin + k + kFetchAhead < count) __builtin_prefetch(batch->Copy(order[begin + k + kFetchAhead]), 1);
      EdgeNode* const copy = batch->Copy(order[begin + k]);
      ranked[k] = Ranked{SortKey(copy->element), copy, order[begin + k]};
    }
    if (run <= kShortRun) {
      // Short runs, nearly all of them: one stable insertion sort does both
      // steps below (the run comes in decoding order, so moving only past
      // larger keys, or equal ones ComesBefore puts behind, keeps decoding
      // order wherever the two steps keep it).
      for (uint32_t k = 1; k < run; ++k) {
        const Ranked moving = ranked[k];
        uint32_t j = k;
        while (j > 0 && ranked[j - 1].key > moving.key) --j;
        if (hierarchy && j > 0 && ranked[j - 1].key == moving.key) {
          while (j > 0 && ranked[j - 1].key == moving.key &&
                 ComesBefore(moving.copy->element, ranked[j - 1].copy->element)) {
            --j;
          }
        }
        for (uint32_t m = k; m > j; --m) ranked[m] = ranked[m - 1];
        ranked[j] = moving;
      }
    } else {
      SortRun(ranked, run, hierarchy);
    }
    merge(n, run, [&ranked](uint32_t k) { return ranked[k].copy; });
    begin = end;
  }
  // Groups the batch adds nothing to hold no hierarchy edge.
  for (uint32_t n = 0, begin_n = 0; n < node_count && hierarchy; begin_n = starts[n], ++n) {
    if (starts[n] != begin_n) continue;
    Node& record = (*nodes_)[n];
    record.firstHnrEdge = nullptr;
    record.topEdge = nullptr;
  }
  memory::DefaultAllocator::Free(starts);
  memory::DefaultAllocator::Free(order);
  memory::DefaultAllocator::Free(ranked);
  batch->SetLinked();
}

void LeafGraph::SortRun(Ranked* ranked, uint32_t run, bool hierarchy) const {
  const auto ranked_before = [](const Ranked& a, const Ranked& b) {
    return a.key < b.key || (a.key == b.key && a.slot < b.slot);
  };
  bool sorted = true;
  bool ties = false;
  for (uint32_t k = 1; k < run; ++k) {
    sorted = sorted && ranked_before(ranked[k - 1], ranked[k]);
    ties = ties || ranked[k - 1].key == ranked[k].key;
  }
  if (!sorted) {
    std::sort(ranked, ranked + run, ranked_before);
    ties = false;
    for (uint32_t k = 1; k < run && !ties; ++k) ties = ranked[k - 1].key == ranked[k].key;
  }
  // Base edges with equal keys are equal for ComesBefore as well: they stay
  // in decoding order.
  if (ties && hierarchy) {
    // Equal keys leave the order to ComesBefore: a stable insertion sort
    // of the ties (decoding order among equals).
    for (uint32_t k = 1; k < run; ++k) {
      const Ranked moving = ranked[k];
      const Edge& edge = moving.copy->element;
      uint32_t j = k;
      while (j > 0 && ranked[j - 1].key == moving.key && ComesBefore(edge, ranked[j - 1].copy->element)) {
        ranked[j] = ranked[j - 1];
        --j;
      }
      ranked[j] = moving;
    }
  }
}

// In decoding order a node's copies are its forward copies, as the file
// keeps them (in group order), and among them the reversed copies of the
// edges that end at it, as their sources come, which are their targets: in
// group order too within one level. So each node gets its forward copies
// first, then its reversed ones level by level (a counting sort of the
// entries by level, then by node, both keeping decoding order), and the two
// sequences are merged by key. A node whose sequences do not rise after all,
// or two of whose copies share a key, is sorted (SortRun).
template <class Link>
void LeafGraph::PlaceKeyedBatch(EdgeBatch* batch, const Link& link) {
  const uint32_t count = batch->Count();
  const uint32_t node_count = nodes_->Count();
  constexpr uint32_t kLevels = 16;
  const auto rank = [batch](uint32_t entry) { return HnrRankOf(batch->Key(entry)); };
  const auto reversed_copy = [batch](uint32_t entry) { return (batch->Key(entry) & kHnrReversedMark) != 0; };
  const auto ranked_of = [batch, &rank](uint32_t entry) {
    const uint32_t slot = (*batch)[entry].slot;
    return Ranked{rank(entry), batch->Copy(slot), slot};
  };
  // One block: the runs' starts, the entries in group order and the
  // reversed copies' entries by level.
  uint32_t* const starts = static_cast<uint32_t*>(
      memory::DefaultAllocator::Allocate(sizeof(uint32_t) * (size_t{node_count} + 1 + size_t{count} * 2)));
  uint32_t* const order = starts != nullptr ? starts + node_count + 1 : nullptr;
  uint32_t* const by_level = order != nullptr ? order + count : nullptr;
  Ranked* ranked = nullptr;  // one node's copies in group order
  uint32_t level_starts[kLevels + 1] = {};
  if (starts != nullptr) {
    std::memset(starts, 0, sizeof(uint32_t) * (node_count + 1));
    for (uint32_t i = 0; i < count; ++i) {
      ++starts[(*batch)[i].GroupNode() + 1];
      if (reversed_copy(i)) ++level_starts[(batch->Key(i) >> 60) + 1];
    }
    const uint32_t longest = RunStarts(starts, node_count);
    ranked = static_cast<Ranked*>(memory::DefaultAllocator::Allocate(sizeof(Ranked) * longest));
  }
  if (ranked == nullptr) {
    memory::DefaultAllocator::Free(starts);
    batch->SetShort();
    LinkOneByOne(batch);
    return;
  }
  for (uint32_t l = 0; l < kLevels; ++l) level_starts[l + 1] += level_starts[l];
  const uint32_t reversed_count = level_starts[kLevels];
  for (uint32_t i = 0; i < count; ++i) {
    if (reversed_copy(i)) {
      by_level[level_starts[batch->Key(i) >> 60]++] = i;
    } else {
      order[starts[(*batch)[i].GroupNode()]++] = i;
    }
  }
  for (uint32_t j = 0; j < reversed_count; ++j) {
    const uint32_t i = by_level[j];
    order[starts[(*batch)[i].GroupNode()]++] = i;
  }
  // starts[n] is now the end of node n's run, the start of node n + 1's.
  for (uint32_t n = 0, begin = 0; n < node_count; begin = starts[n], ++n) {
    const uint32_t run = starts[n] - begin;
    Node& record = (*nodes_)[n];
    if (run == 0) {
      // Groups the batch adds nothing to hold no hierarchy edge.
      record.firstHnrEdge = nullptr;
      record.topEdge = nullptr;
      continue;
    }
    const uint32_t* const at = order + begin;
    // Where the reversed copies start, and whether both sequences rise.
    uint32_t middle = 0;
    while (middle < run && !reversed_copy(at[middle])) ++middle;
    bool ordered = true;
    for (uint32_t k = 1; k < run && ordered; ++k) ordered = k == middle || rank(at[k - 1]) < rank(at[k]);
    uint32_t f = 0;
    uint32_t r = middle;
    uint32_t placed = 0;
    while (ordered && f < middle && r < run) {
      const uint64_t forward_key = rank(at[f]);
      const uint64_t reversed_key = rank(at[r]);
      ordered = forward_key != reversed_key;
      if (ordered) ranked[placed++] = ranked_of(reversed_key < forward_key ? at[r++] : at[f++]);
    }
    if (ordered) {
      while (f < middle) ranked[placed++] = ranked_of(at[f++]);
      while (r < run) ranked[placed++] = ranked_of(at[r++]);
    } else {
      for (uint32_t k = 0; k < run; ++k) ranked[k] = ranked_of(at[k]);
      SortRun(ranked, run, true);
    }
    if (record.edgeCount != 0) {
      link(n, run, [ranked](uint32_t k) { return ranked[k].copy; });
      continue;
    }
    // An empty group (no base graph loaded, or no base edge here): the run
    // is the group, linked as a chain in one step, its marks set from the
    // keys as `link` would set them copy by copy.
    EdgeNode* level_first = ranked[0].copy;  // the first of the top level
    for (uint32_t k = 1; k < run; ++k) {
      ranked[k - 1].copy->next = ranked[k].copy;
      ranked[k].copy->prev = ranked[k - 1].copy;
      if (ranked[k].key >> 60 != ranked[k - 1].key >> 60) level_first = ranked[k].copy;
    }
    edges_->LinkChain(ranked[0].copy, ranked[run - 1].copy, run, edges_->Zero());
    const uint32_t top = static_cast<uint32_t>(ranked[run - 1].key >> 60);
    record.firstEdge = ranked[0].copy;
    record.lastEdge = ranked[run - 1].copy;
    record.edgeCount = static_cast<uint16_t>(run);
    if (top > record.maxLevel) record.maxLevel = static_cast<uint8_t>(top);
    record.firstHnrEdge = record.maxLevel != 0 ? ranked[0].copy : nullptr;
    record.topEdge = record.maxLevel != 0 && top == record.maxLevel ? level_first : nullptr;
  }
  memory::DefaultAllocator::Free(starts);
  memory::DefaultAllocator::Free(ranked);
  batch->SetLinked();
}

ErrorType LeafGraph::AddExternalEdge(const NodeId& node, const Edge& edge, Edge** stored) {
  ExternalMap::Node* found = externals_->Find(node.GetValue());
  ExternalList* list = found != nullptr ? found->value : nullptr;
  if (list == nullptr) {
    list = new ExternalList();
    ErrorType error_ck = list == nullptr ? kErrNoMemory : list->Construct();
    if (error_ck == kErrNone) error_ck = externals_->Insert(node.GetValue(), list);
    if (error_ck != kErrNone) {
      delete list;
      return error_ck;
    }
  }
  const ErrorType error_ck = list->PushBack(edge);
  if (error_ck != kErrNone) return error_ck;
  *stored = &list->Last()->element;
  return kErrNone;
}

// --- Base graph --------------------------------------------------------------

NeighborPathList* LeafGraph::PathBlock::Add(uint32_t count) {
  const size_t bytes = NeighborPathList::RecordBytes(count);
  if (chunks_ == nullptr || chunks_->size - chunks_->used < bytes) {
    if (bytes > 0x7FFFFFFFu - sizeof(Chunk)) return nullptr;
    // Chunks grow with the leaf: few requests for a large one, little waste
    // for a small one.
    uint32_t size = nextSize_;
    while (size < bytes) size *= 2;
    void* block = memory::DefaultAllocator::Allocate(sizeof(Chunk) + size);
    if (block == nullptr) return nullptr;
    chunks_ = new (block) Chunk{chunks_, 0, size};
    if (nextSize_ < kMaxChunkBytes) nextSize_ *= 2;
  }
  unsigned char* at = reinterpret_cast<unsigned char*>(chunks_ + 1) + chunks_->used;
  chunks_->used += static_cast<uint32_t>(bytes);
  return NeighborPathList::MakeIn(at, count);
}

void LeafGraph::PathBlock::Clear() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    memory::DefaultAllocator::Free(chunks_);
    chunks_ = next;
  }
  nextSize_ = kFirstChunkBytes;
}

ErrorType LeafGraph::ReadPaths(maneuvers::Iterator* maneuvers, uint32_t count, EdgeBatch* batch,
                               NeighborPathList** out) {
  *out = nullptr;
  if (count == 0) return kErrNone;
  if (NeighborPathList::RecordBytes(count) > PathBlock::kMaxChunkBytes) return ReadManyPaths(maneuvers, count, batch, out);
  NeighborPathList* list = paths_.Add(count);
  if (list == nullptr && GiveBackBatch(batch)) list = paths_.Add(count);
  if (list == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  for (NeighborPath& path : *list) {
    const ErrorType error_ck = maneuvers->NextManeuver(&path.value);
    if (error_ck != kErrNone) return error_ck;
  }
  *out = list;
  return kErrNone;
}

ErrorType LeafGraph::ReadManyPaths(maneuvers::Iterator* maneuvers, uint32_t count, EdgeBatch* batch,
                                   NeighborPathList** out) {
  // Most likely a damaged count: the paths are read first, into scratch
  // that grows as they come, so that the end of the leaf's data (or of the
  // memory) is met where a path at a time would meet it.
  NeighborPath* read = nullptr;
  uint32_t capacity = 0;
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    if (i == capacity) {
      const uint32_t grown = capacity == 0 ? 4096 : (capacity > count / 2 ? count : capacity * 2);
      void* block = memory::DefaultAllocator::Allocate(sizeof(NeighborPath) * size_t{grown});
      if (block == nullptr) {
        error_ck = kErrNoMemory;
        break;
      }
      if (capacity != 0) std::memcpy(block, read, sizeof(NeighborPath) * capacity);
      memory::DefaultAllocator::Free(read);
      read = static_cast<NeighborPath*>(block);
      capacity = grown;
    }
    new (&read[i]) NeighborPath();
    error_ck = maneuvers->NextManeuver(&read[i].value);
  }
  NeighborPathList* list = nullptr;
  if (error_ck == kErrNone) {
    list = paths_.Add(count);
    if (list == nullptr && GiveBackBatch(batch)) list = paths_.Add(count);
    if (list == nullptr) error_ck = kErrNoMemory;
  }
  if (list != nullptr) std::memcpy(list->begin(), read, sizeof(NeighborPath) * size_t{count});
  memory::DefaultAllocator::Free(read);
  if (error_ck == kErrNoMemory) QELD_ERROR_LINE(kErrNoMemory);
  if (error_ck != kErrNone) return error_ck;
  *out = list;
  return kErrNone;
}

ErrorType LeafGraph::AddBaseGraphEdge(uint32_t source, Edge* edge, maneuvers::Iterator* maneuvers, EdgeBatch* batch) {
  uint32_t forward_count = 0;
  uint32_t backward_count = 0;
  ErrorType error_ck = kErrNone;
  if (batch == nullptr || !maneuvers->NextManeuverCountFast(&forward_count, &backward_count)) {
    error_ck = maneuvers->NextManeuverCount(&forward_count, &backward_count);
  }
  NeighborPathList* forward_paths = nullptr;
  if (error_ck == kErrNone) error_ck = ReadPaths(maneuvers, forward_count, batch, &forward_paths);
  if (error_ck != kErrNone) return error_ck;
  edge->data = reinterpret_cast<uintptr_t>(forward_paths);
  Edge* stored = nullptr;
  error_ck = PlaceCopy(batch, source, *edge, &stored);
  if (error_ck != kErrNone) return error_ck;
  if (!edge->target.IsValid()) return kErrNone;  // a dead end: one copy
  Edge reversed = *edge;
  reversed.SetReversed(true);
  reversed.target.Set(source, leafId_, mapId_);
  reversed.SetDirection(Edge::SwapDirection(edge->GetDirection()));
  reversed.SetTollDirection(Edge::SwapDirection(edge->GetTollDirection()));
  NeighborPathList* backward_paths = nullptr;
  error_ck = ReadPaths(maneuvers, backward_count, batch, &backward_paths);
  if (error_ck != kErrNone) return error_ck;
  reversed.data = reinterpret_cast<uintptr_t>(backward_paths);
  NodeId source_id;
  source_id.Set(source, leafId_, mapId_);
  Edge* stored_reversed = nullptr;
  if (source_id.IsInSameLeaf(edge->target)) {
    if (edge->target.GetNodeIndex() >= nodes_->Count()) return kErrArrayIndexOutOfBounds;
    error_ck = PlaceCopy(batch, edge->target.GetNodeIndex(), reversed, &stored_reversed);
    if (error_ck != kErrNone) return error_ck;
    stored->twin = stored_reversed;
    stored_reversed->twin = stored;
  } else {
    error_ck = AddExternalEdge(edge->target, reversed, &stored_reversed);
    if (error_ck == kErrNoMemory && GiveBackBatch(batch)) {
      error_ck = AddExternalEdge(edge->target, reversed, &stored_reversed);
    }
    if (error_ck != kErrNone) return error_ck;
    stored->twin = stored_reversed;
  }
  return kErrNone;
}

ErrorType LeafGraph::DecodeBaseEdges(maneuvers::Iterator* maneuvers, EdgeBatch* batch) {
  weights::Iterator weights;
  ErrorType error_ck = weights.Construct(mapFile_->GetWeightsFile());
  if (error_ck == kErrNone) error_ck = weights.Prepare(leafId_);
  if (error_ck == kErrNone) error_ck = weights.Begin();
  geometry::edges::Iterator<false, false, true, false> decoder;
  if (error_ck == kErrNone) error_ck = decoder.Construct(mapFile_->GetComplexLayer());
  if (error_ck == kErrNone) error_ck = decoder.Prepare(leafId_);
  if (error_ck == kErrNone) error_ck = decoder.FillOverlapsMap(overlaps_);
  if (error_ck == kErrNone) {
    box_ = decoder.GetLeafHeader().box;
    error_ck = decoder.Begin(kAllLevels, 0);
  }
  if (error_ck == kErrNone) error_ck = maneuvers->Begin();
  if (error_ck != kErrNone) return error_ck;
  geometry::edges::Edge decoded;
  uint32_t tainted_next = 0;
  uint32_t previous_source = NodeId::kInvalidNodeIndex;
  const bool pedestrian = profile_ == Profile::kPedestrian;
  const bool plain = g_plainBuild.load(std::memory_order_relaxed);
  // The node records are walked a table page at a time as the sources come
  // in node order (not the plain way): nodes tainted_next up to
  // tainted_next + run_left - 1 are run[0] on, and `last` is node
  // tainted_next - 1's.
  const uint32_t node_count = nodes_->Count();
  Node* run = nullptr;
  Node* last = nullptr;
  uint32_t run_left = 0;
  uint32_t run_page = 0;
  for (;;) {
    error_ck = decoder.Next(&decoded);
    if (error_ck == kErrIteratorEnd) break;
    if (error_ck != kErrNone) return error_ck;
    const uint32_t source = decoded.source.GetNodeIndex();
    if (source >= node_count) return kErrArrayIndexOutOfBounds;
    while (tainted_next <= source) {
      bool tainted = false;
      error_ck = maneuvers->NextTainted(&tainted);
      if (error_ck != kErrNone) return error_ck;
      if (!plain && run_left == 0) run = nodes_->PageRun(run_page++, &run_left);
      Node& record = run_left != 0 ? *run : (*nodes_)[tainted_next];
      if (run_left != 0) {
        ++run;
        --run_left;
      }
      ++tainted_next;
      last = &record;
      record.flags = static_cast<uint8_t>(tainted ? (record.flags | kTainted) : (record.flags & ~kTainted));
    }
    if (batch != nullptr && source < previous_source && previous_source != NodeId::kInvalidNodeIndex) {
      batch->SetSourcesUnordered();
    }
    if (source != previous_source) {
      Node& record = !plain && source + 1 == tainted_next && last != nullptr ? *last : (*nodes_)[source];
      record.flags =
          static_cast<uint8_t>(decoded.sourceNodeFlag != 0 ? (record.flags | kBorder) : (record.flags & ~kBorder));
      previous_source = source;
    }
    Edge edge;
    edge.target = decoded.target;
    const uint32_t direction = geometry::edges::TravelDirections(
        decoded, pedestrian ? geometry::edges::Traffic::kWalkers : geometry::edges::Traffic::kVehicles);
    edge.SetDirection(direction);
    uint32_t scaled = 0;
    uint32_t base = 0;
    uint32_t factor = 0;
    if (plain || !weights.NextFast(&scaled, &base, &factor)) {
      error_ck = weights.Next(&scaled, &base, &factor);
      if (error_ck != kErrNone) return error_ck;
    }
    edge.auxWeight = factor;
    edge.weight = profile_ == Profile::kFastest ? base : scaled;
    switch (decoded.extraType.GetDirection2()) {
      case 'F':
        edge.SetTollDirection(1);
        break;
      case 'T':
        edge.SetTollDirection(2);
        break;
      case 'B':
        edge.SetTollDirection(3);
        break;
      default:
        break;
    }
    if (edge.GetTollDirection() != 0) edge.tollWeight = edge.weight;
    if (decoded.type.code1 == 1) {
      edge.flags |= Edge::kHasMotorwayWeight;
      edge.motorwayWeight = edge.weight;
    }
    if (decoded.extraType.IsFerry()) {
      edge.flags |= Edge::kHasFerryWeight;
      edge.ferryWeight = edge.weight;
    }
    error_ck = AddBaseGraphEdge(source, &edge, maneuvers, batch);
    if (error_ck != kErrNone) return error_ck;
    ++baseEdgeCount_;
    pointCount_ += decoded.fullPointCount;
  }
  if (batch != nullptr) PlaceBatch(batch, false);
  // Overlapping nodes.
  typename OverlapsMap::DepthFirstIterator walk;
  error_ck = overlaps_->CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    OverlapsMap::Node* entry = walk.Next(&error_ck);
    if (error_ck != kErrNone || entry == nullptr) break;
    if (entry->key < nodes_->Count()) (*nodes_)[entry->key].flags |= kHasOverlaps;
  }
  return error_ck;
}

ErrorType LeafGraph::LoadBaseGraphData() {
  ErrorType error_ck = kErrNone;
  if (overlaps_ == nullptr) {
    overlaps_ = new OverlapsMap();
    error_ck = overlaps_ == nullptr ? kErrNoMemory : overlaps_->Construct();
  }
  if (error_ck == kErrNone && externals_ == nullptr) {
    externals_ = new ExternalMap();
    error_ck = externals_ == nullptr ? kErrNoMemory : externals_->Construct();
  }
  if (error_ck == kErrNone) {
    // Two copies of about every edge, and most nodes have two or three.
    EdgeBatch batch(edges_, nodes_->Count() * 5);
    const bool batched = !g_plainBuild.load(std::memory_order_relaxed);
    maneuvers::Iterator maneuvers;
    error_ck = maneuvers.Construct(mapFile_->GetManeuversFile());
    if (error_ck == kErrNone) error_ck = maneuvers.Prepare(leafId_);
    if (error_ck == kErrNone) error_ck = DecodeBaseEdges(&maneuvers, batched ? &batch : nullptr);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    RemoveBaseGraph();
    return error_ck;
  }
  return kErrNone;
}

void LeafGraph::DeleteExternalLists() {
  if (externals_ == nullptr) return;
  typename ExternalMap::DepthFirstIterator walk;
  ErrorType error_ck = externals_->CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    ExternalMap::Node* entry = walk.Next(&error_ck);
    if (error_ck != kErrNone || entry == nullptr) break;
    delete entry->value;
    entry->value = nullptr;
  }
  externals_->MakeEmpty();
}

void LeafGraph::RemoveBaseGraph() {
  if (nodes_ != nullptr) {
    for (uint32_t i = 0; i < nodes_->Count(); ++i) {
      Node& record = (*nodes_)[i];
      while (record.edgeCount != 0 && record.firstEdge->element.GetLevel() == 0) {
        EdgeNode* removed = record.firstEdge;
        record.firstEdge = removed->next;
        edges_->Unlink(removed);
        record.edgeCount = static_cast<uint16_t>(record.edgeCount - 1);
      }
      if (record.edgeCount == 0) {
        record.firstEdge = nullptr;
        record.lastEdge = nullptr;
        record.maxLevel = 0;
        record.firstHnrEdge = nullptr;
        record.topEdge = nullptr;
      }
      record.flags = static_cast<uint8_t>(record.flags & ~kTainted);
    }
  }
  // The external copies come only from the base load and the neighbour-path
  // lists they point at go with it: both are removed, so that nothing points
  // at a freed list and a retried load does not add the copies twice.
  DeleteExternalLists();
  paths_.Clear();
  baseEdgeCount_ = 0;
  pointCount_ = 0;
  loadedSets_ = static_cast<uint8_t>(loadedSets_ & ~(kBaseGraph | kExtendedData));
}

// --- Hierarchy ---------------------------------------------------------------

ErrorType LeafGraph::ReadHnrEdge(io::BitIStreamAdapter* bits, const NodeId& node, Edge* edge) {
  io::BitCoder bit(bits);
  const hnr::File& file = *hnrFile_;
  uint8_t level = 0;
  uint8_t flags = 0;
  ErrorType error_ck = file.levelCoder.Decode(&level, bits);
  if (error_ck == kErrNone) error_ck = file.edgeFlagsCoder.Decode(&flags, bits);
  if (error_ck != kErrNone) return error_ck;
  const uint32_t rest = SetLevelAndFlags(level, flags, edge);
  const bool has_extra1 = (rest & 1u) != 0;
  const bool has_motorway = (rest & 2u) != 0;
  const bool has_extra2 = (rest & 4u) != 0;
  const bool has_ferry = (rest & 8u) != 0;
  // A weight: scale bit, then the coarse group (x 100) or the fine group.
  auto read_weight = [&](const io::MultiBitGroup& coarse, const io::MultiBitGroup& fine, uint32_t* out) {
    uint32_t scale = 0;
    ErrorType result = bit.Decode(&scale);
    if (result != kErrNone) return result;
    io::MultiBitCoder coder(bits, scale != 0 ? &coarse : &fine);
    uint32_t value = 0;
    result = coder.Decode(&value);
    if (result == kErrNone) *out = scale != 0 ? value * 100u : value;
    return result;
  };
  error_ck = read_weight(file.recordGroups[4], file.recordGroups[5], &edge->weight);
  if (error_ck == kErrNone && edge->GetTollDirection() != 0) {
    error_ck = read_weight(file.coarseWeightGroups[0], file.fineWeightGroups[0], &edge->tollWeight);
  }
  if (error_ck == kErrNone && has_extra1) {
    edge->flags |= Edge::kHasExtraWeight1;
    error_ck = read_weight(file.coarseWeightGroups[3], file.fineWeightGroups[3], &edge->extraWeight1);
  }
  if (error_ck == kErrNone && has_motorway) {
    edge->flags |= Edge::kHasMotorwayWeight;
    error_ck = read_weight(file.coarseWeightGroups[1], file.fineWeightGroups[1], &edge->motorwayWeight);
  }
  if (error_ck == kErrNone && has_extra2) {
    edge->flags |= Edge::kHasExtraWeight2;
    error_ck = read_weight(file.coarseWeightGroups[4], file.fineWeightGroups[4], &edge->extraWeight2);
  }
  if (error_ck == kErrNone && has_ferry) {
    edge->flags |= Edge::kHasFerryWeight;
    error_ck = read_weight(file.coarseWeightGroups[2], file.fineWeightGroups[2], &edge->ferryWeight);
  }
  uint32_t other_leaf = 0;
  if (error_ck == kErrNone) error_ck = bit.Decode(&other_leaf);
  if (error_ck != kErrNone) return error_ck;
  if (other_leaf != 0) {
    int32_t delta = 0;
    uint32_t index = 0;
    io::MultiBitCoder leaf_coder(bits, &file.recordGroups[1]);
    io::MultiBitCoder node_coder(bits, &file.recordGroups[2]);
    error_ck = leaf_coder.Decode(&delta);
    if (error_ck == kErrNone) error_ck = node_coder.Decode(&index);
    if (error_ck != kErrNone) return error_ck;
    // A leaf id outside the 22-bit field cannot name a node.
    const int64_t leaf = int64_t{leafId_} + delta;
    if (leaf < 0 || leaf > NodeId::kInvalidLeafId) return kErrInvalidLeafId;
    // A "other leaf" target that is this leaf gets its reversed copy here.
    if (leaf == leafId_ && index >= nodes_->Count()) return kErrArrayIndexOutOfBounds;
    return edge->target.Set(index, static_cast<uint32_t>(leaf), mapId_);
  }
  int32_t delta = 0;
  io::MultiBitCoder delta_coder(bits, &file.recordGroups[3]);
  error_ck = delta_coder.Decode(&delta);
  if (error_ck != kErrNone) return error_ck;
  const int64_t index = int64_t{node.GetNodeIndex()} + delta;
  if (index < 0 || index >= int64_t{nodes_->Count()}) return kErrArrayIndexOutOfBounds;
  return edge->target.Set(static_cast<uint32_t>(index), leafId_, mapId_);
}

struct LeafGraph::HnrCodes {
  explicit HnrCodes(const hnr::File& file)
      : levelAndFlags(file.GetLevelAndFlagsTable()),
        level(file.levelCoder.GetTableView()),
        flags(file.edgeFlagsCoder.GetTableView()),
        weight(file.recordGroups[4], file.recordGroups[5]),
        leafDelta(file.recordGroups[1]),
        nodeDelta(file.recordGroups[3]),
        leafDeltaSecond(file.recordGroups[1]),
        nodeDeltaSecond(file.recordGroups[3]) {
    // Stored order of the toll and optional weights: toll, extra 1,
    // motorway, extra 2, ferry.
    static constexpr uint32_t kGroups[] = {0, 3, 1, 4, 2};
    for (uint32_t k = 0; k < 5; ++k) {
      others[k] = leaf_graph::WeightCode(file.coarseWeightGroups[kGroups[k]], file.fineWeightGroups[kGroups[k]]);
    }
  }
  const hnr::File::LevelAndFlags* levelAndFlags;
  hnr::File::ByteCoder::TableView level;
  hnr::File::ByteCoder::TableView flags;
  leaf_graph::WeightCode weight;
  leaf_graph::WeightCode others[5];
  io::FirstGroup leafDelta;
  io::FirstGroup nodeDelta;
  io::SecondGroup leafDeltaSecond;
  io::SecondGroup nodeDeltaSecond;
};

// Inlined into its one caller: the window and the codes stay in registers
// from record to record.
QELD_ALWAYS_INLINE bool LeafGraph::ReadHnrEdgeFast(io::BitIStreamAdapter* bits, const HnrCodes& codes,
                                                   const NodeId& node, Edge* out) const {
  const hnr::File& file = *hnrFile_;
  // Most records take a few bytes; one longer than the window (the held
  // bits and 16 bytes ahead) is read the plain way.
  bits->HoldAhead(16);
  io::BitIStreamInterface::BitWindow window = bits->TakeWindow();
  uint8_t level = 0;
  uint8_t flags = 0;
  // Both symbols from one look-up where the first bits held decide them.
  const hnr::File::LevelAndFlags& pair = codes.levelAndFlags[window.Bits() >> (64 - hnr::File::kPairBits)];
  if (pair.bits != 0 && pair.bits <= window.Count()) {
    level = pair.level;
    flags = pair.flags;
    window.DropShort(pair.bits);
  } else if (!io::ReadSymbol(codes.level, file.levelCoder, &window, &level) ||
             !io::ReadSymbol(codes.flags, file.edgeFlagsCoder, &window, &flags)) {
    return false;
  }
  // Decoded straight into `out`: a copy from a local read back fields just
  // stored one by one in wide loads, which stalls on every record.
  Edge& edge = *out;
  const uint32_t rest = SetLevelAndFlags(level, flags, &edge);
  using leaf_graph::ReadWindowWeight;
  if (!ReadWindowWeight(&window, codes.weight, &edge.weight)) return false;
  if (edge.GetTollDirection() != 0 && !ReadWindowWeight(&window, codes.others[0], &edge.tollWeight)) return false;
  // Optional weights in stored order: extra 1, motorway, extra 2, ferry
  // (most records have none).
  if ((rest & 15u) != 0) {
    static constexpr uint32_t kOptionalFlags[] = {Edge::kHasExtraWeight1, Edge::kHasMotorwayWeight,
                                                  Edge::kHasExtraWeight2, Edge::kHasFerryWeight};
    uint32_t* const optional[] = {&edge.extraWeight1, &edge.motorwayWeight, &edge.extraWeight2, &edge.ferryWeight};
    for (uint32_t k = 0; k < 4; ++k) {
      if ((rest >> k & 1u) == 0) continue;
      edge.flags |= kOptionalFlags[k];
      if (!ReadWindowWeight(&window, codes.others[k + 1], optional[k])) return false;
    }
  }
  uint32_t other_leaf = 0;
  if (!window.ReadBit(&other_leaf)) return false;
  int64_t leaf = leafId_;
  int64_t index = 0;
  int32_t delta = 0;
  if (other_leaf != 0) {
    uint32_t stored_index = 0;
    if (!io::ReadSignedGroups(file.recordGroups[1], codes.leafDelta, codes.leafDeltaSecond, &window, &delta) ||
        !io::ReadGroups(file.recordGroups[2], &window, &stored_index)) {
      return false;
    }
    leaf += delta;
    index = stored_index;
    // What the plain read refuses it also reports: it reads this again.
    if (leaf < 0 || leaf > NodeId::kInvalidLeafId) return false;
    if (leaf == leafId_ && index >= int64_t{nodes_->Count()}) return false;
  } else {
    if (!io::ReadSignedGroups(file.recordGroups[3], codes.nodeDelta, codes.nodeDeltaSecond, &window, &delta)) {
      return false;
    }
    index = int64_t{node.GetNodeIndex()} + delta;
    if (index < 0 || index >= int64_t{nodes_->Count()}) return false;
  }
  if (edge.target.Set(static_cast<uint32_t>(index), static_cast<uint32_t>(leaf), mapId_) != kErrNone) return false;
  bits->PutWindow(window);
  return true;
}

ErrorType LeafGraph::AddHnrEdge(uint32_t source, EdgeNode* made, const Edge& edge, EdgeBatch* batch) {
  Edge* stored = nullptr;
  ErrorType error_ck = kErrNone;
  if (made != nullptr) {
    batch->AddMade(source, made);
    stored = &made->element;
  } else {
    error_ck = PlaceCopy(batch, source, edge, &stored);
    if (error_ck != kErrNone) return error_ck;
  }
  NodeId source_id;
  source_id.Set(source, leafId_, mapId_);
  if (!source_id.IsInSameLeaf(edge.target)) return kErrNone;
  // The reversed copy is made in its node of the edge list when the batch
  // has one ready (as the forward one), else copied in from `local`.
  EdgeNode* const made_reversed = made != nullptr ? batch->TryMake() : nullptr;
  Edge local;
  Edge& reversed = made_reversed != nullptr ? made_reversed->element : local;
  reversed = edge;
  reversed.SetReversed(true);
  reversed.target = source_id;
  reversed.SetDirection(Edge::SwapDirection(edge.GetDirection()));
  Edge* stored_reversed = nullptr;
  if (made_reversed != nullptr) {
    batch->AddMade(edge.target.GetNodeIndex(), made_reversed);
    stored_reversed = &reversed;
  } else {
    error_ck = PlaceCopy(batch, edge.target.GetNodeIndex(), reversed, &stored_reversed);
    if (error_ck != kErrNone) return error_ck;
  }
  stored->twin = stored_reversed;
  stored_reversed->twin = stored;
  return kErrNone;
}

ErrorType LeafGraph::LoadHighwayHierarchyData(io::BitIStreamAdapter* bits) {
  io::MultiBitCoder counts(bits, &hnrFile_->recordGroups[0]);
  QELD_TRACE("LeafGraph", "--- LEAF %u ---", leafId_);
  NodeId node;
  node.Set(0, leafId_, mapId_);
  ErrorType error_ck = kErrNone;
  const bool fast = !g_plainBuild.load(std::memory_order_relaxed);
  // Nodes of the higher levels have several hierarchy edges, most with a
  // reversed copy: room for four copies a node spares most loads a regrowth.
  EdgeBatch batch(edges_, nodes_->Count() * 4, true);
  EdgeBatch* const pending = fast ? &batch : nullptr;
  const HnrCodes codes(*hnrFile_);
  // Asked once a load, not once a node: the channel is off nearly always.
  const bool traced = debug::DebugTrace::GetInstance()->IsEnabled("LeafGraph");
  // The node records are walked a table page at a time (not the plain
  // way): nodes index up to index + run_left - 1 are run[0] on.
  const uint32_t node_count = nodes_->Count();
  Node* run = nullptr;
  uint32_t run_left = 0;
  uint32_t run_page = 0;
  for (uint32_t index = 0; index < node_count && error_ck == kErrNone; ++index, node.Increment()) {
    uint32_t word = 0;
    if (!fast || !leaf_graph::ReadCountWord(bits, hnrFile_->recordGroups[0], &word)) error_ck = counts.Decode(&word);
    if (error_ck != kErrNone) break;
    const uint32_t count = word & kHnrCountMask;
    if (fast && run_left == 0) run = nodes_->PageRun(run_page++, &run_left);
    Node& record = run_left != 0 ? *run : (*nodes_)[index];
    if (run_left != 0) {
      ++run;
      --run_left;
    }
    record.flags = static_cast<uint8_t>((word & kHnrBorderBit) != 0 ? (record.flags | kBorder)
                                                                    : (record.flags & ~kBorder));
    if (traced) {
      QELD_TRACE("LeafGraph", "HNR NODE: %u, NEW HNR EDGES COUNT: %u, BORDER: %u\n", index, count,
                 (word & kHnrBorderBit) != 0 ? 1u : 0u);
    }
    for (uint32_t e = 0; e < count && error_ck == kErrNone; ++e) {
      // The forward copy is decoded into its node of the edge list when the
      // batch has one ready, else into `local` and copied when placed.
      EdgeNode* const made = pending != nullptr ? pending->TryMake() : nullptr;
      Edge local;
      Edge& edge = made != nullptr ? made->element : local;
      if (!fast || !ReadHnrEdgeFast(bits, codes, node, &edge)) {
        edge = Edge();
        error_ck = ReadHnrEdge(bits, node, &edge);
      }
      if (error_ck == kErrNone) {
        error_ck = AddHnrEdge(index, made, edge, pending);
      } else if (made != nullptr) {
        pending->FreeMade(made);
      }
    }
  }
  if (error_ck == kErrNone && pending != nullptr) PlaceBatch(pending, true);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    RemoveHnrEdges();
    return error_ck;
  }
  // A batch indexes the levels as it places them, not when it went short.
  if (pending == nullptr || batch.Count() == 0 || batch.Short()) IndexLevels();
  return kErrNone;
}

void LeafGraph::IndexLevels() {
  for (uint32_t i = 0; i < nodes_->Count(); ++i) {
    Node& record = (*nodes_)[i];
    record.firstHnrEdge = nullptr;
    record.topEdge = nullptr;
    if (record.edgeCount == 0 || record.maxLevel == 0) continue;
    EdgeNode* end = record.lastEdge->next;
    for (EdgeNode* current = record.firstEdge; current != end; current = current->next) {
      const uint32_t level = current->element.GetLevel();
      if (level != 0 && record.firstHnrEdge == nullptr) record.firstHnrEdge = current;
      if (level == record.maxLevel) {
        record.topEdge = current;
        break;
      }
    }
  }
}

void LeafGraph::RemoveHnrEdges() {
  for (uint32_t i = 0; i < nodes_->Count(); ++i) {
    Node& record = (*nodes_)[i];
    if (record.edgeCount == 0) continue;
    EdgeNode* end = record.lastEdge->next;
    EdgeNode* current = record.firstEdge;
    EdgeNode* last_kept = nullptr;
    uint16_t kept = 0;
    while (current != end && current->element.GetLevel() == 0) {
      last_kept = current;
      current = current->next;
      ++kept;
    }
    while (current != end) {
      EdgeNode* removed = current;
      current = current->next;
      edges_->Unlink(removed);
    }
    record.edgeCount = kept;
    record.lastEdge = last_kept;
    record.maxLevel = 0;
    record.firstHnrEdge = nullptr;
    record.topEdge = nullptr;
    if (kept == 0) record.firstEdge = nullptr;
  }
  loadedSets_ = static_cast<uint8_t>(loadedSets_ & ~kHnrEdges);
}

void LeafGraph::ClearHops() {
  for (uint32_t i = 0; i < nodes_->Count(); ++i) {
    const Node& record = (*nodes_)[i];
    if (record.edgeCount == 0) continue;
    for (EdgeNode* current = record.firstEdge; current != record.lastEdge->next; current = current->next) {
      if (current->element.GetLevel() != 0) current->element.data = 0;
    }
  }
  loadedSets_ = static_cast<uint8_t>(loadedSets_ & ~kHnrShortcuts);
}

ErrorType LeafGraph::LoadHighwayHierarchyShortcuts() {
  if ((loadedSets_ & kHnrEdges) == 0) {
    QELD_ERROR_LINE(kErrGraphNoHNREdges);
    return kErrGraphNoHNREdges;
  }
  hnr::ShortcutFile* file = mapFile_->GetShortcutFile(hnrFile_->header.profile);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrGraphNoHNRShortcuts);
    return kErrGraphNoHNRShortcuts;
  }
  hnr::ShortcutHopIterator reader;
  ErrorType error_ck = reader.Construct(file);
  if (error_ck == kErrNone) error_ck = reader.Prepare(leafId_);
  // A hop list must start below 2^20 and hold at most 255 hops, so no leaf
  // can use more hops than that.
  if (error_ck == kErrNone && reader.GetHopTotal() > Edge::kHopIndexLimit + Edge::kHopCountLimit) {
    error_ck = kErrGraphInvalidHopIndex;
  }
  if (error_ck == kErrNone && hops_ == nullptr) {
    hops_ = new container::ImmutableArray<uint16_t>(reader.GetHopTotal());
    error_ck = hops_ == nullptr ? kErrNoMemory : hops_->AllocatePages();
    if (error_ck != kErrNone) {
      delete hops_;
      hops_ = nullptr;
    }
  }
  if (error_ck == kErrNone) error_ck = reader.Begin();
  const bool fast = !g_plainBuild.load(std::memory_order_relaxed);
  // Shortcuts of more hops than a window holds take the plain read anyway.
  constexpr uint32_t kWindowHops = 64;
  uint16_t window_hops[kWindowHops];
  uint16_t* run = nullptr;  // the hops of indices run_begin up to run_end
  uint32_t run_begin = 0;
  uint32_t run_end = 0;
  uint32_t running = 0;
  // The walk starts at each group's first hierarchy edge (the base edges
  // ahead of it take no hops), and the groups a few nodes on are fetched
  // while this one is read: their edges lie all over the edge list's pages.
  constexpr uint32_t kFetchAhead = 8;
  const uint32_t node_count = nodes_->Count();
  for (uint32_t i = 0; i < node_count && error_ck == kErrNone; ++i) {
    if (fast && i + kFetchAhead < node_count) {
      const Node& ahead = (*nodes_)[i + kFetchAhead];
      if (ahead.maxLevel != 0 && ahead.firstHnrEdge != nullptr) __builtin_prefetch(ahead.firstHnrEdge);
    }
    const Node& record = (*nodes_)[i];
    if (record.edgeCount == 0) continue;
    EdgeNode* first = record.firstEdge;
    if (fast) {
      if (record.maxLevel == 0) continue;
      if (record.firstHnrEdge != nullptr) first = record.firstHnrEdge;
    }
    for (EdgeNode* current = first; current != record.lastEdge->next && error_ck == kErrNone;
         current = current->next) {
      Edge& edge = current->element;
      if (edge.GetLevel() == 0) continue;
      const uint32_t direction = edge.GetDirection();
      bool take = direction == 1;
      if (direction == 3) take = !(edge.IsReversed() && edge.target.GetLeafId() == leafId_);
      if (!take) continue;
      uint32_t count = 0;
      // The count and hops of most shortcuts come from one window read; the
      // rest are read symbol by symbol (the plain way), which reports.
      const bool whole = fast && reader.NextShortcutFast(&count, window_hops, kWindowHops);
      if (!whole) error_ck = reader.NextHopCount(&count);
      if (error_ck != kErrNone) break;
      // hopRef keeps 20 bits of index and 8 of count: anything wider, or a
      // list reaching past the leaf's hops, is refused.
      if (running >= Edge::kHopIndexLimit || count > Edge::kHopCountLimit || count > hops_->Count() - running) {
        error_ck = kErrGraphInvalidHopIndex;
        break;
      }
      edge.data = static_cast<uintptr_t>((running & Edge::kHopIndexMask) | (count << Edge::kHopCountShift));
      if (whole) {
        for (uint32_t h = 0; h < count; ++h) {
          // The hops go in index order: into the run of the page that holds
          // them, found again only when a page ends.
          if (running >= run_end || running < run_begin) {
            const uint32_t page = hops_->ElementsPerPage() != 0 ? running / hops_->ElementsPerPage() : 0;
            uint32_t held = 0;
            run = hops_->PageRun(page, &held);
            run_begin = page * hops_->ElementsPerPage();
            run_end = run != nullptr ? run_begin + held : 0;
          }
          if (run != nullptr && running < run_end) {
            run[running - run_begin] = window_hops[h];
          } else {
            (*hops_)[running] = window_hops[h];
          }
          ++running;
        }
        continue;
      }
      for (uint32_t h = 0; h < count && error_ck == kErrNone; ++h) {
        uint16_t hop = 0;
        error_ck = reader.NextHop(&hop);
        if (error_ck == kErrNone) (*hops_)[running++] = hop;
      }
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    ClearHops();
    return error_ck;
  }
  return kErrNone;
}

// --- Extended data -------------------------------------------------------------

void LeafGraph::FreeExtendedData() {
  if (extended_ == nullptr) return;
  for (uint32_t i = 0; i < extended_->Count(); ++i) {
    ExtendedEdge& record = (*extended_)[i];
    FreeArray(record.lanes);
    FreeArray(record.navPaths0);
    FreeArray(record.navPaths1);
    record.lanes = nullptr;
    record.navPaths0 = nullptr;
    record.navPaths1 = nullptr;
  }
  delete extended_;
  extended_ = nullptr;
}

ErrorType LeafGraph::FillExtendedEdge(const geometry::edges::Edge& decoded, ExtendedEdge* record, uint32_t* point) {
  record->frc = decoded.type.level;
  record->formOfWay = decoded.type.code1;
  record->ferry = decoded.extraType.IsFerry();
  record->forwardValue = decoded.forwardValue;
  record->backwardValue = decoded.backwardValue;
  const uint32_t count = decoded.GetPointCount();
  if (count > points_->Count() - *point || count > 0xFFFF) return kErrArrayIndexOutOfBounds;
  record->pointCount = static_cast<uint16_t>(count);
  record->firstPoint = *point;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& source = decoded.GetPoint(i);
    (*points_)[(*point)++] = ShapePoint{source.x, source.y, source.z};
  }
  return kErrNone;
}

ErrorType LeafGraph::LoadBaseGraphExtendedData() {
  if (baseEdgeCount_ == 0) return kErrNone;
  if (pointCount_ == 0) {
    QELD_ERROR_LINE(kErrNoGeometryForEdge);
    return kErrNoGeometryForEdge;
  }
  ErrorType error_ck = kErrNone;
  if (streets_ == nullptr) {
    streetLoi_ = new SearchLoiFiles();
    streets_ = new StrandEdgeReader();
    error_ck = (streetLoi_ == nullptr || streets_ == nullptr) ? kErrNoMemory : streetLoi_->Construct(mapFile_);
    if (error_ck == kErrNone) error_ck = streets_->Construct(mapFile_, streetLoi_);
    if (error_ck != kErrNone) {
      // Both go together: a later load must neither find a reader that was
      // never constructed nor leave the first of the pair behind.
      delete streets_;
      streets_ = nullptr;
      delete streetLoi_;
      streetLoi_ = nullptr;
    }
  }
  if (error_ck == kErrNone) error_ck = streets_->Prepare(leafId_);
  if (error_ck == kErrNone && extended_ == nullptr) {
    extended_ = new container::ImmutableArray<ExtendedEdge>(baseEdgeCount_);
    error_ck = extended_ == nullptr ? kErrNoMemory : extended_->AllocatePages();
    if (error_ck != kErrNone) {
      delete extended_;
      extended_ = nullptr;
    }
  }
  if (error_ck == kErrNone && points_ == nullptr) {
    points_ = new container::ImmutableArray<ShapePoint>(pointCount_);
    error_ck = points_ == nullptr ? kErrNoMemory : points_->AllocatePages();
    if (error_ck != kErrNone) {
      delete points_;
      points_ = nullptr;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  geometry::edges::Edge* decoded = nullptr;
  error_ck = mapFile_->GetComplexLayer()->AllocateGlobalEdge(&decoded);
  geometry::edges::Iterator<true, false, false, false> decoder;
  navigation::Iterator navigation;
  if (error_ck == kErrNone) error_ck = decoder.Construct(mapFile_->GetComplexLayer());
  if (error_ck == kErrNone) error_ck = decoder.Prepare(leafId_);
  if (error_ck == kErrNone) error_ck = navigation.Construct(mapFile_->GetNavigationFile());
  if (error_ck == kErrNone) error_ck = navigation.Prepare(leafId_);
  if (error_ck == kErrNone) error_ck = decoder.Begin(kAllLevels, 0);
  if (error_ck == kErrNone) error_ck = streets_->Begin();
  if (error_ck == kErrNone) error_ck = navigation.Begin();
  uint32_t record_index = 0;
  uint32_t point = 0;
  uint32_t previous_source = NodeId::kInvalidNodeIndex;
  EdgeNode* current = nullptr;
  while (error_ck == kErrNone) {
    error_ck = decoder.Next(decoded);
    if (error_ck == kErrIteratorEnd) {
      error_ck = kErrNone;
      break;
    }
    if (error_ck != kErrNone) break;
    const uint32_t source = decoded->source.GetNodeIndex();
    if (source >= nodes_->Count() || record_index >= extended_->Count()) {
      error_ck = kErrNotFound;
      break;
    }
    const Node& node = (*nodes_)[source];
    current = source != previous_source ? (node.edgeCount != 0 ? node.firstEdge : nullptr) : current->next;
    previous_source = source;
    if (current == nullptr || current == edges_->Zero() || current->element.GetLevel() != 0 ||
        current->element.IsReversed() || current->element.target != decoded->target) {
      error_ck = kErrNotFound;
      break;
    }
    Edge& edge = current->element;
    ExtendedEdge& record = (*extended_)[record_index];
    error_ck = FillExtendedEdge(*decoded, &record, &point);
    if (error_ck != kErrNone) break;
    uint32_t strand = 0;
    const ErrorType street_ck = streets_->Next(&strand);
    if (street_ck == kErrNone) {
      record.strandEdgeIndex = strand;
    } else if (street_ck == kErrNotFound) {
      record.strandEdgeIndex = ExtendedEdge::kNoStrand;
    } else {
      error_ck = street_ck;
      break;
    }
    navigation::NavigationContent content;
    error_ck = navigation.Next(&content);
    if (error_ck != kErrNone) break;
    record.pluralJunction = content.base.attribute1;
    record.forkKind = content.base.attribute2;
    record.forkKindReversed = content.base.attribute3;
    if (content.base.hasBaseLanes != 0 && content.base.laneCount != 0) {
      record.laneCount = content.base.laneCount;
      record.lanes = AllocateArray<navigation::BaseLane>(record.laneCount);
      if (record.lanes == nullptr) error_ck = kErrNoMemory;
      for (uint32_t i = 0; i < record.laneCount && error_ck == kErrNone; ++i) {
        error_ck = navigation.NextLane(&record.lanes[i]);
      }
    }
    const uint8_t counts[2] = {content.connectionCountA, content.connectionCountB};
    NavigationPath** lists[2] = {&record.navPaths0, &record.navPaths1};
    for (int k = 0; k < 2 && error_ck == kErrNone; ++k) {
      if (counts[k] == 0) continue;
      *lists[k] = AllocateArray<NavigationPath>(counts[k]);
      if (*lists[k] == nullptr) {
        error_ck = kErrNoMemory;
        break;
      }
      if (k == 0) record.navPathCount0 = counts[k];
      if (k == 1) record.navPathCount1 = counts[k];
      for (uint32_t i = 0; i < counts[k] && error_ck == kErrNone; ++i) error_ck = navigation.Next(&(*lists[k])[i]);
    }
    if (error_ck != kErrNone) break;
    record.forwardPaths = reinterpret_cast<NeighborPathList*>(edge.data);
    edge.data = reinterpret_cast<uintptr_t>(&record);
    if (edge.twin != nullptr) {
      record.backwardPaths = reinterpret_cast<NeighborPathList*>(edge.twin->data);
      edge.twin->data = reinterpret_cast<uintptr_t>(&record);
    }
    ++record_index;
  }
  delete decoded;
  if (error_ck != kErrNone) {
    // Give the edges filled so far their neighbour-path lists back, so that
    // `data` means what the loaded sets say. Records were filled in decoder
    // order: node by node, each node's forward copies in group order.
    uint32_t restored = 0;
    for (uint32_t i = 0; i < nodes_->Count() && restored < record_index; ++i) {
      const Node& node = (*nodes_)[i];
      if (node.edgeCount == 0) continue;
      for (EdgeNode* edge = node.firstEdge; edge != node.lastEdge->next && restored < record_index;
           edge = edge->next) {
        Edge& stored = edge->element;
        if (stored.GetLevel() != 0 || stored.IsReversed()) continue;
        const ExtendedEdge& record = (*extended_)[restored++];
        stored.data = reinterpret_cast<uintptr_t>(record.forwardPaths);
        if (stored.twin != nullptr) stored.twin->data = reinterpret_cast<uintptr_t>(record.backwardPaths);
      }
    }
    FreeExtendedData();
    delete points_;
    points_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld
