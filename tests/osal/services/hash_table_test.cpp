/*
 * Exercises the hash table through its C functions: the bucket counts it picks, the moment it
 * grows, and whether lookup and removal go by the whole key rather than by the bucket. The tables
 * store plain pointers to variables owned by the test, so comparing addresses tells which entry
 * came back.
 */
#include <gtest/gtest.h>

#include <map>

#include "osal/osal_hash_table.h"

namespace {

// The context is the caller's map. A key visited twice would overwrite its own entry, so the map's
// size counts distinct keys, not calls.
void Collect(OsalHashKey key, void* value, void* context) {
  (*static_cast<std::map<OsalHashKey, void*>*>(context))[key] = value;
}

TEST(OsalHashTableTest, SizesFollowThePrimeTable) {
  // The chosen size is a prime strictly above the request: 22 gives 23, but 23 itself moves on to
  // 29, and 29 to 31.
  struct Case {
    uint32_t requested;
    uint32_t buckets;
  } cases[] = {{0, 23}, {22, 23}, {23, 29}, {28, 29}, {29, 31}, {53, 97}};
  for (const Case& c : cases) {
    OsalHashTable* table = OsalHashTableCreate(c.requested, nullptr);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(c.buckets, table->bucket_count) << "requested " << c.requested;
    OsalHashTableDestroy(table);
  }
}

TEST(OsalHashTableTest, GrowsWhenTheTwentyFourthEntryOfTwentyNineBucketsArrives) {
  OsalHashTable* table = OsalHashTableCreate(23, nullptr);
  ASSERT_EQ(29u, table->bucket_count);
  static int values[24];
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(kOsalHashTableInserted, OsalHashTableInsert(table, 1000 + i, &values[i]));
  }
  // 23 entries in 29 buckets (about 79 %) leave the size alone; the next one (about 83 %) triggers
  // growth, reported by the insert's own return value.
  EXPECT_EQ(29u, table->bucket_count);
  EXPECT_EQ(kOsalHashTableGrew, OsalHashTableInsert(table, 1023, &values[23]));
  EXPECT_EQ(31u, table->bucket_count);
  // Growth changes the bucket count, so entries stored before it must still be found afterwards.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(&values[i], OsalHashTableFind(table, 1000 + i)) << i;
  std::map<OsalHashKey, void*> seen;
  OsalHashTableForEach(table, Collect, &seen);
  EXPECT_EQ(24u, seen.size());
  OsalHashTableDestroy(table);
}

TEST(OsalHashTableTest, RemoveUnlinksOnlyThatKeyAndWholeKeysAreCompared) {
  OsalHashTable* table = OsalHashTableCreate(23, nullptr);
  int a = 0, b = 0, c = 0;
  // 1 and 24 share a bucket under a hash that ignores the key's value.
  OsalHashTable* same_bucket = OsalHashTableCreate(23, [](OsalHashKey, uint32_t) -> uint32_t { return 0; });
  OsalHashTableInsert(same_bucket, 1, &a);
  OsalHashTableInsert(same_bucket, 24, &b);
  EXPECT_EQ(&b, OsalHashTableRemove(same_bucket, 24));
  EXPECT_EQ(&a, OsalHashTableFind(same_bucket, 1));
  EXPECT_EQ(nullptr, OsalHashTableFind(same_bucket, 24));
  EXPECT_EQ(nullptr, OsalHashTableRemove(same_bucket, 24));
  EXPECT_EQ(1u, same_bucket->count);
  OsalHashTableDestroy(same_bucket);

  // Pointer-sized keys that agree in their low 32 bits stay distinct.
  OsalHashKey low = 7;
  // With 64-bit keys this is 4294967303, whose low half is 7 like the other key. A 32-bit key
  // cannot hold that, so 8 merely serves as a second key there.
  OsalHashKey high = sizeof(OsalHashKey) > 4 ? static_cast<OsalHashKey>((static_cast<uint64_t>(1) << 32) | 7) : 8;
  OsalHashTableInsert(table, low, &a);
  OsalHashTableInsert(table, high, &c);
  EXPECT_EQ(&a, OsalHashTableFind(table, low));
  EXPECT_EQ(&c, OsalHashTableFind(table, high));
  EXPECT_EQ(&a, OsalHashTableRemove(table, low));
  EXPECT_EQ(&c, OsalHashTableFind(table, high));
  OsalHashTableDestroy(table);
}

}  // namespace
