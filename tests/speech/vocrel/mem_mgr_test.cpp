// MemMgr: creation limits, first-fit from the last block with and without a
// split, merging on free in every neighbour combination, realloc and calloc.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/mem_mgr.h"

namespace vocrel {
namespace {

// The record's first/last links and each block's (used, size) in address order.
struct Block {
  uint32_t used;
  int32_t size;
  bool operator==(const Block& o) const { return used == o.used && size == o.size; }
};

std::vector<Block> Blocks(MemMgr* m) {
  std::vector<Block> out;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(m);
  uint32_t offset;
  std::memcpy(&offset, base, 4);
  while (offset != 0) {
    Block b;
    std::memcpy(&b.used, base + offset, 4);
    std::memcpy(&b.size, base + offset + 4, 4);
    out.push_back(b);
    std::memcpy(&offset, base + offset + 12, 4);
  }
  return out;
}

uint32_t LastLink(MemMgr* m) {
  uint32_t last;
  std::memcpy(&last, reinterpret_cast<const uint8_t*>(m) + 4, 4);
  return last;
}

struct Arena {
  alignas(8) uint8_t bytes[1024];
};

TEST(MemMgr, InitLimits) {
  Arena arena;
  EXPECT_EQ(MemMgr_Init(nullptr, 100), nullptr);
  EXPECT_EQ(MemMgr_Init(arena.bytes + 2, 100), nullptr);
  EXPECT_EQ(MemMgr_Init(arena.bytes, 28), nullptr);
  MemMgr* m = MemMgr_Init(arena.bytes, 29);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Blocks(m), (std::vector<Block>{{0, 0}}));
  EXPECT_EQ(MemMgr_GetFreeSize(m), 0);
  m = MemMgr_Init(arena.bytes, 103);
  EXPECT_EQ(Blocks(m), (std::vector<Block>{{0, 72}}));  // (103 - 28) rounded down to 4
  EXPECT_EQ(MemMgr_GetFreeSize(m), 72);
}

TEST(MemMgr, SplitsFromTheEndAndHandsOutSmallRemaindersWhole) {
  Arena arena;
  MemMgr* m = MemMgr_Init(arena.bytes, 28 + 200);
  void* a = MemMgr_Malloc(m, 10);  // rounded to 12, split
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  EXPECT_EQ(Blocks(m), (std::vector<Block>{{1, 12}, {0, 200 - 16 - 12}}));
  EXPECT_EQ(MemMgr_GetFreeSize(m), 200 - 28);
  // 172 free: a request of 140 leaves 32 spare bytes, so the block goes whole.
  void* b = MemMgr_Malloc(m, 140);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Blocks(m), (std::vector<Block>{{1, 12}, {1, 172}}));
  EXPECT_EQ(MemMgr_GetFreeSize(m), 0);
  EXPECT_EQ(MemMgr_Malloc(m, 1), nullptr);
  MemMgr_Free(m, b);
  EXPECT_EQ(MemMgr_GetFreeSize(m), 172);
  EXPECT_EQ(MemMgr_Malloc(m, 173), nullptr);
  EXPECT_EQ(MemMgr_Malloc(m, -1), nullptr);
}

TEST(MemMgr, FreeMergesWithEveryNeighbourCombination) {
  struct Case {
    const char* name;
    std::vector<int> free_first;  // blocks freed before the one under test
    int freed;
    std::vector<Block> after;
  } cases[] = {
      {"neither", {}, 1, {{1, 40}, {0, 40}, {1, 40}, {0, 832}}},
      {"previous", {0}, 1, {{0, 96}, {1, 40}, {0, 832}}},
      // Block 2 borders the free tail, so freeing it first already merges.
      {"next", {2}, 1, {{1, 40}, {0, 944}}},
      {"both", {0, 2}, 1, {{0, 1000}}},
      {"into the tail", {}, 2, {{1, 40}, {1, 40}, {0, 888}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    MemMgr* m = MemMgr_Init(arena.bytes, 28 + 1000);
    // Allocation walks from the last block: the first request lands at the
    // start of the single free block.
    void* blocks[3];
    for (void*& b : blocks) b = MemMgr_Malloc(m, 40);
    for (int i : c.free_first) MemMgr_Free(m, blocks[i]);
    const int32_t free_before = MemMgr_GetFreeSize(m);
    MemMgr_Free(m, blocks[c.freed]);
    EXPECT_EQ(Blocks(m), c.after);
    int32_t free_payload = 0;
    for (const Block& b : c.after) free_payload += b.used ? 0 : b.size;
    EXPECT_EQ(MemMgr_GetFreeSize(m), free_payload);
    EXPECT_GT(MemMgr_GetFreeSize(m), free_before);
    EXPECT_NE(LastLink(m), 0u);
  }
}

TEST(MemMgr, ReallocAndCalloc) {
  Arena arena;
  MemMgr* m = MemMgr_Init(arena.bytes, 28 + 400);
  char* p = static_cast<char*>(MemMgr_Malloc(m, 8));
  std::memcpy(p, "abcdefg", 8);
  char* q = static_cast<char*>(MemMgr_Realloc(m, p, 100));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "abcdefg");
  EXPECT_EQ(MemMgr_Realloc(m, q, 0), nullptr);
  EXPECT_EQ(MemMgr_Realloc(m, q, 5000), nullptr);
  EXPECT_STREQ(q, "abcdefg");  // the old block stays
  char* r = static_cast<char*>(MemMgr_Realloc(m, q, 4));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, "abcd", 4), 0);

  uint8_t* z = static_cast<uint8_t*>(MemMgr_Calloc(m, 3, 7));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(z[i], 0);
  // A product past 32 bits must not wrap into a small request.
  EXPECT_EQ(MemMgr_Calloc(m, 65536, 65537), nullptr);
  EXPECT_EQ(MemMgr_Calloc(m, -1, 4), nullptr);
}

}  // namespace
}  // namespace vocrel
