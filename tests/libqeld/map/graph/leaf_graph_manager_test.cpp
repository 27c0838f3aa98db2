#include "libqeld/map/graph/leaf_graph_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "libqeld/memory/memory_manager.h"
#include "libqeld/threading/task_thread.h"
#include "libqeld/products/file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/graph/graph_fixture.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

class LeafGraphManagerTest : public GraphFixture {};

TEST_F(LeafGraphManagerTest, ConstructWithoutProductRegistryIsNotSupported) {
  platform::android::LogCapture capture;
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(kErrNotSupported, manager->Construct(2));
  EXPECT_NE(std::string::npos, capture.Texts().find("kErrNotSupported"));
  LeafGraphManager::DestroyInstance();
  manager = LeafGraphManager::GetInstance();
  EXPECT_EQ(kErrArgument, manager->Construct(0));
}

TEST_F(LeafGraphManagerTest, TheSameGraphTwiceAndMissingSetsInPlace) {
  StartManager();
  LeafGraph* first = Graph(kMapA, 10, Profile::kFastest, 1);
  LeafGraph* second = Graph(kMapA, 10, Profile::kFastest, 1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(3, first->GetReferenceCount());
  EXPECT_EQ(1u, manager_->GetGraphLoadCount());  // the second came from the cache
  second->Release();
  first->Release();
  // Only the cache and this caller hold it: the hierarchy is added in place.
  LeafGraph* more = Graph(kMapA, 10, Profile::kFastest, 2);
  EXPECT_EQ(first, more);
  EXPECT_EQ(3, more->GetLoadedSets());
  EXPECT_EQ(2u, manager_->GetGraphLoadCount());
  more->Release();
  // Other profiles and maps are other graphs.
  LeafGraph* shortest = Graph(kMapA, 10, Profile::kShortest, 1);
  LeafGraph* other_map = Graph(kMapB, 10, Profile::kFastest, 1);
  EXPECT_NE(first, shortest);
  EXPECT_NE(first, other_map);
  EXPECT_EQ(kMapB, other_map->GetMapId());
  shortest->Release();
  other_map->Release();
  EXPECT_EQ(3u, manager_->GetCachedGraphCount());
  EXPECT_EQ(4u, manager_->GetGraphLoadCount());
  const LeafGraphManager::LoadCounts counts = manager_->GetLoadCounts();
  EXPECT_EQ(3u, counts.built);
  EXPECT_EQ(1u, counts.extended);
  EXPECT_EQ(0u, counts.rebuilt);
}

TEST_F(LeafGraphManagerTest, AGraphOthersReadIsNotExtended) {
  StartManager();
  LeafGraph* held = Graph(kMapA, 10, Profile::kFastest, 1);
  ASSERT_NE(nullptr, held);
  const Edge* edge = Group(*held, Node(kMapA, 10, A10::p))[0];
  const uintptr_t data = edge->data;
  // Someone else asks for more while this caller reads the graph.
  LeafGraph* wider = Graph(kMapA, 10, Profile::kFastest, 9);
  ASSERT_NE(nullptr, wider);
  EXPECT_NE(held, wider);
  EXPECT_EQ(9, wider->GetLoadedSets());
  // The holder's graph is unchanged: no new set, the edge data as it was.
  EXPECT_EQ(1, held->GetLoadedSets());
  EXPECT_EQ(data, edge->data);
  EXPECT_EQ(1, held->GetReferenceCount());
  // The cache hands out the new one from now on.
  LeafGraph* again = Graph(kMapA, 10, Profile::kFastest, 1);
  EXPECT_EQ(wider, again);
  EXPECT_EQ(2u, manager_->GetGraphLoadCount());
  const LeafGraphManager::LoadCounts counts = manager_->GetLoadCounts();
  EXPECT_EQ(1u, counts.built);
  EXPECT_EQ(0u, counts.extended);
  EXPECT_EQ(1u, counts.rebuilt);
  again->Release();
  wider->Release();
  held->Release();
}

// The requests the manager tells its observer: key, sets asked for, what
// it did, sets of the graph handed out.
using Kind = LeafGraphManager::RequestKind;
struct Request {
  uint64_t key;
  uint8_t flags;
  Kind kind;
  uint8_t sets;
  bool operator==(const Request& other) const {
    return key == other.key && flags == other.flags && kind == other.kind && sets == other.sets;
  }
};
std::vector<Request> g_requests;
void RecordRequest(uint64_t key, uint8_t flags, Kind kind, uint8_t sets) {
  g_requests.push_back({key, flags, kind, sets});
}

TEST_F(LeafGraphManagerTest, LeastRecentlyUsedGraphIsEvicted) {
  StartManager(MapA(), 2);
  g_requests.clear();
  LeafGraphManager::SetRequestObserver(RecordRequest);
  LeafGraph* a = Graph(kMapA, 10, Profile::kFastest, 1);
  LeafGraph* b = Graph(kMapA, 11, Profile::kFastest, 1);
  LeafGraph* a_again = Graph(kMapA, 10, Profile::kFastest, 1);
  LeafGraph* c = Graph(kMapB, 10, Profile::kFastest, 1);
  ASSERT_TRUE(a && b && a_again && c);
  // B left the cache: only this test holds it; A and C are cached.
  EXPECT_EQ(1, b->GetReferenceCount());
  EXPECT_EQ(3, a->GetReferenceCount());
  EXPECT_EQ(2, c->GetReferenceCount());
  EXPECT_EQ(2u, manager_->GetCachedGraphCount());
  EXPECT_EQ(3u, manager_->GetGraphLoadCount());
  // B again: loaded once more.
  LeafGraph* b_again = Graph(kMapA, 11, Profile::kFastest, 1);
  ASSERT_NE(nullptr, b_again);
  EXPECT_EQ(4u, manager_->GetGraphLoadCount());
  LeafGraphManager::SetRequestObserver(nullptr);
  const uint64_t key_a = LeafGraphManager::CacheKey(10, kMapA, Profile::kFastest);
  const uint64_t key_b = LeafGraphManager::CacheKey(11, kMapA, Profile::kFastest);
  const uint64_t key_c = LeafGraphManager::CacheKey(10, kMapB, Profile::kFastest);
  const std::vector<Request> told = {{key_a, 1, Kind::kBuilt, 1},
                                     {key_b, 1, Kind::kBuilt, 1},
                                     {key_a, 1, Kind::kCached, 1},
                                     {key_c, 1, Kind::kBuilt, 1},
                                     {key_b, 1, Kind::kBuilt, 1}};
  EXPECT_EQ(told, g_requests);
  for (LeafGraph* graph : {a, b, a_again, c, b_again}) graph->Release();
}

// What each request did, as the observer is told it: served from the cache,
// built, extended in place, rebuilt with the union beside a holder, failed.
TEST_F(LeafGraphManagerTest, ObserverIsToldWhatEachRequestDid) {
  StartManager();
  g_requests.clear();
  LeafGraphManager::SetRequestObserver(RecordRequest);
  LeafGraph* held = Graph(kMapA, 10, Profile::kFastest, 1);
  LeafGraph* again = Graph(kMapA, 10, Profile::kFastest, 1);
  again->Release();
  LeafGraph* wider = Graph(kMapA, 10, Profile::kFastest, 8);
  held->Release();
  wider->Release();
  LeafGraph* extended = Graph(kMapA, 10, Profile::kFastest, 2);
  extended->Release();
  LeafGraph* none = nullptr;
  EXPECT_NE(kErrNone, manager_->GetGraph(10, 77, Profile::kFastest, 1, &none));
  LeafGraphManager::SetRequestObserver(nullptr);
  const uint64_t key = LeafGraphManager::CacheKey(10, kMapA, Profile::kFastest);
  const std::vector<Request> told = {{key, 1, Kind::kBuilt, 1},
                                     {key, 1, Kind::kCached, 1},
                                     {key, 8, Kind::kRebuilt, 9},
                                     {key, 2, Kind::kExtended, 11},
                                     {LeafGraphManager::CacheKey(10, 77, Profile::kFastest), 1, Kind::kBuilt, 0}};
  EXPECT_EQ(told, g_requests);
}

// Whether a lookup would be served from the cache, asked without counting
// as a use: true only for a cached graph of the leaf, map and profile with
// every set asked for; asking loads nothing and leaves the order, so the
// graph a GetGraph would have made most recent is still the one evicted.
TEST_F(LeafGraphManagerTest, CachedGraphIsToldWithoutTouchingTheCache) {
  StartManager(MapA(), 2);
  EXPECT_FALSE(manager_->HasCachedGraph(10, kMapA, Profile::kFastest, 1));
  Graph(kMapA, 10, Profile::kFastest, 1)->Release();
  LeafGraph* b = Graph(kMapA, 11, Profile::kFastest, 3);
  ASSERT_NE(nullptr, b);
  b->Release();
  struct Ask {
    uint32_t leaf;
    uint16_t map;
    Profile profile;
    uint8_t sets;
    bool cached;
  };
  const Ask kAsks[] = {
      {10, kMapA, Profile::kFastest, 1, true},   {11, kMapA, Profile::kFastest, 1, true},
      {11, kMapA, Profile::kFastest, 3, true},   {10, kMapA, Profile::kFastest, 3, false},
      {10, kMapA, Profile::kShortest, 1, false}, {10, kMapB, Profile::kFastest, 1, false},
      {12, kMapA, Profile::kFastest, 1, false},
  };
  for (const Ask& ask : kAsks) {
    EXPECT_EQ(ask.cached, manager_->HasCachedGraph(ask.leaf, ask.map, ask.profile, ask.sets))
        << ask.leaf << " " << ask.map << " " << static_cast<int>(ask.profile) << " " << int{ask.sets};
  }
  EXPECT_EQ(2u, manager_->GetGraphLoadCount());
  // Leaf 10 was asked about last but is still the least recently used.
  Graph(kMapB, 10, Profile::kFastest, 1)->Release();
  EXPECT_FALSE(manager_->HasCachedGraph(10, kMapA, Profile::kFastest, 1));
  EXPECT_TRUE(manager_->HasCachedGraph(11, kMapA, Profile::kFastest, 1));
  EXPECT_EQ(kErrNone, manager_->ClearCache());
  EXPECT_FALSE(manager_->HasCachedGraph(11, kMapA, Profile::kFastest, 1));
}

// A lookup that never loads: for a cached graph with every set asked for
// it is GetGraph (the same graph, a reference for the caller, a use that
// makes it the most recent), for anything else kErrNotFound with nothing
// loaded and the order as it was.
TEST_F(LeafGraphManagerTest, CachedGraphLookupIsAGetGraphThatNeverLoads) {
  StartManager(MapA(), 2);
  LeafGraph* a = Graph(kMapA, 10, Profile::kFastest, 1);
  LeafGraph* b = Graph(kMapA, 11, Profile::kFastest, 3);
  ASSERT_TRUE(a && b);
  struct Ask {
    uint32_t leaf;
    uint16_t map;
    Profile profile;
    uint8_t sets;
    LeafGraph* graph;  // null: not cached with those sets
  };
  const Ask kAsks[] = {
      {10, kMapA, Profile::kFastest, 3, nullptr},  {10, kMapA, Profile::kShortest, 1, nullptr},
      {10, kMapB, Profile::kFastest, 1, nullptr},  {12, kMapA, Profile::kFastest, 1, nullptr},
      {11, kMapA, Profile::kFastest, 2, b},        {10, kMapA, Profile::kFastest, 1, a},
  };
  for (const Ask& ask : kAsks) {
    SCOPED_TRACE(::testing::Message() << ask.leaf << " " << ask.map << " " << static_cast<int>(ask.profile) << " "
                                      << int{ask.sets});
    const int32_t references = ask.graph != nullptr ? ask.graph->GetReferenceCount() : 0;
    LeafGraph* got = reinterpret_cast<LeafGraph*>(1);
    const ErrorType error = manager_->GetCachedGraph(ask.leaf, ask.map, ask.profile, ask.sets, &got);
    EXPECT_EQ(ask.graph != nullptr ? kErrNone : kErrNotFound, error);
    EXPECT_EQ(ask.graph, got);
    if (got == nullptr) continue;
    EXPECT_EQ(references + 1, got->GetReferenceCount());
    EXPECT_TRUE(manager_->IsMostRecentGraph(got));
    got->Release();
  }
  EXPECT_EQ(2u, manager_->GetGraphLoadCount());
  EXPECT_EQ(2u, manager_->GetCachedGraphCount());
  // A was used last (the misses after B's use changed nothing): a third
  // graph evicts B.
  Graph(kMapB, 10, Profile::kFastest, 1)->Release();
  EXPECT_TRUE(manager_->HasCachedGraph(10, kMapA, Profile::kFastest, 1));
  EXPECT_FALSE(manager_->HasCachedGraph(11, kMapA, Profile::kFastest, 1));
  a->Release();
  b->Release();
}

// The graph an iterator may stay on without asking the manager: the one the
// last GetGraph handed out while it is the cache's most recently used. Each
// step below is one call, then which of A (leaf 10) and B (leaf 11) is it.
TEST_F(LeafGraphManagerTest, MostRecentGraphFollowsTheCacheOrder) {
  StartManager(MapA(), 2);
  LeafGraph* a = Graph(kMapA, 10, Profile::kFastest, 1);
  LeafGraph* b = Graph(kMapA, 11, Profile::kFastest, 1);
  ASSERT_TRUE(a && b);
  struct Step {
    const char* what;
    std::function<void()> call;
    bool a_most_recent;
    bool b_most_recent;
  };
  const Step steps[] = {
      {"B handed out last", [] {}, false, true},
      {"A from the cache", [&] { Graph(kMapA, 10, Profile::kFastest, 1)->Release(); }, true, false},
      {"plain lookups set", [] { LeafGraphManager::SetPlainLookups(true); }, false, false},
      {"plain lookups cleared", [] { LeafGraphManager::SetPlainLookups(false); }, true, false},
      // A held by this test and the cache: a wider A is a new graph.
      {"A with more sets", [&] { Graph(kMapA, 10, Profile::kFastest, 3)->Release(); }, false, false},
      {"B again", [&] { Graph(kMapA, 11, Profile::kFastest, 1)->Release(); }, false, true},
      {"a refused map", [&] {
         LeafGraph* none = nullptr;
         EXPECT_NE(kErrNone, manager_->GetGraph(10, 77, Profile::kFastest, 1, &none));
       }, false, false},
      {"B again", [&] { Graph(kMapA, 11, Profile::kFastest, 1)->Release(); }, false, true},
      {"the cache emptied", [&] { EXPECT_EQ(kErrNone, manager_->ClearCache()); }, false, false},
      {"B loaded again", [&] { Graph(kMapA, 11, Profile::kFastest, 1)->Release(); }, false, false},
      {"low memory", [&] { EXPECT_EQ(kErrNone, manager_->OnLowMemory()); }, false, false},
  };
  for (const Step& step : steps) {
    step.call();
    EXPECT_EQ(step.a_most_recent, manager_->IsMostRecentGraph(a)) << step.what;
    EXPECT_EQ(step.b_most_recent, manager_->IsMostRecentGraph(b)) << step.what;
  }
  EXPECT_FALSE(manager_->IsMostRecentGraph(nullptr));
  a->Release();
  b->Release();
}

TEST_F(LeafGraphManagerTest, CacheKeyHoldsEveryLeafBit) {
  // Leaves 0x10 and 0x40010 of one map: the same low 18 bits.
  formats::RoadNetworkBuilder wide("mapA");
  wide.Leaf(0x10).Box(0, 0, 12, 12);
  wide.Leaf(0x10).Node(100, 100);
  wide.Leaf(0x10).Node(400, 100);
  wide.Leaf(0x10).Edge(formats::EdgeModel::InLeaf(0, 1));
  wide.Leaf(0x40010).Box(4096, 0, 12, 12);
  wide.Leaf(0x40010).Node(5000, 100);
  StartManager(wide);
  LeafGraph* low = Graph(kMapA, 0x10, Profile::kFastest, 1);
  LeafGraph* high = Graph(kMapA, 0x40010, Profile::kFastest, 1);
  ASSERT_TRUE(low && high);
  EXPECT_NE(low, high);
  EXPECT_EQ(0x10u, low->GetLeafId());
  EXPECT_EQ(0x40010u, high->GetLeafId());
  EXPECT_EQ(2u, low->GetNodeCount());
  EXPECT_EQ(1u, high->GetNodeCount());
  low->Release();
  high->Release();
  EXPECT_NE(LeafGraphManager::CacheKey(0x10, 1, Profile::kFastest),
            LeafGraphManager::CacheKey(0x40010, 1, Profile::kFastest));
}

TEST_F(LeafGraphManagerTest, MapsConnectedByTheirDatasetCodes) {
  StartManager();
  EXPECT_TRUE(manager_->AreMapsConnected(kMapA, kMapB));
  EXPECT_TRUE(manager_->AreMapsConnected(kMapB, kMapA));
  EXPECT_FALSE(manager_->AreMapsConnected(kMapA, kMapC));
  EXPECT_TRUE(manager_->AreMapsConnected(44, 44));
  EXPECT_FALSE(manager_->AreMapsConnected(kMapA, 44));
}

TEST_F(LeafGraphManagerTest, ProductsAndLowMemoryEmptyTheCache) {
  StartManager();
  for (uint16_t map : {kMapA, kMapB, kMapC}) Graph(map, 10, Profile::kFastest, 1)->Release();
  EXPECT_EQ(3u, manager_->GetCachedGraphCount());
  // A product that is not a road map changes nothing.
  products::File* other = new products::File(9);
  EXPECT_EQ(kErrNone, manager_->Load(other));
  EXPECT_EQ(kErrNone, manager_->Unload(other));
  EXPECT_EQ(3u, manager_->GetCachedGraphCount());
  other->Release();
  // Unloading map C empties the whole cache, A's and B's graphs too.
  EXPECT_EQ(kErrNone, registry_.Remove(mapC_));
  EXPECT_EQ(0u, manager_->GetCachedGraphCount());
  LeafGraph* graph = nullptr;
  EXPECT_EQ(kErrInvalidMapId, manager_->GetGraph(10, kMapC, Profile::kFastest, 1, &graph));
  EXPECT_EQ(nullptr, graph);
  Graph(kMapA, 10, Profile::kFastest, 1)->Release();
  EXPECT_EQ(kErrNone, manager_->OnLowMemory());
  EXPECT_EQ(0u, manager_->GetCachedGraphCount());
  Graph(kMapA, 10, Profile::kFastest, 1)->Release();
  EXPECT_EQ(kErrNone, manager_->ClearCache());
  EXPECT_EQ(0u, manager_->GetCachedGraphCount());
}

// The edge pages of graphs that die are kept for the next graphs; every way
// the cache is emptied gives them back to the memory manager with the cached
// graphs' pages.
TEST_F(LeafGraphManagerTest, EmptyingTheCacheGivesTheSparePagesBack) {
  StartManager();
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  struct Case {
    const char* name;
    std::function<ErrorType()> empty;
  };
  const Case cases[] = {
      {"ClearCache", [&] { return manager_->ClearCache(); }},
      {"OnLowMemory", [&] { return manager_->OnLowMemory(); }},
      {"a map unloaded", [&] { return registry_.Remove(mapC_); }},
  };
  for (const Case& c : cases) {
    Graph(kMapA, 10, Profile::kFastest, 7)->Release();
    LeafGraph* dying = nullptr;
    ASSERT_EQ(kErrNone, manager_->CreateGraph(11, kMapA, Profile::kFastest, 7, &dying)) << c.name;
    dying->Release();
    const uint32_t spare = manager_->GetSparePages()->PageCount();
    EXPECT_LT(0u, spare) << c.name;
    // The next graph built takes them.
    ASSERT_EQ(kErrNone, manager_->CreateGraph(11, kMapA, Profile::kFastest, 7, &dying)) << c.name;
    EXPECT_EQ(0u, manager_->GetSparePages()->PageCount()) << c.name;
    dying->Release();
    EXPECT_EQ(spare, manager_->GetSparePages()->PageCount()) << c.name;
    const uint32_t free_before = memory->GetFreePageCount();
    EXPECT_EQ(kErrNone, c.empty()) << c.name;
    EXPECT_EQ(0u, manager_->GetCachedGraphCount()) << c.name;
    EXPECT_EQ(0u, manager_->GetSparePages()->PageCount()) << c.name;
    EXPECT_LE(free_before + spare, memory->GetFreePageCount()) << c.name;
  }
}

// A pool hands out nodes from the pages it holds (its first page, and the
// used pages a Reset keeps) without asking the memory manager: the nodes
// Allocate would give, in its order, then null with no page taken and no
// line written.
TEST_F(LeafGraphManagerTest, HeldNodesComeFromThePagesThePoolHoldsAlone) {
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  const auto pages_out = [&] { return memory->GetPagesAllocated() - memory->GetFreePageCount(); };
  constexpr uint32_t kNodeSize = 72;
  platform::android::LogCapture capture;
  EdgePagePool pool;
  ASSERT_EQ(kErrNone, pool.Construct(kNodeSize));
  const uint32_t held_pages = pages_out();
  // Every node of the held pages, then null.
  const auto take_held = [&] {
    std::vector<unsigned char*> nodes;
    while (unsigned char* node = static_cast<unsigned char*>(pool.AllocateHeld())) nodes.push_back(node);
    EXPECT_EQ(nullptr, pool.AllocateHeld());
    return nodes;
  };
  const std::vector<unsigned char*> first = take_held();
  const uint32_t per_page = (memory->GetPageSize() - EdgePagePool::kHeadBytes) / kNodeSize;
  ASSERT_EQ(per_page, first.size());
  for (size_t i = 1; i < first.size(); ++i) EXPECT_EQ(first[i - 1] + kNodeSize, first[i]) << i;
  EXPECT_EQ(held_pages, pages_out());
  // A second page only through Allocate; both are held after a Reset.
  unsigned char* second_page = static_cast<unsigned char*>(pool.Allocate());
  ASSERT_NE(nullptr, second_page);
  EXPECT_EQ(held_pages + 1, pages_out());
  EXPECT_EQ(per_page - 1, take_held().size());
  pool.Reset();
  const std::vector<unsigned char*> again = take_held();
  ASSERT_EQ(2 * per_page, again.size());
  EXPECT_EQ(second_page, again.front());  // the newest page comes first
  EXPECT_EQ(first.front(), again[per_page]);
  EXPECT_EQ(held_pages + 1, pages_out());
  EXPECT_TRUE(capture.Records().empty()) << capture.Texts();
}

// The stash keeps at most kSlots chains, each cut to kMaxChainBytes; what it
// does not keep, and all it keeps on Release, goes back to the memory manager.
TEST_F(LeafGraphManagerTest, SparePagesKeepAFewBoundedChains) {
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  const uint32_t page_size = memory->GetPageSize();
  const uint32_t longest = SparePages::kMaxChainBytes / page_size;
  ASSERT_LT(0u, longest);
  const uint32_t free_at_start = memory->GetFreePageCount();
  const auto chain = [&](uint32_t pages) {
    EdgePageHead* head = nullptr;
    for (uint32_t i = 0; i < pages; ++i) {
      EdgePageHead* page = static_cast<EdgePageHead*>(memory->AllocPage());
      EXPECT_NE(nullptr, page);
      if (page == nullptr) break;
      page->next = head;
      head = page;
    }
    if (head != nullptr) {
      head->chainPages = pages;
      head->pageSize = page_size;
    }
    return head;
  };
  {
    SparePages spares;
    spares.Put(chain(longest + 5));  // cut to `longest`
    EXPECT_EQ(longest, spares.PageCount());
    for (uint32_t i = 1; i < SparePages::kSlots; ++i) spares.Put(chain(2));
    EXPECT_EQ(longest + 2 * (SparePages::kSlots - 1), spares.PageCount());
    spares.Put(chain(3));  // no slot left
    EXPECT_EQ(longest + 2 * (SparePages::kSlots - 1), spares.PageCount());
    EdgePageHead* taken = spares.Take();
    ASSERT_NE(nullptr, taken);
    const uint32_t taken_pages = taken->chainPages;
    uint32_t linked = 0;
    for (EdgePageHead* page = taken; page != nullptr; page = page->next) ++linked;
    EXPECT_EQ(taken_pages, linked);
    EXPECT_EQ(longest + 2 * (SparePages::kSlots - 1) - taken_pages, spares.PageCount());
    SparePages::FreeChain(taken);
    spares.Release();
    EXPECT_EQ(0u, spares.PageCount());
    EXPECT_EQ(nullptr, spares.Take());
  }
  EXPECT_EQ(free_at_start, memory->GetFreePageCount());
}

TEST_F(LeafGraphManagerTest, DestructorReleasesCachedGraphsAndTheirMaps) {
  StartManager();
  const int32_t before = mapA_->GetReferenceCount();
  Graph(kMapA, 10, Profile::kFastest, 1)->Release();
  Graph(kMapA, 11, Profile::kFastest, 1)->Release();
  EXPECT_EQ(before + 2, mapA_->GetReferenceCount());
  LeafGraphManager::DestroyInstance();
  // The registry's reference and the graphs' are gone; the test's stays.
  EXPECT_EQ(before - 1, mapA_->GetReferenceCount());
}

TEST_F(LeafGraphManagerTest, JunctionPoint) {
  StartManager();
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_EQ(kErrNone, manager_->GetJunctionPoint(Node(kMapA, 10, A10::s), &x, &y));
  EXPECT_EQ(1000, x);
  EXPECT_EQ(100, y);
  EXPECT_EQ(kErrMapNotFound, manager_->GetJunctionPoint(Node(44, 10, 0), &x, &y));
}

// Holds the memory manager's task thread in one task until it goes out of
// scope. A low-memory notice posted meanwhile waits behind it, and while one
// is pending no other is posted, so no listener runs.
class ParkedNotices {
 public:
  explicit ParkedNotices(memory::MemoryManager* memory) {
    threading::TaskThread* thread = memory->GetTaskThread();
    if (thread == nullptr) return;
    posted_ = thread->PostTask([this] {
                while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                done_.store(true);
                return true;
              }) == kErrNone;
  }
  ~ParkedNotices() {
    release_.store(true);
    while (posted_ && !done_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool posted() const { return posted_; }

 private:
  std::atomic<bool> release_{false};
  std::atomic<bool> done_{false};
  bool posted_ = false;
};

TEST_F(LeafGraphManagerTest, ExhaustedBudgetClearsTheCacheAndRetries) {
  StartManager();
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  // The memory manager's own low-memory notice would run its listeners on its
  // thread at any moment: emptying this cache while the graphs are being
  // cached, or letting the data cache allocate the blocks GetGraph's retry
  // has just freed (a busy machine delays it). This test wants the retry
  // alone, so the manager stops listening and the notices wait until the end.
  ASSERT_EQ(kErrNone, memory->UnregisterListener(manager_));
  ParkedNotices parked(memory);
  ASSERT_TRUE(parked.posted());
  // Cache graphs, then take every block and page the budget has left. Their
  // edges sit on pages, so it takes a few graphs to free the blocks the
  // retry needs besides.
  uint32_t cached = 0;
  for (Profile profile : {Profile::kFastest, Profile::kShortest, Profile::kPedestrian}) {
    for (uint16_t map : {kMapA, kMapB, kMapC}) {
      if (map != kMapA || profile != Profile::kFastest) Graph(map, 10, profile, 7)->Release();
      if (map == kMapA) Graph(map, 11, profile, 7)->Release();
      cached += map == kMapA ? 2 : 1;
    }
  }
  ASSERT_EQ(cached - 1, manager_->GetCachedGraphCount());
  std::vector<void*> blocks;
  std::vector<void*> pages;
  for (size_t size : {65536u, 4096u, 256u, 16u}) {
    for (void* block = memory->Alloc(size); block != nullptr; block = memory->Alloc(size)) blocks.push_back(block);
  }
  for (void* page = memory->AllocPage(); page != nullptr; page = memory->AllocPage()) pages.push_back(page);
  LeafGraph* graph = nullptr;
  EXPECT_EQ(kErrNone, manager_->GetGraph(10, kMapA, Profile::kFastest, 7, &graph));
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(1u, manager_->GetCachedGraphCount());
  graph->Release();
  for (void* block : blocks) memory->Free(block);
  for (void* page : pages) memory->FreePage(page);
  ASSERT_EQ(kErrNone, memory->RegisterListener(manager_));
}

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
