// The edge decoder's whole-record decoding against its plain reads (one
// stream read per field): seeded generated layers of more leaves than the
// leaf cache holds, with shapes, external and terminal ends, direction
// values, attribute masks, node attributes and overlaps, walked by all nine
// instances under several level masks and tolerances, and the same layers
// cut short and with flipped bits. Every edge field, the node accessors, the
// overlaps, every result code and every log record must be the same; and
// the street ids read on demand, for two edges in three, must be those the
// plain reads set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/memory/memory_manager.h"
#include "tests/libqeld/map/geometry/geometry_test_support.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace {

using formats::EdgeModel;
using formats::LeafModel;
using formats::NodeModel;

constexpr uint32_t kFirstLeaf = 5;
constexpr uint32_t kLeafCount = 26;  // more than the 20-leaf cache
constexpr uint16_t kMapId = 9;

std::string NodeText(const edges::LeafNode& node) {
  return "(" + std::to_string(node.x) + "," + std::to_string(node.y) + " e" + std::to_string(node.edgeCount) +
         (node.hasOverlaps ? " o" : "") + (node.nodeFlag ? " b" : "") + " v" + std::to_string(node.nodeValue) + ")";
}

// How a walk decodes: plain reads or whole records; the street ids of every
// edge, or of two edges in three only (on demand: the others are never
// asked for).
enum class Way { kPlain, kFast, kPlainSomeIds, kIdsOnDemand };

// Everything one walk over `leaves` shows: per leaf the Prepare and Begin
// results, the overlaps (with C), then per Next the result, the edge's
// fields and the iterator's node accessors.
template <bool A, bool B, bool C, bool D>
std::string Walk(RoadMapLayerInterface* layer, const std::vector<uint32_t>& leaves, uint16_t mask, uint32_t tolerance,
                 Way way) {
  std::string out;
  edges::Iterator<A, B, C, D> iterator;
  iterator.SetPlainDecoding(way == Way::kPlain || way == Way::kPlainSomeIds);
  const bool some_ids = way == Way::kPlainSomeIds || way == Way::kIdsOnDemand;
  iterator.SetStreetIdsOnDemand(way == Way::kIdsOnDemand);
  uint32_t delivered = 0;
  ErrorType result = iterator.Construct(layer);
  out += "construct " + std::to_string(result) + "\n";
  if (result != kErrNone) return out;
  edges::Edge edge;
  if (!B) {
    result = edge.Construct(layer->GetGeometryHeader()->maxEdgePointCount);
    if (result != kErrNone) return out + "edge " + std::to_string(result) + "\n";
  }
  for (uint32_t leaf : leaves) {
    result = iterator.Prepare(leaf);
    out += "leaf " + std::to_string(leaf) + " prepare " + std::to_string(result);
    if (result == kErrNone) {
      result = iterator.Begin(mask, tolerance);
      out += " begin " + std::to_string(result);
    }
    out += "\n";
    if (result != kErrNone) continue;
    if (C) {
      edges::OverlapsMap overlaps;
      ErrorType filled = overlaps.Construct();
      if (filled == kErrNone) filled = iterator.FillOverlapsMap(&overlaps);
      out += " overlaps " + std::to_string(filled);
      if (filled == kErrNone) {
        edges::OverlapsMap::DepthFirstIterator walk;
        ErrorType step = overlaps.CreateDepthFirstIterator(&walk);
        while (step == kErrNone) {
          edges::OverlapsMap::Node* entry = walk.Next(&step);
          if (step != kErrNone || entry == nullptr) break;
          out += " " + std::to_string(entry->key) + ":";
          for (const LeafNeighbour& member : *entry->value.Get()) out += std::to_string(member.leafId) + ",";
        }
      }
      out += "\n";
    }
    for (;;) {
      result = iterator.Next(&edge);
      out += " next " + std::to_string(result) + " decoded " + std::to_string(iterator.GetDecodedEdgeCount()) +
             " source " + NodeText(iterator.GetSourceNode()) + " target " + NodeText(iterator.GetTargetNode()) +
             " terminal " + NodeText(iterator.GetTerminalNode()) + "\n";
      out += "  id " + std::to_string(edge.id);
      if (result != kErrNone) {
        out += "\n";
        break;
      }
      out += " " + std::to_string(edge.source.GetValue()) + " -> " + std::to_string(edge.target.GetValue()) +
             " type " + std::to_string(edge.type.Key()) + " extra " + std::to_string(edge.extraType.Key()) + "/" +
             std::to_string(edge.extraType.other_bits) + " values " + std::to_string(edge.forwardValue) + "/" +
             std::to_string(edge.backwardValue) + " mask " + std::to_string(edge.attributeMask) + " flags " +
             std::to_string(edge.sourceNodeFlag) + std::to_string(edge.targetNodeFlag) + " full " +
             std::to_string(edge.fullPointCount) + " points " + testing::PointsOf(edge);
      const bool ids = !some_ids || ++delivered % 3 != 0;
      if (D && ids && way == Way::kIdsOnDemand) out += " ids " + std::to_string(iterator.StreetIds(&edge));
      if (D && ids && way == Way::kPlainSomeIds) out += " ids " + std::to_string(kErrNone);
      if (D && ids && edge.streetIds.Zero() != nullptr) {
        out += " streets";
        for (uint32_t id : edge.streetIds) out += " " + std::to_string(id);
      }
      out += "\n";
    }
  }
  return out;
}

typedef std::string (*Walker)(RoadMapLayerInterface*, const std::vector<uint32_t>&, uint16_t, uint32_t, Way);

struct WalkInstance {
  const char* name;
  Walker walk;
  bool streets;  // D
};

const WalkInstance kInstances[] = {
    {"<A--->", &Walk<true, false, false, false>, false}, {"<---->", &Walk<false, false, false, false>, false},
    {"<--C->", &Walk<false, false, true, false>, false}, {"<ABC->", &Walk<true, true, true, false>, false},
    {"<A-CD>", &Walk<true, false, true, true>, true},    {"<A-C->", &Walk<true, false, true, false>, false},
    {"<AB-D>", &Walk<true, true, false, true>, true},    {"<AB-->", &Walk<true, true, false, false>, false},
    {"<A--D>", &Walk<true, false, false, true>, true},
};

// A seeded layer of kLeafCount leaves from kFirstLeaf (one of them without
// nodes, the others with 1 to `max_nodes`). Node levels rise with the node index; a node's edges start at its
// level. Shapes mix small and large steps, so that every multi-bit group is
// used; ends go to this leaf's nodes, other leaves' nodes and terminal
// records with attributes.
std::vector<LeafModel> GeneratedLeaves(uint32_t seed, std::vector<uint32_t>* node_counts, uint32_t max_nodes = 30) {
  std::mt19937 random(seed);
  auto pick = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  node_counts->clear();
  for (uint32_t i = 0; i < kLeafCount; ++i) node_counts->push_back(i == 7 ? 0 : 1 + pick(max_nodes));
  std::vector<LeafModel> leaves;
  for (uint32_t i = 0; i < kLeafCount; ++i) {
    const uint32_t id = kFirstLeaf + i;
    LeafModel leaf(id);
    const int32_t base_x = static_cast<int32_t>(i % 6) * 8192;
    const int32_t base_y = static_cast<int32_t>(i / 6) * 8192;
    leaf.Box(static_cast<uint32_t>(base_x), static_cast<uint32_t>(base_y), 12, 12);
    leaf.Neighbour(kFirstLeaf + (i + 1) % kLeafCount, 0x1FF).Neighbour(kFirstLeaf + (i + 2) % kLeafCount, 0x3);
    const uint32_t nodes = (*node_counts)[i];
    auto point = [&]() {
      return formats::PointModel{base_x + static_cast<int32_t>(pick(4096)), base_y + static_cast<int32_t>(pick(4096))};
    };
    std::vector<uint8_t> levels;
    uint8_t level = 0;
    for (uint32_t n = 0; n < nodes; ++n) {
      if (pick(4) == 0 && level < 8) ++level;
      levels.push_back(level);
      const formats::PointModel at = point();
      NodeModel node = NodeModel::At(at.x, at.y).Level(level);
      switch (pick(6)) {
        case 0: node.Value(static_cast<int8_t>(static_cast<int32_t>(pick(31)) - 15)); break;
        case 1: node.Border(); break;
        case 2: node.Overlaps({pick(2)}); break;
        case 3: node.Value(3).Border().Overlaps({0, 1}); break;
        default: break;
      }
      leaf.Node(node);
    }
    for (uint32_t n = 0; n < nodes; ++n) {
      const uint32_t count = pick(4);
      for (uint32_t r = 0; r < count; ++r) {
        EdgeModel edge = EdgeModel::InLeaf(n, pick(nodes));
        const uint32_t kind = pick(8);
        if (kind == 0) {
          uint32_t other = pick(kLeafCount);
          if ((*node_counts)[other] == 0) other = (other + 1) % kLeafCount;
          edge = EdgeModel::External(n, static_cast<int32_t>(other) - static_cast<int32_t>(i),
                                     pick((*node_counts)[other]));
        } else if (kind == 1) {
          const formats::PointModel at = point();
          edge = EdgeModel::Terminal(n, at.x, at.y);
          if (pick(2) == 0) edge.terminal.Value(-4).Border();
          if (pick(3) == 0) edge.terminal.Overlaps({1});
        }
        // The first edge keeps the node's level; others may lie above it.
        edge.Level(static_cast<uint8_t>(r == 0 ? levels[n] : levels[n] + pick(9 - levels[n])));
        static const uint8_t kDirections[] = {'B', 'F', 'T', 'N'};
        edge.Direction(kDirections[pick(4)]).Code1(static_cast<uint8_t>(pick(2)));
        const uint32_t shape = pick(5) == 0 ? pick(16) : pick(3);
        std::vector<formats::PointModel> points;
        for (uint32_t s = 0; s < shape; ++s) {
          if (pick(3) == 0 && !points.empty()) {
            // Small steps, some of them zero, that a tolerance merges.
            points.push_back({points.back().x + static_cast<int32_t>(pick(5)) - 2,
                              points.back().y + static_cast<int32_t>(pick(3)) - 1});
          } else {
            points.push_back(point());
          }
        }
        edge.Shape(points);
        if (pick(3) == 0) {
          static const uint16_t kMasks[] = {0, 1, 2, 3, 7, 1023};
          edge.AttributeMask(kMasks[pick(6)]);
        }
        if (pick(2) == 0) edge.DirectionValues(pick(2) == 0, pick(5), pick(5));
        if (pick(5) == 0) edge.extra.flags |= 0x80;  // a bit carried to the consumers
        leaf.Edge(edge);
      }
    }
    leaves.push_back(leaf);
  }
  return leaves;
}

formats::GeometryHeaderWriter GeneratedHeader() {
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(kFirstLeaf).IndexTable({30, 50, 80, 0x12345, 7}).MaxEdgePointCount(20);
  return header;
}

// Codebook weights for `distinct` symbols: Fibonacci numbers, largest
// first, for the first 20, then 1 each: the rare symbols' codes run far past
// the decode table's width (8, 10 or 12 bits by codebook size).
uint32_t SkewedWeight(uint32_t symbol) {
  if (symbol >= 20) return 1;
  uint32_t a = 1;
  uint32_t b = 1;
  for (uint32_t i = symbol; i < 20; ++i) {
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  return a;
}

// A header whose attribute mask, type and shape count codebooks hold
// `masks`, `codes` and `shapes` symbols with skewed weights, and leaves whose
// edges use every one of those symbols twice, in a seeded order.
struct SkewedLayer {
  formats::GeometryHeaderWriter header;
  std::vector<LeafModel> leaves;
};

SkewedLayer MakeSkewedLayer(uint32_t masks, uint32_t codes, uint32_t shapes) {
  SkewedLayer layer;
  layer.header = GeneratedHeader();
  formats::HuffmanCodebookWriter mask_book;
  for (uint32_t m = 0; m < masks; ++m) mask_book.AddU16(static_cast<uint16_t>(m * 3), SkewedWeight(m));
  formats::HuffmanCodebookWriter type_book;
  for (uint32_t c = 0; c < codes; ++c) {
    type_book.Add(formats::EdgeTypeModel{0, static_cast<uint8_t>(c), 0, 'B'}.Stored(), SkewedWeight(c));
  }
  formats::HuffmanCodebookWriter value_book;
  for (uint32_t v = 0; v < shapes; ++v) value_book.AddU32(v, SkewedWeight(v));
  layer.header.ShortBook(mask_book).TypeBook(type_book).ValueBook(value_book).MaxEdgePointCount(shapes + 2);
  std::mt19937 random(masks + codes + shapes);
  const uint32_t edges = 2 * std::max(masks, std::max(codes, shapes));
  std::vector<uint32_t> order(edges);
  for (uint32_t e = 0; e < edges; ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), random);
  const uint32_t nodes = 8;
  const uint32_t per_leaf = (edges + kLeafCount - 1) / kLeafCount;
  for (uint32_t i = 0; i < kLeafCount; ++i) {
    LeafModel leaf(kFirstLeaf + i);
    const int32_t base_x = static_cast<int32_t>(i % 6) * 8192;
    const int32_t base_y = static_cast<int32_t>(i / 6) * 8192;
    leaf.Box(static_cast<uint32_t>(base_x), static_cast<uint32_t>(base_y), 12, 12);
    for (uint32_t n = 0; n < nodes; ++n) leaf.Node(base_x + 40 * static_cast<int32_t>(n) + 5, base_y + 17);
    for (uint32_t e = i * per_leaf; e < (i + 1) * per_leaf && e < edges; ++e) {
      const uint32_t k = order[e];
      std::vector<formats::PointModel> points;
      for (uint32_t s = 0; s < k % shapes; ++s) {
        points.push_back(
            {base_x + static_cast<int32_t>(random() % 4096), base_y + static_cast<int32_t>(random() % 4096)});
      }
      const uint32_t from = (e - i * per_leaf) * nodes / per_leaf;
      leaf.Edge(EdgeModel::InLeaf(from, static_cast<uint32_t>(random() % nodes))
                    .Code1(static_cast<uint8_t>(k % codes))
                    .AttributeMask(static_cast<uint16_t>((k % masks) * 3))
                    .Shape(points));
    }
    layer.leaves.push_back(leaf);
  }
  return layer;
}

// The longest code of a loaded codebook (the depth of its deepest leaf).
template <class Coder>
uint32_t LongestCode(const Coder& coder) {
  uint32_t longest = 0;
  std::vector<std::pair<uint32_t, uint32_t>> stack{{1, 0}};  // (node id, depth)
  while (!stack.empty()) {
    const std::pair<uint32_t, uint32_t> at = stack.back();
    stack.pop_back();
    if ((at.first & 1u) == 0) {
      longest = std::max(longest, at.second);
      continue;
    }
    const auto& node = coder.GetInternalNode(at.first >> 1);
    stack.push_back({node.child0, at.second + 1});
    stack.push_back({node.child1, at.second + 1});
  }
  return longest;
}


class EdgeDecoderDifferentialTest : public testing::GeometryTest {
 protected:
  // Every instance, both ways, over the layer's leaves (twice, so that the
  // second pass meets cached tables and evictions); the walks and the logs
  // must match.
  void ExpectSameWays(RoadMapLayerInterface* layer, const std::vector<uint32_t>& leaves, uint16_t mask,
                      uint32_t tolerance, const std::string& where) {
    for (const WalkInstance& instance : kInstances) {
      log_.Clear();
      const std::string plain = instance.walk(layer, leaves, mask, tolerance, Way::kPlain);
      const std::string plain_log = log_.Texts();
      log_.Clear();
      const std::string fast = instance.walk(layer, leaves, mask, tolerance, Way::kFast);
      const std::string fast_log = log_.Texts();
      ASSERT_EQ(plain, fast) << where << " " << instance.name;
      ASSERT_EQ(plain_log, fast_log) << where << " " << instance.name;
      if (!instance.streets) continue;
      log_.Clear();
      const std::string some = instance.walk(layer, leaves, mask, tolerance, Way::kPlainSomeIds);
      const std::string some_log = log_.Texts();
      log_.Clear();
      const std::string on_demand = instance.walk(layer, leaves, mask, tolerance, Way::kIdsOnDemand);
      ASSERT_EQ(some, on_demand) << where << " " << instance.name << " ids on demand";
      ASSERT_EQ(some_log, log_.Texts()) << where << " " << instance.name << " ids on demand";
    }
  }

  static std::vector<uint32_t> AllLeavesTwice() {
    std::vector<uint32_t> leaves;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < kLeafCount; ++i) leaves.push_back(kFirstLeaf + (i * 7) % kLeafCount);
    }
    return leaves;
  }
};

TEST_F(EdgeDecoderDifferentialTest, GeneratedLayersUnderMasksAndTolerances) {
  struct Case {
    uint16_t mask;
    uint32_t tolerance;
  };
  const Case cases[] = {{511, 0}, {511, 3}, {0x001, 0}, {0x00A, 1}, {0x100, 0}};
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<uint32_t> node_counts;
    const std::vector<LeafModel> leaves = GeneratedLeaves(seed, &node_counts);
    testkit::MemoryRoadLayer* layer = Layer(GeneratedHeader(), leaves, 0, 0, kMapId);
    // Street ids for the D instances: one list per stored edge of leaf 6.
    std::vector<std::vector<uint32_t>> streets;
    for (uint32_t e = 0; e < 200; ++e) streets.push_back({e, e + 1000});
    layer->SetStreetIds(kFirstLeaf + 1, streets);
    for (const Case& c : cases) {
      ExpectSameWays(layer, AllLeavesTwice(), c.mask, c.tolerance,
                     "seed " + std::to_string(seed) + " mask " + std::to_string(c.mask) + " tolerance " +
                         std::to_string(c.tolerance));
    }
  }
}

// Node tables of up to 400 nodes fill several memory pages (85 nodes to a
// 1024-byte page): the decoder keeps the page it last read from, and edges
// reach nodes on other pages than their source's.
TEST_F(EdgeDecoderDifferentialTest, NodeTablesOverSeveralPages) {
  ASSERT_LT(memory::MemoryManager::GetInstance()->GetPageSize() / sizeof(edges::LeafNode), 400u);
  struct Case {
    uint16_t mask;
    uint32_t tolerance;
  };
  const Case cases[] = {{511, 0}, {0x00A, 1}};
  for (uint32_t seed : {4u, 5u}) {
    std::vector<uint32_t> node_counts;
    const std::vector<LeafModel> leaves = GeneratedLeaves(seed, &node_counts, 400);
    testkit::MemoryRoadLayer* layer = Layer(GeneratedHeader(), leaves, 0, 0, kMapId);
    for (const Case& c : cases) {
      ExpectSameWays(layer, AllLeavesTwice(), c.mask, c.tolerance,
                     "seed " + std::to_string(seed) + " mask " + std::to_string(c.mask));
    }
  }
}

// Codebooks of every table width, each with codes longer than its table:
// such codes are continued in the code tree, and a window that ends inside
// one (the layers cut short) is read again the plain way.
TEST_F(EdgeDecoderDifferentialTest, CodebooksOfEveryTableWidthWithLongCodes) {
  struct Case {
    uint32_t masks;
    uint32_t codes;
    uint32_t shapes;
    uint32_t table_bits;  // of the attribute mask codebook
  };
  const Case cases[] = {{20, 40, 30, 8}, {100, 70, 12, 10}, {300, 200, 40, 12}};
  for (const Case& c : cases) {
    const SkewedLayer skewed = MakeSkewedLayer(c.masks, c.codes, c.shapes);
    const formats::GeometryHeaderWriter& header = skewed.header;
    formats::RoadLayerWriter writer(header);
    for (const LeafModel& leaf : skewed.leaves) writer.AddLeaf(leaf);
    std::vector<uint8_t> data;
    std::vector<uint8_t> loi;
    ASSERT_EQ(kErrNone, writer.Write(&data, &loi));
    const std::string where = "masks " + std::to_string(c.masks);
    {
      testkit::MemoryRoadLayer layer;
      ASSERT_EQ(kErrNone, layer.Construct(header.Bytes(), data, loi, 0, 0, kMapId));
      const Header* loaded = layer.GetGeometryHeader();
      ASSERT_EQ(c.table_bits, loaded->shortCoder.GetTableBits()) << where;
      EXPECT_GT(LongestCode(loaded->shortCoder), loaded->shortCoder.GetTableBits()) << where;
      EXPECT_GT(LongestCode(loaded->typeCoder), loaded->typeCoder.GetTableBits()) << where;
      EXPECT_GT(LongestCode(loaded->valueCoder), loaded->valueCoder.GetTableBits()) << where;
      ExpectSameWays(&layer, AllLeavesTwice(), 511, 0, where);
    }
    std::mt19937 random(c.masks);
    for (int cut = 0; cut < 6; ++cut) {
      std::vector<uint8_t> bytes = data;
      bytes.resize(1 + random() % (bytes.size() - 1));
      testkit::MemoryRoadLayer layer;
      ASSERT_EQ(kErrNone, layer.Construct(header.Bytes(), bytes, loi, 0, 0, kMapId));
      ExpectSameWays(&layer, AllLeavesTwice(), 511, 0, where + " cut at " + std::to_string(bytes.size()));
    }
  }
}

// Nodes outside their leaf's box are reported for every record that starts
// or ends at them, the later records of a node as well as its first. Leaves
// whose nodes all lie in the box sit between leaves with a stray first node,
// a stray last node and a stray node every third, so that the decoder meets
// every kind again after a cached table.
TEST_F(EdgeDecoderDifferentialTest, NodesOutsideTheirLeafBox) {
  constexpr uint32_t kNodes = 12;
  struct Pattern {
    const char* name;
    bool (*outside)(uint32_t node);
  };
  const Pattern patterns[] = {
      {"all in the box", [](uint32_t) { return false; }},
      {"first node out", [](uint32_t node) { return node == 0; }},
      {"last node out", [](uint32_t node) { return node == kNodes - 1; }},
      {"every third out", [](uint32_t node) { return node % 3 == 1; }},
  };
  const uint32_t pattern_count = sizeof(patterns) / sizeof(patterns[0]);
  std::vector<LeafModel> leaves;
  for (uint32_t i = 0; i < kLeafCount; ++i) {
    LeafModel leaf(kFirstLeaf + i);
    const int32_t base_x = static_cast<int32_t>(i % 6) * 8192;
    const int32_t base_y = static_cast<int32_t>(i / 6) * 8192;
    leaf.Box(static_cast<uint32_t>(base_x), static_cast<uint32_t>(base_y), 12, 12);
    const Pattern& pattern = patterns[i % pattern_count];
    for (uint32_t n = 0; n < kNodes; ++n) {
      const int32_t x = base_x + 100 + 300 * static_cast<int32_t>(n);
      leaf.Node(pattern.outside(n) ? x + 5000 : x, base_y + 200);
    }
    // Three records a node: to the next nodes, one with a shape, one with
    // direction values.
    for (uint32_t n = 0; n < kNodes; ++n) {
      const int32_t x = base_x + 120 + 300 * static_cast<int32_t>(n);
      leaf.Edge(EdgeModel::InLeaf(n, (n + 1) % kNodes));
      leaf.Edge(EdgeModel::InLeaf(n, (n + 2) % kNodes).Shape({{x, base_y + 40}, {x + 90, base_y + 700}}));
      leaf.Edge(EdgeModel::InLeaf(n, (n + 5) % kNodes).Direction('F').DirectionValues(n % 2 == 0, n % 5, 1));
    }
    leaves.push_back(leaf);
  }
  testkit::MemoryRoadLayer* layer = Layer(GeneratedHeader(), leaves, 0, 0, kMapId);
  ExpectSameWays(layer, AllLeavesTwice(), 511, 0, "all levels");
  ExpectSameWays(layer, AllLeavesTwice(), 0x001, 2, "level 0, tolerance 2");
  // The stray nodes were met and reported.
  log_.Clear();
  Walk<false, false, false, false>(layer, AllLeavesTwice(), 511, 0, Way::kFast);
  EXPECT_NE(std::string::npos, log_.Texts().find("Node not in box!"));
}

TEST_F(EdgeDecoderDifferentialTest, CutAndCorruptedLayers) {
  std::vector<uint32_t> node_counts;
  const std::vector<LeafModel> leaves = GeneratedLeaves(11, &node_counts);
  formats::RoadLayerWriter writer(GeneratedHeader());
  for (const LeafModel& leaf : leaves) writer.AddLeaf(leaf);
  std::vector<uint8_t> data;
  std::vector<uint8_t> loi;
  ASSERT_EQ(kErrNone, writer.Write(&data, &loi));
  const std::vector<uint8_t> header = GeneratedHeader().Bytes();
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < kLeafCount; ++i) all.push_back(kFirstLeaf + i);
  std::mt19937 random(5);
  for (int variant = 0; variant < 60; ++variant) {
    std::vector<uint8_t> bytes = data;
    std::string where;
    if (variant < 20) {
      // Cut short anywhere: the stream ends inside some record.
      const size_t cut = 1 + random() % (bytes.size() - 1);
      bytes.resize(cut);
      where = "cut at " + std::to_string(cut);
    } else {
      // Flipped bits: codes, counts, indices and deltas turn hostile.
      const int flips = 1 + static_cast<int>(random() % 4);
      where = "flipped";
      for (int f = 0; f < flips; ++f) {
        const size_t bit = random() % (bytes.size() * 8);
        bytes[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
        where += " " + std::to_string(bit);
      }
    }
    testkit::MemoryRoadLayer layer;
    ASSERT_EQ(kErrNone, layer.Construct(header, bytes, loi, 0, 0, kMapId));
    ExpectSameWays(&layer, all, 511, 0, where);
    ExpectSameWays(&layer, all, 0x003, 2, where);
  }
}

}  // namespace
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
