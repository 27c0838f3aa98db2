#include "tools/roadmapgen/placement.h"

#include <algorithm>
#include <map>
#include <utility>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "tools/formats/parallel.h"

namespace roadmapgen {

namespace {

constexpr uint32_t kLeafIdLimit = 1u << 22;
constexpr uint32_t kSmallestLeafLog2 = 6;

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
  formats::ParallelInOrder<Found>(items, threads, find, [&](size_t, Found found) {
    for (const std::pair<uint32_t, uint32_t>& hit : found) reached(network.edges[hit.first], hit.second);
    return true;
  });
}

}  // namespace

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

ErrorType Place(const Network& network, const PlacementOptions& options, Placement* out) {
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
  const uint32_t threads = formats::ThreadsFor(options.threads);
  formats::ParallelStableSort(&order, threads, [&](uint32_t a, uint32_t b) { return levels[a] < levels[b]; });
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
  formats::ParallelFor(out->leaves.size(), threads, 16, [&](size_t, size_t l) {
    Placement::Leaf& leaf = out->leaves[l];
    for (uint32_t node : leaf.nodes) {
      leaf.edges.insert(leaf.edges.end(), at_node.begin() + first_at[node], at_node.begin() + first_at[node + 1]);
    }
  });
  return kErrNone;
}

std::vector<std::vector<EdgeSlot>> EdgeOrder(const Network& network, const Placement& placement, uint32_t threads) {
  threads = formats::ThreadsFor(threads);
  std::vector<std::vector<EdgeSlot>> order(network.nodes.size());
  // Each thread makes the lists of a range of nodes, reading every stored
  // edge in stored order (leaves in placement order, edges in leaf order).
  const size_t nodes = order.size(), parts = threads;
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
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

LeafOverlaps EdgesRunningInto(const Network& network, const Placement& place, uint32_t threads) {
  LeafOverlaps out;
  threads = formats::ThreadsFor(threads);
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

uint32_t CacheFittingLeafNodes(const Network& network, const PlacementOptions& options) {
  const uint32_t today = options.max_leaf_nodes;
  if (network.nodes.size() > kCacheFittingNodes || today == 0) return today;
  PlacementOptions trial = options;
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

}  // namespace roadmapgen
