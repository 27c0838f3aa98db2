#include "tools/roadmapgen/assembly.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "libqeld/base/unicode.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/words.h"
#include "tools/formats/area_tree_writer.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/parallel.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/road_network_builder.h"
#include "tools/formats/settlements_writer.h"
#include "tools/formats/street_data_writer.h"
#include "tools/formats/legacy_namespace.h"

namespace roadmapgen {

namespace {

constexpr uint32_t kMaxEdgesAtNode = 255;
constexpr size_t kMaxCodebookSymbols = 1024;
constexpr uint32_t kLeafIdLimit = 1u << 22;
constexpr uint32_t kSmallestLeafLog2 = 6;
// Lane numbers are bytes and 255 means none.
constexpr size_t kMaxLanes = 254;
constexpr uint32_t kLaneConnectionShape = 2;

using libqeld::ErrorType;
using libqeld::kErrArgument;
using libqeld::kErrNone;
using libqeld::kErrOverflow;

struct Box {
  int32_t x;
  int32_t y;
  uint32_t log2;
};

// `empty`: the paths of quarters that the split left without nodes.
void Split(const Network& network, const std::vector<uint32_t>& nodes, const Box& box, const std::string& path,
           uint32_t max_nodes, std::vector<Placement::Leaf>* leaves, std::vector<Box>* boxes,
           std::vector<std::string>* empty) {
  if (nodes.empty()) {
    empty->push_back(path);
    return;
  }
  if (nodes.size() <= max_nodes || box.log2 <= kSmallestLeafLog2) {
    Placement::Leaf leaf;
    leaf.id = 0;
    leaf.path = path;
    leaf.nodes = nodes;
    leaves->push_back(leaf);
    boxes->push_back(box);
    return;
  }
  const int32_t half = int32_t{1} << (box.log2 - 1);
  std::vector<uint32_t> quarters[4];
  for (uint32_t node : nodes) {
    const Point& at = network.nodes[node].at;
    const int right = at.x - box.x >= half ? 1 : 0;
    const int upper = at.y - box.y >= half ? 2 : 0;
    quarters[right + upper].push_back(node);
  }
  for (int q = 0; q < 4; ++q) {
    const Box sub{box.x + (q & 1) * half, box.y + (q >> 1) * half, box.log2 - 1};
    Split(network, quarters[q], sub, path + static_cast<char>('0' + q), max_nodes, leaves, boxes, empty);
  }
}

// A node's level: the lowest level of the edges stored at it, else of any
// edge it touches, else 0.
std::vector<uint8_t> NodeLevels(const Network& network) {
  std::vector<uint8_t> stored(network.nodes.size(), 0xFF);
  std::vector<uint8_t> touched(network.nodes.size(), 0xFF);
  for (const Edge& edge : network.edges) {
    stored[edge.from] = std::min(stored[edge.from], edge.level);
    touched[edge.from] = std::min(touched[edge.from], edge.level);
    touched[edge.to] = std::min(touched[edge.to], edge.level);
  }
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == 0xFF) stored[i] = touched[i] == 0xFF ? 0 : touched[i];
  }
  return stored;
}

// A codebook of the symbols in `counts`, weighted by use.
template <class Key>
testkit::HuffmanCodebookWriter Book(const std::map<Key, uint32_t>& counts,
                                    std::vector<uint8_t> (*stored)(const Key&)) {
  testkit::HuffmanCodebookWriter book;
  for (const auto& entry : counts) book.Add(stored(entry.first), std::max<uint32_t>(entry.second, 1));
  return book;
}

std::vector<uint8_t> StoredU32(const uint32_t& value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}
std::vector<uint8_t> StoredU8(const uint32_t& value) { return {static_cast<uint8_t>(value)}; }
struct TypeLess {
  bool operator()(const testkit::EdgeTypeModel& a, const testkit::EdgeTypeModel& b) const {
    return a.Stored() < b.Stored();
  }
};
using TypeCounts = std::map<testkit::EdgeTypeModel, uint32_t, TypeLess>;

testkit::HuffmanCodebookWriter TypeBook(const TypeCounts& counts) {
  testkit::HuffmanCodebookWriter book;
  for (const auto& entry : counts) book.Add(entry.first.Stored(), entry.second);
  return book;
}

// The position of `edge` in the order at node `at` for travel arriving
// there along it (the reversed copy when `at` is its `to`).
ErrorType ArrivalNumber(const Network& network, const std::vector<std::vector<EdgeSlot>>& order, uint32_t edge,
                        uint32_t at, uint8_t* number) {
  const Edge& arriving = network.edges[edge];
  if (at >= network.nodes.size() || (arriving.from != at && arriving.to != at) || arriving.from == arriving.to) {
    return kErrArgument;
  }
  const EdgeSlot slot{edge, arriving.to == at};
  const std::vector<EdgeSlot>& slots = order[at];
  const size_t position = static_cast<size_t>(std::find(slots.begin(), slots.end(), slot) - slots.begin());
  if (position == slots.size()) return kErrArgument;
  if (position > 14) return kErrOverflow;
  *number = static_cast<uint8_t>(position);
  return kErrNone;
}

// A leaf's quarter of the index cell: its offsets from the cell's corner,
// the log2 of its side, and whether a segment's bounding box meets it
// (edges on the border count for both sides).
struct LeafSquare {
  uint32_t offset_x = 0;
  uint32_t offset_y = 0;
  uint32_t log2 = 0;
  int64_t min_x = 0;
  int64_t min_y = 0;
  bool Meets(const Point& a, const Point& b) const {
    const int64_t side = int64_t{1} << log2;
    return std::max<int64_t>(a.x, b.x) >= min_x && std::min<int64_t>(a.x, b.x) <= min_x + side &&
           std::max<int64_t>(a.y, b.y) >= min_y && std::min<int64_t>(a.y, b.y) <= min_y + side;
  }
};

LeafSquare LeafBox(const Placement& place, const std::string& path) {
  LeafSquare square;
  for (size_t d = 0; d < path.size(); ++d) {
    const int q = path[d] - '0';
    const uint32_t half = uint32_t{1} << (place.cell_log2 - 1 - d);
    square.offset_x += (q & 1) * half;
    square.offset_y += (q >> 1) * half;
  }
  square.log2 = place.cell_log2 - static_cast<uint32_t>(path.size());
  square.min_x = int64_t{place.origin_x} + square.offset_x;
  square.min_y = int64_t{place.origin_y} + square.offset_y;
  return square;
}

// The leaves of a placement as the quadtree their paths describe, to find
// the leaves whose squares meet a box without looking at every leaf.
class LeafLocator {
 public:
  explicit LeafLocator(const Placement& place) : place_(place) {
    cells_.push_back(Cell{});
    for (uint32_t l = 0; l < place.leaves.size(); ++l) {
      uint32_t cell = 0;
      for (char digit : place.leaves[l].path) {
        const int q = digit - '0';
        if (cells_[cell].child[q] == 0) {
          cells_[cell].child[q] = static_cast<uint32_t>(cells_.size());
          cells_.push_back(Cell{});
        }
        cell = cells_[cell].child[q];
      }
      cells_[cell].leaf = static_cast<int64_t>(l);
    }
  }

  // Indices in place.leaves of the leaves whose squares, borders included,
  // meet the box from `low` to `high`, in ascending order.
  void Meeting(const Point& low, const Point& high, std::vector<uint32_t>* out) const {
    out->clear();
    Visit(0, place_.origin_x, place_.origin_y, place_.cell_log2, low, high, out);
    std::sort(out->begin(), out->end());
  }

 private:
  struct Cell {
    uint32_t child[4] = {0, 0, 0, 0};
    int64_t leaf = -1;
  };

  void Visit(uint32_t cell, int64_t min_x, int64_t min_y, uint32_t log2, const Point& low, const Point& high,
             std::vector<uint32_t>* out) const {
    const int64_t side = int64_t{1} << log2;
    if (high.x < min_x || low.x > min_x + side || high.y < min_y || low.y > min_y + side) return;
    if (cells_[cell].leaf >= 0) out->push_back(static_cast<uint32_t>(cells_[cell].leaf));
    const int64_t half = side / 2;
    for (int q = 0; q < 4; ++q) {
      if (cells_[cell].child[q] == 0) continue;
      Visit(cells_[cell].child[q], min_x + (q & 1) * half, min_y + (q >> 1) * half, log2 - 1, low, high, out);
    }
  }

  const Placement& place_;
  std::vector<Cell> cells_;
};

// Calls `reached(edge, l)` for every edge of the network and every leaf
// place.leaves[l] whose square one of the edge's segments, or the straight
// line from its first to its last point, meets (borders included); per
// edge in ascending l, the edges in order, on the caller's thread. The
// leaves of a batch of edges are found on `threads` threads meanwhile.
template <class Reached>
void ForEachLeafReached(const Network& network, const Placement& place, uint32_t threads, Reached reached) {
  std::vector<LeafSquare> squares;
  for (const Placement::Leaf& leaf : place.leaves) squares.push_back(LeafBox(place, leaf.path));
  const LeafLocator locator(place);
  constexpr size_t kEdgesPerItem = 1024;
  const size_t items = (network.edges.size() + kEdgesPerItem - 1) / kEdgesPerItem;
  // Per item: (edge, l) in the order `reached` takes them.
  using Found = std::vector<std::pair<uint32_t, uint32_t>>;
  auto find = [&](size_t, size_t item) {
    Found found;
    std::vector<Point> points;
    std::vector<uint32_t> candidates;
    const size_t last = std::min(network.edges.size(), (item + 1) * kEdgesPerItem);
    for (size_t e = item * kEdgesPerItem; e < last; ++e) {
      const Edge& edge = network.edges[e];
      points.assign(1, network.nodes[edge.from].at);
      points.insert(points.end(), edge.shape.begin(), edge.shape.end());
      points.push_back(network.nodes[edge.to].at);
      // Only leaves whose square meets the edge's bounding box can meet one
      // of its segments (or the straight line from end to end).
      Point low = points.front(), high = points.front();
      for (const Point& p : points) {
        low = Point{std::min(low.x, p.x), std::min(low.y, p.y)};
        high = Point{std::max(high.x, p.x), std::max(high.y, p.y)};
      }
      locator.Meeting(low, high, &candidates);
      for (uint32_t l : candidates) {
        bool reaches = squares[l].Meets(points.front(), points.back());
        for (size_t i = 1; i < points.size() && !reaches; ++i) reaches = squares[l].Meets(points[i - 1], points[i]);
        if (reaches) found.emplace_back(static_cast<uint32_t>(e), l);
      }
    }
    return found;
  };
  testkit::ParallelInOrder<Found>(items, threads, find, [&](size_t, Found found) {
    for (const std::pair<uint32_t, uint32_t>& hit : found) reached(network.edges[hit.first], hit.second);
    return true;
  });
}

// The overlap level of a leaf's index tag: the lowest level of the other
// leaves' edges that run into it, 9 for none.
uint8_t LeafOverlapLevel(const std::map<uint32_t, uint8_t>& levels, uint32_t leaf) {
  const auto found = levels.find(leaf);
  return found != levels.end() ? found->second
                               : static_cast<uint8_t>(testkit::RoadMapBuilder::kNoOverlapLevel >> 12);
}

// Whether every point of an edge lies at one place. The engine's point
// decoder passes over such an edge while its base graph keeps it, so the
// leaf's extended data, read in decoder order, would fall out of step.
bool ZeroLength(const Network& network, const Edge& edge) {
  const Point& start = network.nodes[edge.from].at;
  if (!(network.nodes[edge.to].at == start)) return false;
  for (const Point& point : edge.shape) {
    if (!(point == start)) return false;
  }
  return true;
}

}  // namespace

ErrorType Place(const Network& network, const AssemblyOptions& options, Placement* out) {
  *out = Placement();
  if (network.nodes.empty() || options.max_leaf_nodes == 0) return kErrArgument;
  for (const Edge& edge : network.edges) {
    if (edge.from >= network.nodes.size() || edge.to >= network.nodes.size()) return kErrArgument;
  }
  int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
  auto take = [&](const Point& p) {
    min_x = std::min<int64_t>(min_x, p.x);
    min_y = std::min<int64_t>(min_y, p.y);
    max_x = std::max<int64_t>(max_x, p.x);
    max_y = std::max<int64_t>(max_y, p.y);
  };
  for (const Node& node : network.nodes) take(node.at);
  uint32_t log2 = kSmallestLeafLog2;
  auto square = [&]() {
    const int64_t span = std::max(max_x - min_x, max_y - min_y) + 64;
    log2 = kSmallestLeafLog2;
    while ((int64_t{1} << log2) < span + 64) ++log2;
  };
  square();
  // The map's square is its area: a point on a road shape outside it lies
  // outside the map, where no snap search looks. Shapes that leave the
  // square of the nodes widen it.
  bool shapes_inside = true;
  for (const Edge& edge : network.edges) {
    for (const Point& p : edge.shape) {
      shapes_inside = shapes_inside && p.x >= min_x - 32 && p.y >= min_y - 32 &&
                      p.x < min_x - 32 + (int64_t{1} << log2) && p.y < min_y - 32 + (int64_t{1} << log2);
    }
  }
  if (!shapes_inside) {
    for (const Edge& edge : network.edges) {
      for (const Point& p : edge.shape) take(p);
    }
    square();
  }
  if (log2 > 30) return kErrOverflow;
  out->cell_log2 = log2;
  out->origin_x = static_cast<int32_t>(min_x - 32);
  out->origin_y = static_cast<int32_t>(min_y - 32);

  // Nodes in level order, then by index, go into the leaves in that order.
  out->node_level = NodeLevels(network);
  const std::vector<uint8_t>& levels = out->node_level;
  std::vector<uint32_t> order(network.nodes.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const uint32_t threads = testkit::ThreadsFor(options.threads);
  testkit::ParallelStableSort(&order, threads, [&](uint32_t a, uint32_t b) { return levels[a] < levels[b]; });
  std::vector<Box> boxes;
  std::vector<std::string> empty;
  Split(network, order, Box{out->origin_x, out->origin_y, log2}, "", options.max_leaf_nodes, &out->leaves, &boxes,
        &empty);
  // An empty quarter that an edge runs across becomes an empty leaf, so that
  // a box search inside it finds the edge through the leaf's neighbours;
  // the others stay holes of the index. Empty leaves are numbered after the
  // leaves with nodes, in quarter order.
  Placement quarters;
  quarters.origin_x = out->origin_x;
  quarters.origin_y = out->origin_y;
  quarters.cell_log2 = log2;
  for (const std::string& path : empty) quarters.leaves.push_back(Placement::Leaf{0, path, {}, {}});
  std::vector<bool> crossed(empty.size(), false);
  ForEachLeafReached(network, quarters, threads, [&](const Edge&, uint32_t l) { crossed[l] = true; });
  for (size_t q = 0; q < empty.size(); ++q) {
    if (crossed[q]) out->leaves.push_back(quarters.leaves[q]);
  }
  if (uint64_t{options.first_leaf_id} + out->leaves.size() > kLeafIdLimit) return kErrOverflow;
  out->node_leaf.assign(network.nodes.size(), 0);
  out->node_index.assign(network.nodes.size(), 0);
  for (size_t l = 0; l < out->leaves.size(); ++l) {
    Placement::Leaf& leaf = out->leaves[l];
    leaf.id = options.first_leaf_id + static_cast<uint32_t>(l);
    for (uint32_t i = 0; i < leaf.nodes.size(); ++i) {
      out->node_leaf[leaf.nodes[i]] = leaf.id;
      out->node_index[leaf.nodes[i]] = i;
    }
  }
  // Edges grouped by source node in node order, model order within a node:
  // node n's from first_at[n] to first_at[n + 1] in `at_node`; the leaves'
  // lists made from them on the threads.
  std::vector<uint32_t> first_at(network.nodes.size() + 1, 0);
  for (const Edge& edge : network.edges) ++first_at[edge.from + size_t{1}];
  for (size_t n = 0; n < network.nodes.size(); ++n) first_at[n + 1] += first_at[n];
  std::vector<uint32_t> at_node(network.edges.size());
  {
    std::vector<uint32_t> next(first_at.begin(), first_at.end() - 1);
    for (uint32_t e = 0; e < network.edges.size(); ++e) at_node[next[network.edges[e].from]++] = e;
  }
  testkit::ParallelFor(out->leaves.size(), threads, 16, [&](size_t, size_t l) {
    Placement::Leaf& leaf = out->leaves[l];
    for (uint32_t node : leaf.nodes) {
      leaf.edges.insert(leaf.edges.end(), at_node.begin() + first_at[node], at_node.begin() + first_at[node + 1]);
    }
  });
  return kErrNone;
}

std::vector<std::vector<EdgeSlot>> EdgeOrder(const Network& network, const Placement& placement, uint32_t threads) {
  threads = testkit::ThreadsFor(threads);
  std::vector<std::vector<EdgeSlot>> order(network.nodes.size());
  // Each thread makes the lists of a range of nodes, reading every stored
  // edge in stored order (leaves in placement order, edges in leaf order).
  const size_t nodes = order.size(), parts = threads;
  testkit::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    const uint32_t low = static_cast<uint32_t>(nodes * part / parts);
    const uint32_t high = static_cast<uint32_t>(nodes * (part + 1) / parts);
    auto own = [&](uint32_t node) { return node >= low && node < high; };
    std::vector<std::vector<EdgeSlot>> in_leaf_reversed(high - low);
    std::vector<std::map<uint32_t, std::vector<EdgeSlot>>> external(high - low);
    for (const Placement::Leaf& leaf : placement.leaves) {
      for (uint32_t e : leaf.edges) {
        const Edge& edge = network.edges[e];
        if (own(edge.from)) order[edge.from].push_back({e, false});
        if (!own(edge.to)) continue;
        if (placement.node_leaf[edge.to] == leaf.id) {
          in_leaf_reversed[edge.to - low].push_back({e, true});
        } else {
          external[edge.to - low][leaf.id].push_back({e, true});
        }
      }
    }
    for (uint32_t n = low; n < high; ++n) {
      std::vector<EdgeSlot>& reversed = in_leaf_reversed[n - low];
      std::stable_sort(reversed.begin(), reversed.end(), [&](const EdgeSlot& a, const EdgeSlot& b) {
        return placement.node_index[network.edges[a.edge].from] < placement.node_index[network.edges[b.edge].from];
      });
      order[n].insert(order[n].end(), reversed.begin(), reversed.end());
      for (const auto& entry : external[n - low]) {
        order[n].insert(order[n].end(), entry.second.begin(), entry.second.end());
      }
      reversed = std::vector<EdgeSlot>();
      external[n - low] = std::map<uint32_t, std::vector<EdgeSlot>>();
    }
  });
  return order;
}

ErrorType RestrictionPaths(const Network& network, const std::vector<std::vector<EdgeSlot>>& order,
                           std::vector<EdgePaths>* out) {
  out->assign(network.edges.size(), EdgePaths());
  for (const TurnRestriction& restriction : network.restrictions) {
    const size_t count = restriction.edges.size();
    if (count < 2 || restriction.via.size() + 1 != count) return kErrArgument;
    // The engine remembers the last three arrival numbers only.
    if (count > 4) return kErrOverflow;
    std::vector<uint8_t> path;
    for (size_t i = 0; i < count; ++i) {
      if (restriction.edges[i] >= network.edges.size()) return kErrArgument;
      const Edge& edge = network.edges[restriction.edges[i]];
      if (i > 0) {
        // Leaves via[i - 1]; a loop edge gives no direction.
        const uint32_t from = restriction.via[i - 1];
        if (from >= network.nodes.size() || (edge.from != from && edge.to != from) || edge.from == edge.to) {
          return kErrArgument;
        }
        if (i + 1 == count) {
          EdgePaths& paths = (*out)[restriction.edges[i]];
          (edge.from == from ? paths.forward : paths.backward).push_back(path);
          break;
        }
      }
      const uint32_t at = restriction.via[i];
      if (at >= network.nodes.size() || (edge.from != at && edge.to != at) || edge.from == edge.to) return kErrArgument;
      // A via edge runs from one via node to the next.
      if (i > 0 && (edge.from == restriction.via[i - 1]) == (edge.from == at)) return kErrArgument;
      uint8_t number = 0;
      const ErrorType error = ArrivalNumber(network, order, restriction.edges[i], at, &number);
      if (error != kErrNone) return error;
      path.push_back(number);
    }
  }
  return kErrNone;
}

ErrorType LaneConnectionPaths(const Network& network, const std::vector<std::vector<EdgeSlot>>& order,
                              std::vector<EdgeLanePaths>* out) {
  out->assign(network.edges.size(), EdgeLanePaths());
  for (const LaneConnection& connection : network.lane_connections) {
    if (connection.from_edge >= network.edges.size() || connection.to_edge >= network.edges.size()) {
      return kErrArgument;
    }
    const Edge& arriving = network.edges[connection.from_edge];
    const Edge& leaving = network.edges[connection.to_edge];
    if (connection.from_lane >= arriving.lanes.size() || connection.to_lane >= leaving.lanes.size()) {
      return kErrArgument;
    }
    if ((leaving.from != connection.via && leaving.to != connection.via) || leaving.from == leaving.to) {
      return kErrArgument;
    }
    LanePath path{0, connection.from_lane, connection.to_lane};
    const ErrorType error = ArrivalNumber(network, order, connection.from_edge, connection.via, &path.number);
    if (error != kErrNone) return error;
    EdgeLanePaths& paths = (*out)[connection.to_edge];
    (leaving.from == connection.via ? paths.forward : paths.backward).push_back(path);
  }
  return kErrNone;
}

LeafOverlaps EdgesRunningInto(const Network& network, const Placement& place, uint32_t threads) {
  LeafOverlaps out;
  threads = testkit::ThreadsFor(threads);
  ForEachLeafReached(network, place, threads, [&](const Edge& edge, uint32_t l) {
    const uint32_t from_leaf = place.node_leaf[edge.from];
    const uint32_t leaf = place.leaves[l].id;
    if (leaf == from_leaf) return;
    out.sources[leaf].insert(from_leaf);
    auto level = out.levels.emplace(leaf, edge.level).first;
    level->second = std::min(level->second, edge.level);
  });
  return out;
}

AreaNumbers NumberAreas(const Network& network) {
  AreaNumbers numbers;
  numbers.areas = network.areas;
  if (numbers.areas.empty()) {
    Area country;
    country.name = network.country;
    country.whole_map = true;
    numbers.areas.push_back(country);
  }
  const size_t n = numbers.areas.size();
  numbers.ids.assign(n, 0);
  numbers.min_ids.assign(n, 0);
  std::vector<std::vector<uint32_t>> children(n);
  std::vector<uint32_t> roots;
  for (uint32_t a = 0; a < n; ++a) {
    const int32_t parent = numbers.areas[a].parent;
    if (parent < 0) {
      roots.push_back(a);
    } else if (static_cast<size_t>(parent) < n) {
      children[static_cast<size_t>(parent)].push_back(a);
    }
  }
  // Post-order without recursion: (area, next child) pairs.
  uint32_t next_id = 1;
  for (uint32_t root : roots) {
    std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
    numbers.min_ids[root] = next_id;
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second < children[top.first].size()) {
        const uint32_t child = children[top.first][top.second++];
        numbers.min_ids[child] = next_id;
        stack.push_back({child, 0});
      } else {
        numbers.ids[top.first] = next_id++;
        stack.pop_back();
      }
    }
  }
  numbers.first_settlement = next_id;
  // The own country: the one whose areas hold the most edges.
  std::vector<uint64_t> edges(n, 0);
  for (const Edge& edge : network.edges) {
    if (edge.area >= 0 && static_cast<size_t>(edge.area) < n) ++edges[static_cast<size_t>(edge.area)];
  }
  std::vector<uint64_t> held(n, 0);
  for (uint32_t a = 0; a < n; ++a) {
    // Walk up to the country; a loop (ids 0) stops after n steps.
    int32_t at = static_cast<int32_t>(a);
    for (size_t steps = 0; numbers.areas[static_cast<size_t>(at)].parent >= 0 && steps < n; ++steps) {
      const int32_t parent = numbers.areas[static_cast<size_t>(at)].parent;
      if (static_cast<size_t>(parent) >= n) break;
      at = parent;
    }
    held[static_cast<size_t>(at)] += edges[a];
  }
  if (!roots.empty()) {
    numbers.own_country = roots[0];
    for (uint32_t root : roots) {
      if (held[root] > held[numbers.own_country]) numbers.own_country = root;
    }
  }
  for (uint32_t root : roots) {
    if (root != numbers.own_country) numbers.countries.push_back(numbers.ids[root]);
  }
  std::sort(numbers.countries.begin(), numbers.countries.end());
  if (!roots.empty()) numbers.countries.insert(numbers.countries.begin(), numbers.ids[numbers.own_country]);
  return numbers;
}

// The bit groups of an edge's in-leaf node-index delta (the layer header
// holds them): the common 3 and 6 bits reach 511 nodes away; a leaf whose
// edges reach further gets a third group wide enough for its farthest one.
// The edges are stored at their source node, so the delta is to - from.
testkit::MultiBitLayout NodeDeltaLayout(const Network& network, const Placement& place) {
  uint32_t farthest = 0;
  for (const Edge& edge : network.edges) {
    if (place.node_leaf[edge.from] != place.node_leaf[edge.to]) continue;
    const uint32_t from = place.node_index[edge.from];
    const uint32_t to = place.node_index[edge.to];
    farthest = std::max(farthest, from > to ? from - to : to - from);
  }
  testkit::MultiBitLayout layout = {3, 6};
  uint32_t rest = farthest >> 9;
  uint8_t width = 0;
  for (; rest != 0; rest >>= 1) ++width;
  if (width != 0) layout.push_back(width);
  return layout;
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

uint32_t CacheFittingLeafNodes(const Network& network, const AssemblyOptions& options) {
  const uint32_t today = options.max_leaf_nodes;
  if (network.nodes.size() > kCacheFittingNodes || today == 0) return today;
  AssemblyOptions trial = options;
  // A leaf splits only while it holds more than its size, so no size past
  // the node count changes anything.
  for (uint64_t size = today; size <= std::max<uint64_t>(today, network.nodes.size()); size *= 2) {
    trial.max_leaf_nodes = static_cast<uint32_t>(size);
    Placement placement;
    if (Place(network, trial, &placement) != kErrNone) return today;
    size_t routing = 0;
    for (const Placement::Leaf& leaf : placement.leaves) routing += leaf.nodes.empty() ? 0 : 1;
    if (routing <= libqeld::map::LeafGraphManager::kDefaultCapacity) return trial.max_leaf_nodes;
  }
  return today;
}

ErrorType Assemble(const Network& network, const AssemblyOptions& options, testkit::RoadMapBuilder* out,
                   Placement* placement, std::vector<Hierarchy>* hierarchies, std::string* hierarchy_report) {
  Placement local;
  Placement& place = placement != nullptr ? *placement : local;
  ErrorType error = Place(network, options, &place);
  if (error != kErrNone) return error;
  const AreaNumbers areas = NumberAreas(network);
  for (uint32_t id : areas.ids) {
    if (id == 0) return kErrArgument;
  }
  for (const Edge& edge : network.edges) {
    if (edge.area >= static_cast<int32_t>(areas.areas.size())) return kErrArgument;
  }
  for (const Settlement& settlement : network.settlements) {
    if (settlement.area >= static_cast<int32_t>(areas.areas.size())) return kErrArgument;
  }

  // Format limits and the codebooks, from what the edges use.
  std::vector<uint32_t> degree(network.nodes.size(), 0);
  TypeCounts types;
  std::map<uint32_t, uint32_t> shape_counts;
  std::map<uint32_t, uint32_t> edge_counts;
  std::set<uint32_t> speeds;
  uint32_t max_points = 2;
  for (const Edge& edge : network.edges) {
    if (edge.level > 8 || ZeroLength(network, edge)) return kErrArgument;
    if (edge.name >= 0 && static_cast<size_t>(edge.name) >= network.names.size()) return kErrArgument;
    for (uint32_t local : edge.local_names) {
      if (local >= network.local_names.size()) return kErrArgument;
    }
    ++degree[edge.from];
    ++degree[edge.to];
    testkit::EdgeTypeModel type;
    type.level = edge.level;
    type.code1 = edge.form_of_way;
    type.direction = edge.direction;
    ++types[type];
    ++shape_counts[static_cast<uint32_t>(edge.shape.size())];
    max_points = std::max<uint32_t>(max_points, static_cast<uint32_t>(edge.shape.size()) + 2);
    speeds.insert(edge.speed);
  }
  std::vector<uint32_t> stored_at(network.nodes.size(), 0);
  for (const Edge& edge : network.edges) ++stored_at[edge.from];
  uint32_t max_degree = 1;
  for (size_t i = 0; i < degree.size(); ++i) {
    if (degree[i] > kMaxEdgesAtNode) return kErrOverflow;
    max_degree = std::max(max_degree, degree[i]);
    ++edge_counts[stored_at[i]];
  }
  if (types.size() > kMaxCodebookSymbols || shape_counts.size() > kMaxCodebookSymbols || speeds.size() > 256) {
    return kErrOverflow;
  }
  std::vector<std::vector<EdgeSlot>> order = EdgeOrder(network, place, options.threads);
  // The neighbour paths and lane connections are checked here, before
  // anything is written, and made again for the edges once the hierarchy
  // is built: on a large network they would otherwise wait beside the
  // hierarchy's working memory.
  std::vector<EdgePaths> paths;
  error = RestrictionPaths(network, order, &paths);
  if (error != kErrNone) return error;
  paths = std::vector<EdgePaths>();
  testkit::GeometryHeaderWriter header;
  header.FirstLeafId(options.first_leaf_id)
      .MaxNodeEdgeCount(max_degree)
      .MaxEdgePointCount(max_points)
      .TypeBook(TypeBook(types))
      .ValueBook(Book<uint32_t>(shape_counts, StoredU32))
      .ByteBook(Book<uint32_t>(edge_counts, StoredU8))
      .NodeDeltaGroup(NodeDeltaLayout(network, place));

  // Navigation records only for edges with a junction kind, lanes or lane
  // connections; one content symbol per distinct combination of kinds and
  // lane count, one lane symbol per distinct lane, both in first-use order.
  std::map<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>, size_t> contents;
  std::vector<std::vector<uint8_t>> content_symbols;
  std::map<std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>, size_t> lane_symbols;
  std::vector<std::vector<uint8_t>> lane_symbol_bytes;
  for (const Edge& edge : network.edges) {
    if (edge.plural_junction > 3 || edge.fork_kind > 3 || edge.fork_kind_reversed > 3) return kErrArgument;
    if (edge.lanes.size() > kMaxLanes) return kErrArgument;
    for (const Lane& lane : edge.lanes) {
      if (lane.marking > 15 || lane.field > 3) return kErrArgument;
      const auto key = std::make_tuple(lane.arrows, lane.marking, lane.field, lane.direction);
      if (lane_symbols.count(key) != 0) continue;
      lane_symbols.emplace(key, lane_symbol_bytes.size() + 1);
      lane_symbol_bytes.push_back(testkit::BaseLaneSymbol(lane.arrows, lane.marking, lane.field, lane.direction));
    }
    const auto key = std::make_tuple(edge.plural_junction, edge.fork_kind, edge.fork_kind_reversed,
                                     static_cast<uint8_t>(edge.lanes.size()));
    if (key == std::make_tuple(0, 0, 0, 0) || contents.count(key) != 0) continue;
    contents.emplace(key, content_symbols.size() + 1);
    content_symbols.push_back(testkit::NavigationContentSymbol(static_cast<uint8_t>(edge.lanes.size()),
                                                               edge.plural_junction, edge.fork_kind,
                                                               edge.fork_kind_reversed, edge.lanes.empty() ? 0 : 1));
  }
  if (content_symbols.size() + 1 > kMaxCodebookSymbols || lane_symbol_bytes.size() + 1 > kMaxCodebookSymbols) {
    return kErrOverflow;
  }
  std::vector<EdgeLanePaths> lane_paths;
  error = LaneConnectionPaths(network, order, &lane_paths);
  if (error != kErrNone) return error;
  for (const EdgeLanePaths& edge_paths : lane_paths) {
    if (edge_paths.forward.size() > 255 || edge_paths.backward.size() > 255) return kErrOverflow;
  }
  lane_paths = std::vector<EdgeLanePaths>();

  testkit::RoadNetworkBuilder net(options.name);
  net.NavigationContents(content_symbols);
  // A connection is one direction code and two lane numbers (shape 2);
  // counts and lane numbers up to 255 in two four-bit groups.
  net.NavigationLanes(lane_symbol_bytes, {kLaneConnectionShape}, {4, 4}, {4, 4});
  net.Cell(place.cell_log2, place.origin_x, place.origin_y).Geometry(header);
  if (!network.country.empty()) net.DatasetCodes(network.country, network.neighbours.empty() ? "-" : network.neighbours);

  // External edges: the target leaf names the source leaf as a neighbour,
  // the target node lists it among its overlaps.
  std::map<uint32_t, std::vector<uint32_t>> neighbours;        // leaf -> neighbour leaf ids in order
  std::map<uint32_t, std::set<uint32_t>> overlaps;            // model node -> source leaf ids
  for (const Edge& edge : network.edges) {
    const uint32_t from_leaf = place.node_leaf[edge.from];
    const uint32_t to_leaf = place.node_leaf[edge.to];
    if (from_leaf == to_leaf) continue;
    overlaps[edge.to].insert(from_leaf);
  }
  for (const auto& entry : overlaps) {
    std::vector<uint32_t>& list = neighbours[place.node_leaf[entry.first]];
    for (uint32_t leaf : entry.second) {
      if (std::find(list.begin(), list.end(), leaf) == list.end()) list.push_back(leaf);
    }
  }
  // Edges that run into other leaves' boxes: the leaf they run into names
  // their leaf as a neighbour as well.
  const LeafOverlaps running_into = EdgesRunningInto(network, place, options.threads);
  const std::map<uint32_t, uint8_t>& overlap_levels = running_into.levels;
  for (const auto& entry : running_into.sources) {
    std::vector<uint32_t>& list = neighbours[entry.first];
    for (uint32_t leaf : entry.second) {
      if (std::find(list.begin(), list.end(), leaf) == list.end()) list.push_back(leaf);
    }
  }
  for (auto& entry : neighbours) std::sort(entry.second.begin(), entry.second.end());

  std::vector<LeafSquare> squares;
  for (const Placement::Leaf& leaf : place.leaves) squares.push_back(LeafBox(place, leaf.path));

  // Street name ids: the plain names from 1, then those in further languages.
  const uint32_t first_local_street = static_cast<uint32_t>(network.names.size()) + 1;
  // The leaves with their nodes first: the hierarchy is written into
  // their records (WriteHierarchy) before their edges come, so that the
  // edges' models do not wait beside the hierarchy's working memory.
  for (size_t l = 0; l < place.leaves.size(); ++l) {
    const Placement::Leaf& leaf = place.leaves[l];
    testkit::RoadLeafBuilder& builder = net.Leaf(leaf.id);
    const LeafSquare& square = squares[l];
    builder.Origin(place.origin_x, place.origin_y)
        .Box(square.offset_x, square.offset_y, square.log2, square.log2)
        .Path(leaf.path)
        .OverlapLevel(LeafOverlapLevel(overlap_levels, leaf.id));
    const std::vector<uint32_t>& own_neighbours = neighbours[leaf.id];
    for (uint32_t other : own_neighbours) builder.Neighbour(other);
    for (uint32_t node : leaf.nodes) {
      testkit::NodeModel model = testkit::NodeModel::At(network.nodes[node].at.x, network.nodes[node].at.y);
      model.Level(place.node_level[node]);
      if (network.nodes[node].border) model.Border();
      auto found = overlaps.find(node);
      if (found != overlaps.end()) {
        std::vector<uint32_t> members;
        for (uint32_t source : found->second) {
          members.push_back(static_cast<uint32_t>(
              std::find(own_neighbours.begin(), own_neighbours.end(), source) - own_neighbours.begin()));
        }
        model.Overlaps(members);
      }
      builder.Node(model);
      // The hierarchy count word carries the border flag as well.
      if (network.nodes[node].border) {
        for (testkit::HnrVariant variant : {testkit::kShortest, testkit::kFastest, testkit::kPedestrian}) {
          builder.Hnr(variant, place.node_index[node]).border = true;
        }
      }
    }
  }
  // What the nodes took from these is in the builder now.
  overlaps = std::map<uint32_t, std::set<uint32_t>>();
  neighbours = std::map<uint32_t, std::vector<uint32_t>>();
  squares = std::vector<LeafSquare>();
  if (options.hierarchy != nullptr) {
    if (hierarchies != nullptr) hierarchies->clear();
    if (hierarchy_report != nullptr) hierarchy_report->clear();
    // The profiles are built one after the other, each on every thread
    // there is (BuildHierarchy), so that only one profile's working memory
    // is held at a time. Each is written as soon as it is built into its
    // own profile's records and encoded; once written, its memory goes
    // unless the caller keeps it.
    constexpr testkit::HnrVariant kVariants[] = {testkit::kShortest, testkit::kFastest, testkit::kPedestrian};
    if (options.progress) options.progress("hierarchy", 0);
    for (size_t v = 0; v < 3; ++v) {
      Hierarchy hierarchy;
      error = BuildHierarchy(network, place, order, kVariants[v], *options.hierarchy, &hierarchy);
      // Written encoded: the records of its profile do not wait beside the
      // others' for the build.
      if (error == kErrNone) error = WriteHierarchy(hierarchy, place, order, network, *options.hierarchy, &net);
      if (error != kErrNone) return error;
      if (hierarchy_report != nullptr) *hierarchy_report += HierarchyReport(hierarchy);
      if (hierarchies != nullptr) {
        hierarchies->push_back(std::move(hierarchy));
      } else {
        hierarchy = Hierarchy();
        ReleaseFreeMemory();
      }
      if (options.progress) options.progress("hierarchy", static_cast<uint32_t>((v + 1) * 100 / 3));
    }
  }
  error = RestrictionPaths(network, order, &paths);
  if (error != kErrNone) return error;
  error = LaneConnectionPaths(network, order, &lane_paths);
  if (error != kErrNone) return error;
  const uint32_t threads = testkit::ThreadsFor(options.threads);
  // The leaves' edges, made a batch of leaves at a time on the threads and
  // handed to the leaves in leaf order.
  auto leaf_edges = [&](size_t, size_t l) {
    const Placement::Leaf& leaf = place.leaves[l];
    std::vector<testkit::RoadEdge> made;
    made.reserve(leaf.edges.size());
    for (uint32_t e : leaf.edges) {
      const Edge& edge = network.edges[e];
      const uint32_t source = place.node_index[edge.from];
      const uint32_t to_leaf = place.node_leaf[edge.to];
      testkit::EdgeModel model =
          to_leaf == leaf.id
              ? testkit::EdgeModel::InLeaf(source, place.node_index[edge.to])
              : testkit::EdgeModel::External(source, static_cast<int32_t>(to_leaf) - static_cast<int32_t>(leaf.id),
                                             place.node_index[edge.to]);
      model.Level(edge.level).Code1(edge.form_of_way).Direction(edge.direction);
      std::vector<testkit::PointModel> shape;
      for (const Point& p : edge.shape) shape.push_back({p.x, p.y});
      model.Shape(shape);
      if (!edge.car_allowed || !edge.pedestrian_allowed) {
        model.AttributeMask(static_cast<uint16_t>((edge.car_allowed ? 1 : 0) | (edge.pedestrian_allowed ? 2 : 0)));
      }
      if (edge.ferry) model.Ferry();
      if (edge.tunnel) model.extra.flags |= 0x08;
      model.extra.direction2 = edge.toll_direction;
      made.emplace_back();
      testkit::RoadEdge& stored = made.back();
      stored.geometry = model;
      stored.Weights(BaseWeight(network, edge), edge.speed);
      const uint32_t area = areas.Id(edge.area);
      // Every named edge gets a strand of the leaf's own: strands are
      // numbered per leaf, so the strand codebooks stay as small as the
      // leaf's distinct names, whatever the size of the map.
      if (!edge.local_names.empty() || edge.name >= 0) {
        std::vector<uint32_t> streets;
        if (edge.name >= 0) streets.push_back(static_cast<uint32_t>(edge.name) + 1);
        for (uint32_t local : edge.local_names) streets.push_back(first_local_street + local);
        stored.Streets(streets).Area(area);
      } else {
        // An unnamed road still lies in its areas: reverse geocoding names
        // its town and country as for a named one.
        stored.Unnamed(area);
      }
      auto content = contents.find(std::make_tuple(edge.plural_junction, edge.fork_kind, edge.fork_kind_reversed,
                                                   static_cast<uint8_t>(edge.lanes.size())));
      if (content != contents.end() || !lane_paths[e].forward.empty() || !lane_paths[e].backward.empty()) {
        testkit::NavigationRecordModel record;
        record.present = true;
        record.content = content != contents.end() ? content->second : 0;
        for (const Lane& lane : edge.lanes) {
          record.lanes.push_back(
              lane_symbols.at(std::make_tuple(lane.arrows, lane.marking, lane.field, lane.direction)));
        }
        record.count_a = static_cast<uint32_t>(lane_paths[e].forward.size());
        record.count_b = static_cast<uint32_t>(lane_paths[e].backward.size());
        for (const std::vector<LanePath>* list : {&lane_paths[e].forward, &lane_paths[e].backward}) {
          for (const LanePath& path : *list) {
            record.connections.push_back({kLaneConnectionShape, {path.number}, {path.from_lane, path.to_lane}});
          }
        }
        stored.Navigation(record);
      }
      for (const std::vector<uint8_t>& path : paths[e].forward) stored.ForwardPath(path);
      for (const std::vector<uint8_t>& path : paths[e].backward) stored.BackwardPath(path);
    }
    return made;
  };
  testkit::ParallelInOrder<std::vector<testkit::RoadEdge>>(
      place.leaves.size(), threads, leaf_edges, [&](size_t l, std::vector<testkit::RoadEdge> made) {
        if (options.progress) options.progress("assembly", static_cast<uint32_t>(l * 100 / place.leaves.size()));
        testkit::RoadLeafBuilder& builder = net.Leaf(place.leaves[l].id);
        for (testkit::RoadEdge& edge : made) builder.Edge(std::move(edge));
        return true;
      });
  // What the leaves took from these is in the builder now.
  paths = std::vector<EdgePaths>();
  lane_paths = std::vector<EdgeLanePaths>();
  order = std::vector<std::vector<EdgeSlot>>();
  testkit::RoadMapBuilder map("");
  error = net.Threads(threads).Build(&map);
  if (error != kErrNone) return error;
  map.Threads(threads);

  // Simplex layer: the same leaves and nodes, shapes left out.
  const int32_t cell = int32_t{1} << place.cell_log2;
  map.Grid(testkit::RoadMapBuilder::kSimplex, cell, cell, place.origin_x, place.origin_y, 1, 1);
  map.LayerHeader(testkit::RoadMapBuilder::kSimplex, net.GeometryHeader());
  for (size_t l = 0; l < place.leaves.size(); ++l) {
    // Made here from the leaf's builder, not kept from the assembly: the
    // hierarchy is built meanwhile without this copy of the geometry.
    const uint32_t id = place.leaves[l].id;
    const testkit::LeafModel thin = net.leaves().at(id).Geometry();
    map.Leaf(testkit::RoadMapBuilder::kSimplex, 0, 0, place.leaves[l].path, thin,
             testkit::RoadMapBuilder::LeafTag(thin, LeafOverlapLevel(overlap_levels, id)));
    // The leaf's builder has given all it holds (the complex layer has it
    // too): it goes as the simplex layer grows, not after it.
    net.Leaf(id) = testkit::RoadLeafBuilder(id);
  }
  map.InnerTagsFromLeaves(testkit::RoadMapBuilder::kSimplex);
  net = testkit::RoadNetworkBuilder(options.name);  // all of it is in the map now
  ReleaseFreeMemory();

  // Street names: words of the dictionary, one record per name, the plain
  // names first, then those in further languages. Areas and settlements
  // share one name table: areas by their ids, then settlement i under id
  // first_settlement + i. The word references say which streets (by the
  // areas of their edges), settlements (by their areas) and areas use
  // each word.
  std::vector<std::pair<uint16_t, const std::string*>> street_names;
  for (const std::string& name : network.names) street_names.emplace_back(kPlainLanguage, &name);
  for (const LocalName& name : network.local_names) street_names.emplace_back(name.language, &name.text);
  // All names of a settlement or area: the plain one, then those in
  // further languages.
  auto all_names = [](const std::string& plain, const std::vector<LocalName>& local) {
    std::vector<LocalName> all{{kPlainLanguage, plain}};
    all.insert(all.end(), local.begin(), local.end());
    return all;
  };
  auto names_of_settlement = [&](size_t i) {
    return all_names(network.settlements[i].name, network.settlements[i].local_names);
  };
  // The words of an area's name; the dataset's country is named by its
  // code as one word.
  auto area_words = [](const Area& area, const std::string& text) {
    return area.whole_map ? std::vector<std::string>{text} : NameWords(text);
  };
  testkit::WordDictionaryWriter words;
  std::set<std::string> unique;
  for (const auto& name : street_names) {
    for (const std::string& word : NameWords(*name.second)) unique.insert(word);
  }
  for (size_t i = 0; i < network.settlements.size(); ++i) {
    for (const LocalName& name : names_of_settlement(i)) {
      for (const std::string& word : NameWords(name.text)) unique.insert(word);
    }
  }
  for (const Area& area : areas.areas) {
    for (const LocalName& name : all_names(area.name, area.local_names)) {
      for (const std::string& word : area_words(area, name.text)) unique.insert(word);
    }
    for (const std::string& word : NameWords(area.code)) unique.insert(word);
  }
  words.words.assign(unique.begin(), unique.end());
  testkit::SortByFoldedCodePoints(&words.words, EngineFold);
  // Street name id -> the areas of the edges that carry it.
  std::vector<std::set<uint32_t>> street_areas(street_names.size() + 1);
  for (const Edge& edge : network.edges) {
    const uint32_t area = areas.Id(edge.area);
    if (edge.name >= 0) street_areas[static_cast<size_t>(edge.name) + 1].insert(area);
    for (uint32_t local : edge.local_names) street_areas[first_local_street + local].insert(area);
  }
  std::map<uint32_t, std::map<uint32_t, std::set<uint32_t>>> streets_of_word;  // word -> area -> streets
  for (size_t i = 0; i < street_names.size(); ++i) {
    std::set<uint32_t>& in = street_areas[i + 1];
    if (in.empty()) in.insert(areas.Id(-1));
    for (const std::string& word : NameWords(*street_names[i].second)) {
      for (uint32_t area : in) {
        streets_of_word[static_cast<uint32_t>(words.Id(word))][area].insert(static_cast<uint32_t>(i + 1));
      }
    }
  }
  std::map<uint32_t, std::map<uint32_t, std::set<uint32_t>>> settlements_of_word;  // word -> area -> settlements
  for (size_t i = 0; i < network.settlements.size(); ++i) {
    for (const LocalName& name : names_of_settlement(i)) {
      for (const std::string& word : NameWords(name.text)) {
        settlements_of_word[static_cast<uint32_t>(words.Id(word))][areas.Id(network.settlements[i].area)].insert(
            areas.first_settlement + static_cast<uint32_t>(i));
      }
    }
  }
  std::map<uint32_t, std::set<uint32_t>> areas_of_word;
  for (size_t a = 0; a < areas.areas.size(); ++a) {
    const Area& area = areas.areas[a];
    for (const LocalName& name : all_names(area.name, area.local_names)) {
      for (const std::string& word : area_words(area, name.text)) {
        areas_of_word[static_cast<uint32_t>(words.Id(word))].insert(areas.ids[a]);
      }
    }
    for (const std::string& word : NameWords(area.code)) {
      areas_of_word[static_cast<uint32_t>(words.Id(word))].insert(areas.ids[a]);
    }
  }
  for (const auto& entry : streets_of_word) {
    for (const auto& in : entry.second) {
      words.references[entry.first].streets.push_back({in.first, {in.second.begin(), in.second.end()}});
    }
  }
  for (const auto& entry : settlements_of_word) {
    for (const auto& in : entry.second) {
      words.references[entry.first].settlements.push_back({in.first, true, {in.second.begin(), in.second.end()}});
    }
  }
  for (const auto& entry : areas_of_word) {
    words.references[entry.first].areas.assign(entry.second.begin(), entry.second.end());
  }
  words.Apply(&map);
  // The map's languages: the plain names' (its default) and every further
  // one its names use; the name codebooks hold them all.
  std::set<uint16_t> languages{kPlainLanguage};
  for (const LocalName& name : network.local_names) languages.insert(name.language);
  for (const Settlement& settlement : network.settlements) {
    for (const LocalName& name : settlement.local_names) languages.insert(name.language);
  }
  for (const Area& area : areas.areas) {
    for (const LocalName& name : area.local_names) languages.insert(name.language);
  }
  testkit::StreetNamesWriter names;
  std::set<uint16_t> book(names.languages.begin(), names.languages.end());
  book.insert(languages.begin(), languages.end());
  names.languages.assign(book.begin(), book.end());
  for (const auto& name : street_names) {
    testkit::StreetNameModel record;
    record.language = name.first;
    for (const std::string& word : NameWords(*name.second)) record.words.push_back(static_cast<uint32_t>(words.Id(word)));
    names.names.push_back(record);
  }
  names.Apply(&map);
  testkit::AreaSettlementNamesWriter area_names;
  area_names.languages = names.languages;
  area_names.area_count = areas.first_settlement - 1;
  area_names.settlement_count = area_names.area_count + static_cast<uint32_t>(network.settlements.size());
  auto name_entries = [&words](const std::vector<LocalName>& all, auto split) {
    std::vector<testkit::AreaNameEntryModel> entries;
    for (const LocalName& name : all) {
      std::vector<uint32_t> tokens;
      for (const std::string& word : split(name.text)) tokens.push_back(static_cast<uint32_t>(words.Id(word)));
      if (!tokens.empty()) entries.push_back({0, name.language, tokens});
    }
    return entries;
  };
  for (size_t a = 0; a < areas.areas.size(); ++a) {
    const Area& area = areas.areas[a];
    std::vector<testkit::AreaNameEntryModel> entries =
        name_entries(all_names(area.name, area.local_names),
                     [&](const std::string& text) { return area_words(area, text); });
    // The dataset's country is also found by its code: a further name in
    // the map's own language, after the name it is shown by.
    if (!area.code.empty() && !entries.empty()) {
      const std::vector<testkit::AreaNameEntryModel> code = name_entries({{kPlainLanguage, area.code}}, NameWords);
      entries.insert(entries.end(), code.begin(), code.end());
    }
    if (!entries.empty()) area_names.names[areas.ids[a]] = entries;
  }
  for (size_t i = 0; i < network.settlements.size(); ++i) {
    std::vector<testkit::AreaNameEntryModel> entries = name_entries(names_of_settlement(i), NameWords);
    if (!entries.empty()) area_names.names[areas.first_settlement + static_cast<uint32_t>(i)] = entries;
  }
  area_names.Apply(&map);
  // The area tree: parents added before their children, in the order the
  // ids were given (so the writer's post-order ids are those ids).
  testkit::AreaTreeWriter tree;
  tree.origin_x = place.origin_x;
  tree.origin_y = place.origin_y;
  const int32_t cell_max_x = static_cast<int32_t>(std::min<int64_t>(int64_t{place.origin_x} + cell - 1, INT32_MAX));
  const int32_t cell_max_y = static_cast<int32_t>(std::min<int64_t>(int64_t{place.origin_y} + cell - 1, INT32_MAX));
  auto area_box = [&](const Area& area) {
    testkit::AreaModel box;
    box.min_x = place.origin_x;
    box.min_y = place.origin_y;
    box.max_x = cell_max_x;
    box.max_y = cell_max_y;
    if (!area.whole_map) {
      box.min_x = std::min(std::max(area.low.x, box.min_x), cell_max_x);
      box.min_y = std::min(std::max(area.low.y, box.min_y), cell_max_y);
      box.max_x = std::max(std::min(area.high.x, cell_max_x), box.min_x);
      box.max_y = std::max(std::min(area.high.y, cell_max_y), box.min_y);
    }
    return box;
  };
  {
    std::vector<uint32_t> order(areas.areas.size());
    for (uint32_t a = 0; a < order.size(); ++a) order[a] = a;
    // Pre-order: ascending first id of the subtree, then the outer first.
    std::sort(order.begin(), order.end(), [&areas](uint32_t a, uint32_t b) {
      return areas.min_ids[a] != areas.min_ids[b] ? areas.min_ids[a] < areas.min_ids[b]
                                                  : areas.ids[a] > areas.ids[b];
    });
    std::vector<size_t> handles(areas.areas.size(), testkit::AreaTreeWriter::kRoot);
    for (uint32_t a : order) {
      const int32_t parent = areas.areas[a].parent;
      handles[a] = tree.Add(parent < 0 ? testkit::AreaTreeWriter::kRoot : handles[static_cast<size_t>(parent)],
                            area_box(areas.areas[a]));
    }
    for (uint32_t a : order) {
      if (tree.Id(handles[a]) != areas.ids[a]) return kErrArgument;
    }
  }
  tree.Apply(&map);
  testkit::CountriesDataWriter countries;
  for (uint32_t id : areas.countries) {
    const size_t a = static_cast<size_t>(std::find(areas.ids.begin(), areas.ids.end(), id) - areas.ids.begin());
    const testkit::AreaModel box = area_box(areas.areas[a]);
    countries.countries.push_back({static_cast<uint32_t>(countries.countries.size()), id,
                                   box.min_x / 2 + box.max_x / 2, box.min_y / 2 + box.max_y / 2, {}});
  }
  countries.languages = testkit::LanguageListWriter();
  for (uint16_t language : languages) {
    countries.languages.Add(language, language == kPlainLanguage ? testkit::LanguageListWriter::kFlagDefault |
                                                                       testkit::LanguageListWriter::kFlagNames
                                                                 : testkit::LanguageListWriter::kFlagNames);
  }
  countries.Apply(&map);
  // No postal codes.
  testkit::PostalDictionaryWriter().Apply(&map);
  // House-number ranges: per leaf, per stored edge one block per street
  // id of its strand (the plain name's holds the ranges); first numbers
  // step from the one before, all values in the escape groups.
  testkit::GeocodingWriter geocoding;
  if (options.ranges != nullptr) {
    if (options.ranges->size() != network.edges.size()) return kErrArgument;
    for (const Placement::Leaf& leaf : place.leaves) {
      testkit::GeocodingLeafModel& model = geocoding.leaves[leaf.id];
      for (uint32_t e : leaf.edges) {
        const Edge& edge = network.edges[e];
        std::vector<testkit::GeocodingBlockModel> blocks;
        if (edge.name >= 0) {
          testkit::GeocodingBlockModel block;
          uint32_t running = 0;
          for (const HouseNumberRange& range : (*options.ranges)[e]) {
            if (range.first < running || range.last < range.first) return kErrArgument;
            const uint32_t flags = 0x30 | (range.reversed ? 0x01 : 0) | (range.side == 0 ? 0x02 : 0) |
                                   (range.both_parities ? 0x08 : 0);
            block.ranges.push_back({flags, range.side == 2 ? 1u : 0u, range.first - running, range.last - range.first});
            running = range.first;
          }
          blocks.push_back(block);
        }
        blocks.resize(blocks.size() + edge.local_names.size());
        model.edges.push_back(blocks);
      }
    }
  }
  geocoding.Apply(&map);
  testkit::PostalStrandsWriter().Apply(&map);

  testkit::SettlementsWriter settlements(cell, cell, place.origin_x, place.origin_y, 1, 1);
  testkit::SettlementLeafModel settlement_leaf;
  settlement_leaf.base_id = areas.first_settlement;
  // Area ids run on from one settlement to the next.
  int32_t running_area = 0;
  for (const Settlement& settlement : network.settlements) {
    const int32_t area = static_cast<int32_t>(areas.Id(settlement.area));
    settlement_leaf.settlements.push_back({0, settlement.at.x, settlement.at.y, 0, {{false, area - running_area}}});
    running_area = area;
  }
  settlements.Leaf(settlement_leaf);
  if (!settlements.Apply(&map)) return kErrArgument;
  // A writer that refused a symbol or an order shows here.
  std::vector<uint8_t> header_bytes, idx, data, loi;
  for (int kind : {testkit::RoadMapBuilder::kComplex, testkit::RoadMapBuilder::kSimplex}) {
    if (!map.LayerEntries(kind, &header_bytes, &idx, &data, &loi)) return kErrArgument;
  }
  *out = std::move(map);
  return kErrNone;
}

}  // namespace roadmapgen
