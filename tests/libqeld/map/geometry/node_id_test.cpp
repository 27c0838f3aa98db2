// Node identifiers: field packing, the refused leaf id, enumeration order,
// same-leaf tests and ordering; edge identifier packing.
#include "libqeld/map/node_id.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/android/log_capture.h"

namespace libqeld {
namespace map {
namespace {

// Pins down an identifier made of a 32-bit node index, a 22-bit leaf id and a 10-bit map id, with
// reserved invalid values in these fields. The tests fill ids through Set, then read the fields
// back, step them or compare them. Edge identifiers are plain numbers, checked against literal
// values.
TEST(NodeIdTest, DefaultIsInvalidWithEveryFieldInvalid) {
  NodeId id;
  EXPECT_FALSE(id.IsValid());
  EXPECT_EQ(0x7FFFFFFFu, id.GetNodeIndex());
  EXPECT_EQ(0x3FFFFFu, id.GetLeafId());
  EXPECT_EQ(1023, id.GetMapId());
  EXPECT_EQ(NodeId::kInvalid, id.GetValue());
}

TEST(NodeIdTest, SetTable) {
  struct Case {
    uint32_t node;
    uint32_t leaf;
    uint16_t map;
    ErrorType result;
    uint32_t node_after;
    uint32_t leaf_after;
    uint16_t map_after;
  };
  const Case cases[] = {
      {5, 0x3FFFFF, 1, kErrNone, 5, 0x3FFFFF, 1},              // the invalid leaf id fits its field
      {5, 0x400000, 1, kErrInvalidLeafId, 5, 0x3FFFFF, 1023},  // node stored, leaf and map kept
      {0, 0, 1022, kErrNone, 0, 0, 1022},
      {0xFFFFFFFF, 7, 0x7FF, kErrNone, 0xFFFFFFFF, 7, 0x3FF},  // low 10 bits of the map id
  };
  for (const Case& c : cases) {
    // A fresh id per row makes the fields that a refused Set keeps show their defaults, 0x3FFFFF
    // and 1023. A fresh capture keeps one row's error text from counting for the next.
    platform::android::LogCapture log;
    NodeId id;
    EXPECT_EQ(c.result, id.Set(c.node, c.leaf, c.map)) << c.leaf;
    EXPECT_EQ(c.node_after, id.GetNodeIndex());
    EXPECT_EQ(c.leaf_after, id.GetLeafId());
    EXPECT_EQ(c.map_after, id.GetMapId());
    EXPECT_EQ(c.result != kErrNone, log.Texts().find("kErrInvalidLeafId") != std::string::npos);
  }
}

TEST(NodeIdTest, IncrementWalksNodesThenLeavesAndKeepsTheMap) {
  struct Case {
    uint32_t node;
    uint32_t leaf;
    uint32_t node_after;
    uint32_t leaf_after;
  };
  // The step skips the invalid values: after node 0x7FFFFFFE comes node 0 of the next leaf, not
  // 0x7FFFFFFF, and after leaf 0x3FFFFE comes leaf 0, not 0x3FFFFF.
  const Case cases[] = {
      {0, 9, 1, 9},
      {0x7FFFFFFD, 9, 0x7FFFFFFE, 9},
      {0x7FFFFFFE, 9, 0, 10},
      {0x7FFFFFFE, 0x3FFFFE, 0, 0},
  };
  for (const Case& c : cases) {
    NodeId id;
    ASSERT_EQ(kErrNone, id.Set(c.node, c.leaf, 5));
    id.Increment();
    EXPECT_EQ(c.node_after, id.GetNodeIndex());
    EXPECT_EQ(c.leaf_after, id.GetLeafId());
    EXPECT_EQ(5, id.GetMapId());
  }
}

TEST(NodeIdTest, SameLeafIgnoresNodesButNeedsAValidOther) {
  NodeId a;
  NodeId b;
  NodeId invalid;
  ASSERT_EQ(kErrNone, a.Set(1, 4, 2));
  ASSERT_EQ(kErrNone, b.Set(9, 4, 2));
  // Set accepts the invalid node index, since it refuses only leaf ids too wide for their field.
  // IsInSameLeaf must therefore reject this id itself, although leaf and map match.
  ASSERT_EQ(kErrNone, invalid.Set(NodeId::kInvalidNodeIndex, 4, 2));
  EXPECT_TRUE(a.IsInSameLeaf(b));
  EXPECT_FALSE(a.IsInSameLeaf(invalid));
  NodeId other_map;
  ASSERT_EQ(kErrNone, other_map.Set(1, 4, 3));
  EXPECT_FALSE(a.IsInSameLeaf(other_map));
}

TEST(NodeIdTest, OrderIsMapThenLeafThenNode) {
  NodeId low;
  NodeId high;
  // The largest valid node and leaf in map 1 meet zeros in map 2, so only the map can make this id
  // the smaller one.
  ASSERT_EQ(kErrNone, low.Set(0x7FFFFFFE, 0x3FFFFE, 1));
  ASSERT_EQ(kErrNone, high.Set(0, 0, 2));
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
}

TEST(EdgeIdTest, PackingKeepsLow24NodeBitsAndLow8RankBits) {
  EXPECT_EQ(0x0000000A00000102ull, MakeEdgeId(10, 1, 2));
  // The leaf sits above bit 32, the node in bits 8 to 31 and the rank in bits 0 to 7. Here
  // 0x12FFFFFF is cut to 0xFFFFFF and 0x3FF to 0xFF, so nodes 2^24 apart share an id.
  EXPECT_EQ(0x0000000AFFFFFFFFull, MakeEdgeId(10, 0x12FFFFFF, 0x3FF));
  EXPECT_EQ(0x003FFFFE00000000ull, MakeEdgeId(0x3FFFFE, 0x1000000, 0x100));
}

}  // namespace
}  // namespace map
}  // namespace libqeld
