// LeafGraphManager: the process-wide owner of the routing graph. It keeps the
// registry of the road maps routing uses (MapManager<MutexLock>), the
// connectivity graph of those maps, and a least-recently-used cache of leaf
// graphs keyed by leaf, map and profile. Every graph iterator gets its leaf
// graphs here. It listens to the product registry for road maps coming and
// going, and to the memory manager for low memory.
//
// Cache key (uint64): bits 0-21 the leaf id, bits 22-31 the map id, bits
// 32-35 the profile; every leaf of every map and profile has a key of its
// own. The cache holds one reference on each cached graph; a graph handed
// out carries one more, which the caller releases.
//
// A cached graph that another caller holds is never extended: a request for
// more sets builds a new graph with the union of the sets, which replaces
// the cache entry; the holders keep the old one. So readers of a graph take
// no lock.
//
// The pages of the edge lists of graphs that die are kept for the next graphs
// built (SparePages, see EdgePagePool) and given back to the memory manager
// whenever the cache is emptied.
//
// Threads: one mutex serialises GetGraph (lookup, creation, loading,
// insertion), AreMapsConnected, the map lookup of GetJunctionPoint, Load,
// Unload, OnLowMemory and ClearCache; the embedded registry's own mutex is
// taken inside it (and alone by the map-file reference helpers, on
// whichever thread a graph dies). Graph references are released on any
// thread.
#ifndef LIBQELD_MAP_GRAPH_LEAF_GRAPH_MANAGER_H_
#define LIBQELD_MAP_GRAPH_LEAF_GRAPH_MANAGER_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/singleton.h"
#include "libqeld/container/cache.h"
#include "libqeld/map/connectivity_graph.h"
#include "libqeld/map/graph/edge_page_pool.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/node_id.h"
#include "libqeld/memory/memory_manager_listener.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace map {

class LeafGraphManager : public base::Singleton<LeafGraphManager>,
                         public products::ListenerInterface,
                         public memory::MemoryManagerListener,
                         public libcommon::base::Base<> {
 public:
  using GraphCache = container::RcBaseCache<uint64_t, graph::LeafGraph*>;
  using Registry = MapManager<threading::MutexLock>;

  // The capacity the engine starts the manager with.
  static constexpr uint32_t kDefaultCapacity = 50;

  LeafGraphManager();
  // Unregisters, empties the cache (releasing the cached graphs and with
  // them their map files), then frees the registry and the rest.
  ~LeafGraphManager() override;

  // The product registry the manager signs up with, installed at engine
  // start (none: Construct fails with kErrNotSupported).
  static void InstallProductRegistry(products::ListenerRegistryInterface* registry);

  // The cache, the mutex, the registry, the connectivity graph, then the
  // registrations with the product registry (which replays the products
  // already loaded) and the memory manager. kErrArgument for capacity 0.
  ErrorType Construct(uint32_t capacity);

  // A graph of the leaf with at least the requested sets, with a reference
  // for the caller (out null on failure). Memory exhaustion empties the
  // cache and retries once.
  ErrorType GetGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile, uint8_t load_flags,
                     graph::LeafGraph** out);
  // A new, constructed and loaded graph (reference count 1).
  ErrorType CreateGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile, uint8_t load_flags,
                        graph::LeafGraph** out);
  // Releases every cached graph, under the mutex.
  ErrorType ClearCache();
  bool AreMapsConnected(uint16_t a, uint16_t b);
  // The node's position in its geometry leaf.
  ErrorType GetJunctionPoint(const NodeId& node, int32_t* x, int32_t* y);
  Registry* GetMapManager() { return &maps_; }

  // The road map of the id with a reference (MapManager::FindMap).
  ErrorType FindMapFile(uint16_t map_id, MapFile** out);
  // Map-file references outside the registry's own calls: product
  // references are not atomic, so they move under the registry's mutex.
  static void AddMapFileReference(MapFile* map);
  static void ReleaseMapFile(MapFile* map);

  // products::ListenerInterface: road maps (type 2) only.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;
  // memory::MemoryManagerListener.
  ErrorType OnLowMemory() override;

  // Whether `graph` is the cache's most recently used graph: a GetGraph for
  // its leaf, map and profile, with sets it has, would hand out this very
  // graph and leave the cache as it is. The caller holds a reference on
  // `graph`. No lock: a later GetGraph of another thread may change it.
  // Always false while plain lookups are set.
  bool IsMostRecentGraph(const graph::LeafGraph* graph) const {
    return graph != nullptr && !plainLookups_.load(std::memory_order_relaxed) &&
           mostRecent_.load(std::memory_order_acquire) == graph;
  }
  // The node's record in `graph` when a lookup for the node with
  // `load_flags` (overlap graphs included) would hand out `graph` alone and
  // leave the cache as it is: the node's leaf and profile, the most recently
  // used graph, the sets loaded, no overlap graphs wanted. Null otherwise.
  const graph::LeafGraph::Node* RecordOnMostRecentGraph(const graph::LeafGraph* graph, const NodeId& node,
                                                        graph::Profile profile, uint8_t load_flags) const;
  // Whether a GetGraph for the leaf, map and profile with `load_flags` would
  // hand out a cached graph without loading anything. Neither the cache's
  // order nor the load count changes. No lock is held after the call: a
  // later GetGraph of another thread may evict the graph.
  bool HasCachedGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile, uint8_t load_flags);
  // GetGraph for a graph the cache holds with the sets: HasCachedGraph and
  // then GetGraph in one hold of the mutex. kErrNotFound (no line, out
  // null) when GetGraph would load: then neither the cache's order nor the
  // load count changes.
  ErrorType GetCachedGraph(uint32_t leaf_id, uint16_t map_id, graph::Profile profile, uint8_t load_flags,
                           graph::LeafGraph** out);
  // Process-wide: every graph iterator asks GetGraph at every step (the
  // plain way) instead of staying on the most recently used graph. Both
  // give the same graphs, cache order and loads; the plain way stays for
  // the differential test.
  static void SetPlainLookups(bool plain) { plainLookups_.store(plain, std::memory_order_relaxed); }

  uint32_t GetCachedGraphCount() const { return cache_.Count(); }
  // The edge pages of graphs that died, kept for the next graphs built;
  // emptied with the cache.
  graph::SparePages* GetSparePages() { return &spares_; }
  // Leaf graphs built or extended with more sets by GetGraph since the
  // start (the cost a query pays when its leaves are not cached).
  uint64_t GetGraphLoadCount();
  // The same loads by kind: a graph built for a leaf the cache lacked; a
  // cached graph extended in place with the sets it lacked; a cached graph
  // that others held replaced by one built with the union of the sets (which
  // decodes the sets it had again).
  struct LoadCounts {
    uint64_t built = 0;
    uint64_t extended = 0;
    uint64_t rebuilt = 0;
  };
  LoadCounts GetLoadCounts();
  // What a GetGraph did: handed out a cached graph with the sets, or
  // counted as one of the LoadCounts kinds.
  enum class RequestKind : uint8_t { kCached, kBuilt, kExtended, kRebuilt };
  // A debug tally for benchmarks: told of every GetGraph, at its end and
  // under the mutex, with the cache key, the sets asked for, what it did,
  // and the sets of the graph it handed out (0 when it failed).
  // Process-wide; null (the default) tells no one.
  using RequestObserver = void (*)(uint64_t key, uint8_t load_flags, RequestKind kind, uint8_t sets);
  static void SetRequestObserver(RequestObserver observer) {
    requestObserver_.store(observer, std::memory_order_relaxed);
  }
  static uint64_t CacheKey(uint32_t leaf_id, uint16_t map_id, graph::Profile profile);

 private:
  ErrorType ClearCacheLocked();
  ErrorType CreateGraphRetrying(uint32_t leaf_id, uint16_t map_id, graph::Profile profile, uint8_t load_flags,
                                graph::LeafGraph** out);

  GraphCache cache_;
  graph::SparePages spares_;
  threading::Lockable<threading::MutexLock> mutex_;
  Registry maps_;
  ConnectivityGraph* connectivity_;
  products::ListenerRegistryInterface* productRegistry_;  // registered with
  bool memoryListener_;
  LoadCounts loads_;  // under mutex_
  // The graph the last GetGraph handed out while it is the cache's most
  // recently used one, else null; written under mutex_.
  std::atomic<const graph::LeafGraph*> mostRecent_{nullptr};
  static std::atomic<bool> plainLookups_;
  static std::atomic<RequestObserver> requestObserver_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_LEAF_GRAPH_MANAGER_H_
