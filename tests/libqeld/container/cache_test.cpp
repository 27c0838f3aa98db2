/*
 * Exercises Cache, which stores plain values, and RcBaseCache, which also holds references on the
 * objects put into it. The tests drive Construct, Insert, Get and MakeEmpty through their error
 * codes. A successful Get refreshes an entry, and inserting into a full cache drops the entry that
 * has gone unused longest. The last test keeps a vector of keys beside the cache and compares
 * sizes after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/container/cache.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;

// A reference-counted object that records its count, so the test sees
// exactly which references the cache takes and drops.
class Counted {
 public:
  void AddRef() { ++references; }
  void Release() { --references; }
  int references = 0;
};

class CacheTest : public MemoryManagerFixture {};

TEST_F(CacheTest, LeastRecentlyUsedEntryIsEvicted) {
  Cache<char, int> cache;
  ASSERT_EQ(kErrNone, cache.Construct(2));
  ASSERT_EQ(kErrNone, cache.Insert('A', 1));
  ASSERT_EQ(kErrNone, cache.Insert('B', 2));
  int value = 0;
  ASSERT_EQ(kErrNone, cache.Get('A', &value));  // A becomes the most recent
  EXPECT_EQ(1, value);
  ASSERT_EQ(kErrNone, cache.Insert('C', 3));  // evicts B
  EXPECT_EQ(2u, cache.Count());
  EXPECT_EQ(kErrNotFound, cache.Get('B', &value));
  ASSERT_EQ(kErrNone, cache.Get('C', &value));
  EXPECT_EQ(3, value);
  {
    // The refused insertion is checked twice: it is logged under its error name, and the Get below
    // still reads 1, not 9.
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrAlreadyExists, cache.Insert('A', 9));
    EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrAlreadyExists]"));
  }
  // Besides reading the value, this puts A ahead of C, which the Get above had made the most
  // recent.
  ASSERT_EQ(kErrNone, cache.Get('A', &value));
  EXPECT_EQ(1, value);
  // A was used last, so C goes next.
  ASSERT_EQ(kErrNone, cache.Insert('D', 4));
  EXPECT_EQ(kErrNotFound, cache.Get('C', &value));
  EXPECT_EQ(kErrNone, cache.MakeEmpty());
  EXPECT_EQ(0u, cache.Count());
  EXPECT_EQ(kErrNotFound, cache.Get('A', &value));
  // An emptied cache takes entries again without a second Construct.
  ASSERT_EQ(kErrNone, cache.Insert('A', 5));
}

TEST_F(CacheTest, ZeroCapacityIsRefused) {
  Cache<uint32_t, int> cache;
  EXPECT_EQ(kErrArgument, cache.Construct(0));
  RcBaseCache<uint32_t, Counted*> objects;
  EXPECT_EQ(kErrArgument, objects.Construct(0));
}

TEST_F(CacheTest, RcBaseCacheHoldsOneReferencePerEntry) {
  // Counts start at 0, so each one reads directly as the references held by the cache and by a
  // caller of Get. The objects are declared outside the block because the cache still calls
  // Release on them when it is destroyed.
  Counted first;
  Counted second;
  Counted third;
  {
    RcBaseCache<uint32_t, Counted*> cache;
    ASSERT_EQ(kErrNone, cache.Construct(2));
    ASSERT_EQ(kErrNone, cache.Insert(10, &first));
    ASSERT_EQ(kErrNone, cache.Insert(20, &second));
    EXPECT_EQ(1, first.references);
    Counted* got = nullptr;
    ASSERT_EQ(kErrNone, cache.Get(10, &got));  // one more, for the caller
    EXPECT_EQ(&first, got);
    EXPECT_EQ(2, first.references);
    // The caller's reference has to go back by hand; otherwise the count after MakeEmpty would be
    // 1, not 0.
    got->Release();
    ASSERT_EQ(kErrNone, cache.Insert(30, &third));  // evicts 20
    EXPECT_EQ(0, second.references);
    EXPECT_EQ(1, third.references);
    EXPECT_EQ(kErrAlreadyExists, cache.Insert(30, &third));
    EXPECT_EQ(1, third.references);  // a refused insertion takes nothing
    ASSERT_EQ(kErrNone, cache.MakeEmpty());
    EXPECT_EQ(0, first.references);
    EXPECT_EQ(0, third.references);
    ASSERT_EQ(kErrNone, cache.Insert(40, &second));
  }  // the cache gives back what it still holds
  EXPECT_EQ(0, second.references);
}

TEST_F(CacheTest, EntriesAndRecencyStayInStepOverManyOperations) {
  Cache<uint32_t, uint32_t> cache;
  ASSERT_EQ(kErrNone, cache.Construct(8));
  // A reference model: the most recently used key first.
  std::vector<uint32_t> recency;
  for (uint32_t step = 0; step < 400; ++step) {
    const uint32_t key = (step * 7919u) % 23u;
    uint32_t value = 0;
    auto at = std::find(recency.begin(), recency.end(), key);
    if (at != recency.end()) {
      ASSERT_EQ(kErrNone, cache.Get(key, &value));
      EXPECT_EQ(key * 2, value);
      recency.erase(at);
    } else {
      ASSERT_EQ(kErrNotFound, cache.Get(key, &value));
      ASSERT_EQ(kErrNone, cache.Insert(key, key * 2));
      // The model evicts as the cache does: at 8 keys the last one, unused longest, leaves before
      // the new key goes to the front, so both sizes stay at 8.
      if (recency.size() == 8) recency.pop_back();
    }
    recency.insert(recency.begin(), key);
    ASSERT_EQ(recency.size(), cache.Count());
  }
}

}  // namespace
}  // namespace container
}  // namespace libqeld
