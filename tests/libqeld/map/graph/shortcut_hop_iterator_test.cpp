#include "libqeld/map/graph/shortcut_hop_iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/graph/edge_iterator.h"
#include "tests/libqeld/map/graph/graph_fixture.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

// A hop as the test names it: the node it leaves and the one it reaches.
struct Step {
  NodeId from;
  NodeId to;
  uint16_t value;
  uint32_t level;
};

// Each test runs with hops read from held graphs and with the plain way.
class ShortcutHopIteratorTest : public GraphFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    ShortcutHopIterator::SetPlainHops(GetParam());
  }
  void TearDown() override {
    ShortcutHopIterator::SetPlainHops(false);
    GraphFixture::TearDown();
  }

  NodeId A(uint32_t leaf, uint32_t index) { return Node(kMapA, leaf, index); }

  // The hops of the shortcut, each unpacked again down to base edges.
  std::vector<Step> Unpack(const NodeId& start, uint16_t level_index, uint8_t level, uint8_t shortcut_level,
                           NodeId* anchor = nullptr) {
    std::vector<Step> steps;
    ShortcutHopIterator it;
    EXPECT_EQ(kErrNone, it.Prepare(start, level_index, level, shortcut_level, Profile::kFastest));
    if (anchor != nullptr) *anchor = it.GetAnchor();
    EXPECT_EQ(kErrNone, it.Begin());
    NodeId from = it.GetAnchor();
    while (it.HasNext()) {
      const Edge* hop = nullptr;
      uint16_t value = 0;
      EXPECT_EQ(kErrNone, it.Next(&hop, &value));
      if (hop == nullptr) break;
      if (hop->GetShortcutLevel() != 0) {
        // Its position in the iteration at its level, at its source (in
        // the graphs the hop came from: the same sets).
        EdgeIterator edges;
        uint16_t position = 0;
        EXPECT_EQ(kErrNone, edges.Prepare(from, Profile::kFastest, it.GetLoadFlags()));
        EXPECT_EQ(kErrNone, edges.LevelIndexOfEdge(hop, &position));
        const std::vector<Step> inner =
            Unpack(from, position, static_cast<uint8_t>(hop->GetLevel()), static_cast<uint8_t>(hop->GetShortcutLevel()));
        steps.insert(steps.end(), inner.begin(), inner.end());
      } else {
        steps.push_back({from, hop->target, value, hop->GetLevel()});
      }
      from = hop->target;
    }
    return steps;
  }

  static std::string Text(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
      text += std::to_string(step.from.GetLeafId()) + ":" + std::to_string(step.from.GetNodeIndex()) + "->" +
              std::to_string(step.to.GetLeafId()) + ":" + std::to_string(step.to.GetNodeIndex()) + "#" +
              std::to_string(step.value) + " ";
    }
    return text;
  }
};

// The copy cases of Prepare: which copy carries the hops and where the walk
// starts.
struct CopyCase {
  const char* name;
  uint32_t leaf;
  uint32_t node;
  uint16_t level_index;  // at level 1
  uint32_t anchor_leaf;
  uint32_t anchor_node;
  const char* hops;
};

TEST_P(ShortcutHopIteratorTest, CopyCasesUnpackInTravelOrder) {
  StartManager();
  const CopyCase cases[] = {
      // Two-way, not reversed: the copy at p.
      {"direction 3 at p", 10, A10::p, 0, 10, A10::p, "10:0->10:1#0 10:1->10:2#0 "},
      // Its reversed copy at r: the twin carries the hops, from p.
      {"direction 3 reversed at r", 10, A10::r, 0, 10, A10::p, "10:0->10:1#0 10:1->10:2#0 "},
      // One-way into leaf 11: r -> s, then the external copy s -> t.
      {"direction 1 at r", 10, A10::r, 1, 10, A10::r, "10:2->10:3#0 10:3->11:0#1 "},
      // The direction-2 copy at v: the twin at w.
      {"direction 2 in one leaf", 10, A10::v, 0, 10, A10::w, "10:5->10:6#0 "},
      // t's direction-2 record of r -> t: the copy at r.
      {"direction 2 into another leaf", 11, A11::t, 0, 10, A10::r, "10:2->10:3#0 10:3->11:0#1 "},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShortcutHopIterator it;
    ASSERT_EQ(kErrNone, it.Prepare(A(c.leaf, c.node), c.level_index, 1, 1, Profile::kFastest));
    EXPECT_EQ(7, it.GetLoadFlags());
    EXPECT_EQ(A(c.anchor_leaf, c.anchor_node), it.GetAnchor());
    NodeId anchor;
    EXPECT_EQ(c.hops, Text(Unpack(A(c.leaf, c.node), c.level_index, 1, 1, &anchor)));
  }
}

TEST_P(ShortcutHopIteratorTest, LevelTwoUnpacksThroughLevelOne) {
  StartManager();
  ShortcutHopIterator it;
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), 0, 2, 2, Profile::kFastest));
  EXPECT_EQ(6, it.GetLoadFlags());
  ASSERT_EQ(kErrNone, it.Begin());
  std::vector<uint16_t> values;
  std::vector<uint32_t> levels;
  while (it.HasNext()) {
    const Edge* hop = nullptr;
    uint16_t value = 0;
    ASSERT_EQ(kErrNone, it.Next(&hop, &value));
    values.push_back(value);
    levels.push_back(hop->GetShortcutLevel());
  }
  EXPECT_EQ((std::vector<uint16_t>{0, 1}), values);
  EXPECT_EQ((std::vector<uint32_t>{1, 1}), levels);
  // Down to base edges: p -> q -> r -> s -> t.
  EXPECT_EQ("10:0->10:1#0 10:1->10:2#0 10:2->10:3#0 10:3->11:0#1 ", Text(Unpack(A(10, A10::p), 0, 2, 2)));
}

// One iterator prepared again and again, each time right after walking the
// last shortcut (its graphs held, the manager's most recent one among them
// or not), against a new iterator per shortcut: the same anchor, sets,
// shortcut and hops, no graph loaded, and once it goes every graph has the
// references it had. Level 1 and level 2 shortcuts alternate (sets 7 and
// 6), in both leaves, every copy case.
TEST_P(ShortcutHopIteratorTest, IteratorPreparedAgainUnpacksAsANewOne) {
  StartManager();
  struct Shortcut {
    NodeId start;
    uint16_t level_index;
    uint8_t level;
  };
  const Shortcut shortcuts[] = {
      {A(10, A10::p), 0, 1}, {A(10, A10::r), 0, 1}, {A(10, A10::p), 0, 2}, {A(10, A10::r), 1, 1},
      {A(11, A11::t), 0, 1}, {A(10, A10::v), 0, 1}, {A(11, A11::t), 0, 1}, {A(10, A10::p), 0, 2},
      {A(10, A10::w), 0, 1}, {A(10, A10::r), 1, 1},
  };
  const auto walk = [](ShortcutHopIterator* it) {
    std::string text;
    EXPECT_EQ(kErrNone, it->Begin());
    while (it->HasNext()) {
      const Edge* hop = nullptr;
      uint16_t value = 0;
      EXPECT_EQ(kErrNone, it->Next(&hop, &value));
      if (hop == nullptr) break;
      text += std::to_string(value) + "->" + std::to_string(hop->target.GetLeafId()) + ":" +
              std::to_string(hop->target.GetNodeIndex()) + " ";
    }
    return text;
  };
  LeafGraph* leaves[] = {Graph(kMapA, 10, Profile::kFastest, 7), Graph(kMapA, 11, Profile::kFastest, 7)};
  ASSERT_NE(nullptr, leaves[0]);
  ASSERT_NE(nullptr, leaves[1]);
  const int32_t references[] = {leaves[0]->GetReferenceCount(), leaves[1]->GetReferenceCount()};
  {
    ShortcutHopIterator again;
    for (const Shortcut& c : shortcuts) {
      SCOPED_TRACE(::testing::Message() << c.start.GetLeafId() << ":" << c.start.GetNodeIndex() << " #"
                                        << c.level_index << " level " << int{c.level});
      ShortcutHopIterator fresh;
      ASSERT_EQ(kErrNone, fresh.Prepare(c.start, c.level_index, c.level, c.level, Profile::kFastest));
      const std::string hops = walk(&fresh);
      const uint64_t loads = manager_->GetGraphLoadCount();
      ASSERT_EQ(kErrNone, again.Prepare(c.start, c.level_index, c.level, c.level, Profile::kFastest));
      EXPECT_EQ(fresh.GetAnchor(), again.GetAnchor());
      EXPECT_EQ(fresh.GetLoadFlags(), again.GetLoadFlags());
      EXPECT_EQ(fresh.GetShortcut(), again.GetShortcut());
      EXPECT_EQ(fresh.GetShortcutGraph(), again.GetShortcutGraph());
      EXPECT_FALSE(hops.empty());
      EXPECT_EQ(hops, walk(&again));
      EXPECT_EQ(loads, manager_->GetGraphLoadCount());
    }
  }
  EXPECT_EQ(references[0], leaves[0]->GetReferenceCount());
  EXPECT_EQ(references[1], leaves[1]->GetReferenceCount());
  leaves[0]->Release();
  leaves[1]->Release();
}

TEST_P(ShortcutHopIteratorTest, FailureCodes) {
  StartManager();
  ShortcutHopIterator it;
  EXPECT_EQ(kErrNotConstructed, it.Begin());
  // A base edge (p -> q), and x -> t, a level 1 edge but no shortcut.
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::p), 0, 0, 1, Profile::kFastest));
  EXPECT_EQ(kErrGraphEdgeIsNotShortcut, it.Begin());
  ASSERT_EQ(kErrNone, it.Prepare(A(11, A11::x), 0, 1, 1, Profile::kFastest));
  EXPECT_EQ(kErrGraphEdgeIsNotShortcut, it.Begin());
  EXPECT_EQ(kErrNotFound, it.Prepare(A(10, A10::p), 5, 1, 1, Profile::kFastest));
  // w -> v holds the leaf's last hop: one step past it is past the array.
  ASSERT_EQ(kErrNone, it.Prepare(A(10, A10::w), 0, 1, 1, Profile::kFastest));
  ASSERT_EQ(kErrNone, it.Begin());
  const Edge* hop = nullptr;
  uint16_t value = 0;
  ASSERT_EQ(kErrNone, it.Next(&hop, &value));
  EXPECT_FALSE(it.HasNext());
  EXPECT_EQ(kErrGraphInvalidHopIndex, it.Next(&hop, &value));
}

INSTANTIATE_TEST_SUITE_P(Ways, ShortcutHopIteratorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "plain" : "fromHeldGraphs"; });

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
