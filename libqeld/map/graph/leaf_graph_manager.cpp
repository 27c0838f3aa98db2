/*
 * Hands out reference-counted leaf graphs, loading them on demand, and follows road maps as they
 * load and unload. A request goes through GetGraph, which looks in the cache, then extends,
 * rebuilds or builds a graph and returns it with a reference for the caller. Load and Unload feed
 * the map registry and the connectivity graph, and Unload also empties the cache. One mutex guards
 * this shared state, while an atomic pointer to the most recently used graph lets readers skip the
 * lock. Construct has to succeed before the first request, since it sets up the cache, the mutex
 * and the registry.
 */
#include "libqeld/map/graph/leaf_graph_manager.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"

namespace libqeld {
namespace map {

namespace {

// Installed at engine start; read when the manager is constructed.
products::ListenerRegistryInterface* g_product_registry = nullptr;

}  // namespace

std::atomic<bool> LeafGraphManager::plainLookups_{false};
std::atomic<LeafGraphManager::RequestObserver> LeafGraphManager::requestObserver_{nullptr};

// The null pointers and the false flag tell the destructor which registrations were never made, so
// a Construct that stopped halfway is undone only as far as it got.
LeafGraphManager::LeafGraphManager() : connectivity_(nullptr), productRegistry_(nullptr), memoryListener_(false) {}

LeafGraphManager::~LeafGraphManager() {
  // Unregistering comes first, so that neither source calls Load, Unload or OnLowMemory on a
  // manager being torn down.
  if (productRegistry_ != nullptr) productRegistry_->UnregisterListener(this);
  if (memoryListener_) memory::MemoryManager::GetInstance()->UnregisterListener(this);
  // The cached graphs hold map files the registry below would otherwise
  // outlive them with: release them first.
  mutex_.Lock();
  mostRecent_.store(nullptr, std::memory_order_release);
  cache_.MakeEmpty();
  spares_.Release();
  mutex_.Unlock();
  delete connectivity_;
  connectivity_ = nullptr;
}

void LeafGraphManager::InstallProductRegistry(products::ListenerRegistryInterface* registry) {
  g_product_registry = registry;
}

uint64_t LeafGraphManager::CacheKey(uint32_t leaf_id, uint16_t map_id, graph::Profile profile) {
  // Leaf 5, map 3 and profile value 1 give 5 + 3 * 2^22 + 2^32 = 4307550213. Each part is masked
  // to its field, so a map id of 1024 would wrap to 0 and share the keys of map 0. The profile is
  // widened to 64 bits before the shift, because shifting a 32-bit value by 32 is undefined.
  return (uint64_t{leaf_id} & NodeId::kInvalidLeafId) | (uint64_t{map_id & 0x3FFu} << 22) |
         (uint64_t{static_cast<uint32_t>(profile) & 0xFu} << 32);
}

ErrorType LeafGraphManager::Construct(uint32_t capacity) {
  ErrorType error_ck = cache_.Construct(capacity);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = mutex_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = maps_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The connectivity graph has to exist before the product registration below: the registry
  // replays loaded products through Load, which locks the mutex and fills both the map registry
  // and this graph.
  connectivity_ = new ConnectivityGraph();
  error_ck = connectivity_ == nullptr ? kErrNoMemory : connectivity_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (g_product_registry == nullptr) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  error_ck = g_product_registry->RegisterListener(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Stored only once registration has succeeded, because the destructor unregisters whenever this
  // is not null.
  productRegistry_ = g_product_registry;
  error_ck = memory::MemoryManager::GetInstance()->RegisterListener(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  memoryListener_ = true;
  return kErrNone;
}

ErrorType LeafGraphManager::CreateGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile,
                                        uint8_t load_flags, graph::LeafGraph** out) {
  *out = nullptr;
  // The new graph starts with one reference, which passes to the caller on success. On failure
  // that reference is dropped here, which frees the half-built graph. Neither the cache nor the
  // load counts are touched.
  graph::LeafGraph* graph = new graph::LeafGraph();
  if (graph == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = graph->Construct(leaf_id, map_id, profile);
  if (error_ck == kErrNone) error_ck = graph->LoadData(load_flags);
  if (error_ck != kErrNone) {
    graph->Release();
    return error_ck;
  }
  *out = graph;
  return kErrNone;
}

ErrorType LeafGraphManager::CreateGraphRetrying(uint32_t leaf_id, uint16_t map_id, graph::Profile profile,
                                                uint8_t load_flags, graph::LeafGraph** out) {
  // Call with the mutex held, since the retry empties the cache. Only kErrNoMemory leads to a
  // second attempt; other errors, and a second failure, go straight back to the caller.
  ErrorType error_ck = CreateGraph(leaf_id, map_id, profile, load_flags, out);
  if (error_ck == kErrNoMemory) {
    ClearCacheLocked();
    error_ck = CreateGraph(leaf_id, map_id, profile, load_flags, out);
  }
  return error_ck;
}

ErrorType LeafGraphManager::GetGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile, uint8_t load_flags,
                                     graph::LeafGraph** out) {
  *out = nullptr;
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  // Cleared up front, because the request may reorder the cache or fail. Lock-free readers then
  // see no most recent graph until a path below has settled on one.
  mostRecent_.store(nullptr, std::memory_order_release);
  const uint64_t key = CacheKey(leaf_id, map_id, profile);
  // Tells the observer on every way out, before the mutex is let go.
  struct Tell {
    const LoadCounts& counts;
    uint64_t key;
    uint8_t flags;
    LoadCounts before;
    graph::LeafGraph* const* out;
    // The observer runs under the mutex because this object is declared after the guard and so is
    // destroyed before it. The kind comes from comparing the live counts with the copy taken at
    // the start: built going from 4 to 5 reports kBuilt, and no change reports kCached.
    ~Tell() {
      const RequestObserver observer = requestObserver_.load(std::memory_order_relaxed);
      if (observer == nullptr) return;
      RequestKind kind = RequestKind::kCached;
      if (counts.built != before.built) kind = RequestKind::kBuilt;
      if (counts.extended != before.extended) kind = RequestKind::kExtended;
      if (counts.rebuilt != before.rebuilt) kind = RequestKind::kRebuilt;
      observer(key, flags, kind, *out != nullptr ? (*out)->GetLoadedSets() : 0);
    }
  } tell{loads_, key, load_flags, loads_, out};
  graph::LeafGraph* graph = nullptr;
  ErrorType error_ck = cache_.Get(key, &graph);
  if (error_ck == kErrNone) {
    if (graph->HasData(load_flags)) {
      mostRecent_.store(graph, std::memory_order_release);
      *out = graph;
      return kErrNone;
    }
    // Get has added this caller's reference to the cache's own, which makes 2. A count of 3 means
    // someone else may be reading the graph without a lock, so it must not change.
    if (graph->GetReferenceCount() <= 2) {
      // Only the cache and this caller hold it: extend it in place.
      ++loads_.extended;
      error_ck = graph->LoadData(load_flags);
      if (error_ck == kErrNoMemory) {
        // The caller's reference keeps this graph alive while the cache lets go of its own, so
        // loading can be tried again on the same graph.
        ClearCacheLocked();
        error_ck = graph->LoadData(load_flags);
      }
    } else {
      // Others read it: they keep it, the cache gets a graph with the union.
      ++loads_.rebuilt;
      // The union keeps what the old graph offered: one with sets 1 asked for sets 2 is replaced
      // by one with sets 3.
      const uint8_t sets = static_cast<uint8_t>(graph->GetLoadedSets() | load_flags);
      graph->Release();
      graph = nullptr;
      error_ck = CreateGraphRetrying(leaf_id, map_id, profile, sets, &graph);
      if (error_ck != kErrNone) return error_ck;
      // The old entry goes only after the new graph is built, so a failed build does not remove it
      // here. The result is ignored because a memory retry may already have emptied the cache.
      cache_.Remove(key);
      error_ck = cache_.Insert(key, graph);
    }
  } else if (error_ck == kErrNotFound) {
    // Counted before the attempt, so a build that fails is counted and reported to the observer as
    // well.
    ++loads_.built;
    error_ck = CreateGraphRetrying(leaf_id, map_id, profile, load_flags, &graph);
    if (error_ck != kErrNone) return error_ck;
    error_ck = cache_.Insert(key, graph);
  } else {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (error_ck != kErrNone) {
    // Gives back the caller's reference after a failed load or insertion; the caller gets null and
    // has nothing to release.
    graph->Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A graph extended in place after the cache was emptied is no longer
  // cached.
  if (cache_.IsMostRecent(key)) mostRecent_.store(graph, std::memory_order_release);
  *out = graph;
  return kErrNone;
}

const graph::LeafGraph::Node* LeafGraphManager::RecordOnMostRecentGraph(const graph::LeafGraph* graph,
                                                                        const NodeId& node, graph::Profile profile,
                                                                        uint8_t load_flags) const {
  // The most recent check rejects a null graph first, so the calls after it can use the pointer. A
  // request for no sets is refused too.
  if (!IsMostRecentGraph(graph) || load_flags == 0 || graph->GetLeafId() != node.GetLeafId() ||
      graph->GetMapId() != node.GetMapId() || graph->GetProfile() != profile || !graph->HasData(load_flags)) {
    return nullptr;
  }
  const graph::LeafGraph::Node* record = graph->FindNodeRecord(node);
  // Overlaps matter only when the base graph is asked for, since such a lookup would need further
  // graphs besides this one.
  if (record == nullptr ||
      ((load_flags & graph::LeafGraph::kBaseGraph) != 0 && (record->flags & graph::LeafGraph::kHasOverlaps) != 0)) {
    return nullptr;
  }
  return record;
}

bool LeafGraphManager::HasCachedGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile,
                                      uint8_t load_flags) {
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  graph::LeafGraph* const* graph = cache_.Peek(CacheKey(leaf_id, map_id, profile));
  return graph != nullptr && (*graph)->HasData(load_flags);
}

ErrorType LeafGraphManager::GetCachedGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile,
                                          uint8_t load_flags, graph::LeafGraph** out) {
  *out = nullptr;
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  const uint64_t key = CacheKey(leaf_id, map_id, profile);
  // Peek leaves the cache order alone, so on a miss the most recent pointer still holds and is not
  // cleared. Only a hit goes on to Get, which moves the entry to the front and adds the caller's
  // reference.
  graph::LeafGraph* const* cached = cache_.Peek(key);
  if (cached == nullptr || !(*cached)->HasData(load_flags)) return kErrNotFound;
  graph::LeafGraph* graph = nullptr;
  const ErrorType error_ck = cache_.Get(key, &graph);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  mostRecent_.store(graph, std::memory_order_release);
  *out = graph;
  return kErrNone;
}

uint64_t LeafGraphManager::GetGraphLoadCount() {
  // The three counts are copied in one hold of the mutex, so the sum belongs to a single moment.
  const LoadCounts counts = GetLoadCounts();
  return counts.built + counts.extended + counts.rebuilt;
}

LeafGraphManager::LoadCounts LeafGraphManager::GetLoadCounts() {
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  return loads_;
}

ErrorType LeafGraphManager::ClearCacheLocked() {
  // The mutex must already be held. The pointer is cleared before the cache drops its references,
  // so it never names a graph that this call has freed.
  mostRecent_.store(nullptr, std::memory_order_release);
  const ErrorType error_ck = cache_.MakeEmpty();
  // The graphs released above left their pages here: all go back.
  spares_.Release();
  return error_ck;
}

ErrorType LeafGraphManager::ClearCache() {
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  return ClearCacheLocked();
}

bool LeafGraphManager::AreMapsConnected(uint16_t a, uint16_t b) {
  // A map counts as connected to itself, even when no such map is loaded; two different ids need
  // both maps in the registry.
  if (a == b) return true;
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  MapFile* first = nullptr;
  MapFile* second = nullptr;
  if (maps_.FindMap(a, &first) != kErrNone) return false;
  if (maps_.FindMap(b, &second) != kErrNone) {
    ReleaseMapFile(first);
    return false;
  }
  const bool connected = connectivity_ != nullptr && connectivity_->AreConnected(first, second);
  ReleaseMapFile(first);
  ReleaseMapFile(second);
  return connected;
}

ErrorType LeafGraphManager::FindMapFile(uint16_t map_id, MapFile** out) { return maps_.FindMap(map_id, out); }

void LeafGraphManager::AddMapFileReference(MapFile* map) {
  // With no manager there is no registry mutex to take, so the count moves without a lock. The map
  // must not be null here, unlike in ReleaseMapFile.
  if (!HasInstance()) {
    map->AddRef();
    return;
  }
  Registry* registry = GetInstance()->GetMapManager();
  registry->Lock();
  map->AddRef();
  registry->Unlock();
}

void LeafGraphManager::ReleaseMapFile(MapFile* map) {
  if (map == nullptr) return;
  if (!HasInstance()) {
    map->Release();
    return;
  }
  Registry* registry = GetInstance()->GetMapManager();
  registry->Lock();
  map->Release();
  registry->Unlock();
}

ErrorType LeafGraphManager::GetJunctionPoint(const NodeId& node, int32_t* x, int32_t* y) {
  MapFile* map = nullptr;
  ErrorType error_ck = kErrNone;
  {
    // The mutex covers only the lookup. The reference it yields keeps the map file alive while the
    // node is decoded outside the lock.
    threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
    error_ck = maps_.FindMap(node.GetMapId(), &map);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  {
    // The inner block ends the decoder's life before the map file it reads is released. Each step
    // runs only if the one before succeeded, so x and y stay unwritten on failure.
    geometry::edges::Iterator<false, false, false, false> decoder;
    geometry::edges::LeafNode data{};
    error_ck = decoder.Construct(map->GetComplexLayer());
    if (error_ck == kErrNone) error_ck = decoder.Prepare(node.GetLeafId());
    if (error_ck == kErrNone) error_ck = decoder.Begin(511, 0);
    if (error_ck == kErrNone) error_ck = decoder.GetNodeData(node.GetNodeIndex(), &data);
    if (error_ck == kErrNone) {
      *x = data.x;
      *y = data.y;
    }
  }
  ReleaseMapFile(map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafGraphManager::Load(products::File* file) {
  // Other products are accepted and ignored. The type check also has to come before the cast to
  // MapFile below.
  if (file == nullptr || file->GetProductType() != products::kProductTypeMap) return kErrNone;
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  ErrorType error_ck = maps_.Load(file);
  if (error_ck == kErrNone && connectivity_ != nullptr) {
    error_ck = connectivity_->Insert(static_cast<MapFile*>(file));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafGraphManager::Unload(products::File* file) {
  if (file == nullptr || file->GetProductType() != products::kProductTypeMap) return kErrNone;
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  // Undoes Load in reverse: connectivity first, then the registry. The whole cache goes last, not
  // just this map's graphs, because cached graphs hold references on map files.
  ErrorType error_ck = connectivity_ != nullptr ? connectivity_->Remove(static_cast<MapFile*>(file)) : kErrNone;
  if (error_ck == kErrNone) error_ck = maps_.Unload(file);
  if (error_ck == kErrNone) error_ck = ClearCacheLocked();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafGraphManager::OnLowMemory() {
  threading::Lockable<threading::MutexLock>::Guard hold(mutex_);
  // Graphs that callers still hold survive this; only the cache's references and the spare pages
  // are given up.
  ClearCacheLocked();
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
