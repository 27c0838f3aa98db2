#include "tools/roadmapgen/assembly.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "libqeld/base/unicode.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "tools/roadmapgen/boundaries.h"
#include "tools/roadmapgen/words.h"
#include "tools/formats/area_tree_writer.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/parallel.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/road_network_builder.h"
#include "tools/formats/settlements_writer.h"
#include "tools/formats/street_data_writer.h"

namespace roadmapgen {

namespace {

constexpr uint32_t kMaxEdgesAtNode = 255;
constexpr size_t kMaxCodebookSymbols = 1024;
// Lane numbers are bytes and 255 means none.
constexpr size_t kMaxLanes = 254;
constexpr uint32_t kLaneConnectionShape = 2;

using libqeld::ErrorType;
using libqeld::kErrArgument;
using libqeld::kErrNone;
using libqeld::kErrOverflow;

// A codebook of the symbols in `counts`, weighted by use.
template <class Key>
formats::HuffmanCodebookWriter Book(const std::map<Key, uint32_t>& counts,
                                    std::vector<uint8_t> (*stored)(const Key&)) {
  formats::HuffmanCodebookWriter book;
  for (const auto& entry : counts) book.Add(stored(entry.first), std::max<uint32_t>(entry.second, 1));
  return book;
}

std::vector<uint8_t> StoredU32(const uint32_t& value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}
std::vector<uint8_t> StoredU8(const uint32_t& value) { return {static_cast<uint8_t>(value)}; }
struct TypeLess {
  bool operator()(const formats::EdgeTypeModel& a, const formats::EdgeTypeModel& b) const {
    return a.Stored() < b.Stored();
  }
};
using TypeCounts = std::map<formats::EdgeTypeModel, uint32_t, TypeLess>;

formats::HuffmanCodebookWriter TypeBook(const TypeCounts& counts) {
  formats::HuffmanCodebookWriter book;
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

// The overlap level of a leaf's index tag: the lowest level of the other
// leaves' edges that run into it, 9 for none.
uint8_t LeafOverlapLevel(const std::map<uint32_t, uint8_t>& levels, uint32_t leaf) {
  const auto found = levels.find(leaf);
  return found != levels.end() ? found->second
                               : static_cast<uint8_t>(formats::RoadMapBuilder::kNoOverlapLevel >> 12);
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

// All names of a settlement or area: the plain one, then those in further
// languages.
std::vector<LocalName> AllNames(const std::string& plain, const std::vector<LocalName>& local) {
  std::vector<LocalName> all{{kPlainLanguage, plain}};
  all.insert(all.end(), local.begin(), local.end());
  return all;
}

// The words of an area's name; the dataset's country is named by its code
// as one word.
std::vector<std::string> AreaWords(const Area& area, const std::string& text) {
  return area.whole_map ? std::vector<std::string>{text} : NameWords(text);
}

}  // namespace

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

AreaNumbers NumberAreas(const Network& network) {
  AreaNumbers numbers;
  numbers.areas = network.areas;
  if (numbers.areas.empty()) {
    Area country;
    country.name = network.country;
    country.whole_map = true;
    numbers.areas.push_back(country);
  }
  // What lies outside every country, under a nameless root over it.
  Area outside;
  if (HeldBox(network, kOutsideCountries, &outside.low, &outside.high)) {
    numbers.outside = static_cast<int32_t>(numbers.areas.size());
    numbers.areas.push_back(outside);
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
      if (static_cast<int32_t>(numbers.own_country) == numbers.outside ||
          (static_cast<int32_t>(root) != numbers.outside && held[root] > held[numbers.own_country])) {
        numbers.own_country = root;
      }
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
formats::MultiBitLayout NodeDeltaLayout(const Network& network, const Placement& place) {
  uint32_t farthest = 0;
  for (const Edge& edge : network.edges) {
    if (place.node_leaf[edge.from] != place.node_leaf[edge.to]) continue;
    const uint32_t from = place.node_index[edge.from];
    const uint32_t to = place.node_index[edge.to];
    farthest = std::max(farthest, from > to ? from - to : to - from);
  }
  formats::MultiBitLayout layout = {3, 6};
  uint32_t rest = farthest >> 9;
  uint8_t width = 0;
  for (; rest != 0; rest >>= 1) ++width;
  if (width != 0) layout.push_back(width);
  return layout;
}

MapAssembly::MapAssembly(const Network& network, const AssemblyOptions& options, const Placement& placement)
    : network_(network),
      options_(options),
      place_(placement),
      threads_(formats::ThreadsFor(options.threads)),
      net_(options.name) {}

MapAssembly::~MapAssembly() = default;

ErrorType MapAssembly::Begin(const std::vector<std::vector<EdgeSlot>>& order) {
  areas_ = NumberAreas(network_);
  for (uint32_t id : areas_.ids) {
    if (id == 0) return kErrArgument;
  }
  for (const Edge& edge : network_.edges) {
    if (edge.area >= static_cast<int32_t>(areas_.areas.size())) return kErrArgument;
  }
  for (const Settlement& settlement : network_.settlements) {
    if (settlement.area >= static_cast<int32_t>(areas_.areas.size())) return kErrArgument;
  }
  formats::GeometryHeaderWriter header;
  ErrorType error = GeometryHeader(&header);
  if (error != kErrNone) return error;
  // The neighbour paths and lane connections are checked here, before
  // anything is written, and made again for the edges once the hierarchy
  // is built (AddEdges): on a large network they would otherwise wait
  // beside the hierarchy's working memory.
  {
    std::vector<EdgePaths> paths;
    error = RestrictionPaths(network_, order, &paths);
    if (error != kErrNone) return error;
  }
  std::vector<std::vector<uint8_t>> content_symbols;
  std::vector<std::vector<uint8_t>> lane_symbol_bytes;
  error = NavigationSymbols(&content_symbols, &lane_symbol_bytes);
  if (error != kErrNone) return error;
  {
    std::vector<EdgeLanePaths> lane_paths;
    error = LaneConnectionPaths(network_, order, &lane_paths);
    if (error != kErrNone) return error;
    for (const EdgeLanePaths& edge_paths : lane_paths) {
      if (edge_paths.forward.size() > 255 || edge_paths.backward.size() > 255) return kErrOverflow;
    }
  }
  net_.NavigationContents(content_symbols);
  // A connection is one direction code and two lane numbers (shape 2);
  // counts and lane numbers up to 255 in two four-bit groups.
  net_.NavigationLanes(lane_symbol_bytes, {kLaneConnectionShape}, {4, 4}, {4, 4});
  net_.Cell(place_.cell_log2, place_.origin_x, place_.origin_y).Geometry(header);
  if (!network_.country.empty()) {
    net_.DatasetCodes(network_.country, network_.neighbours.empty() ? "-" : network_.neighbours);
  }
  AddLeaves();
  return kErrNone;
}

// Format limits and the codebooks, from what the edges use.
ErrorType MapAssembly::GeometryHeader(formats::GeometryHeaderWriter* header) const {
  std::vector<uint32_t> degree(network_.nodes.size(), 0);
  TypeCounts types;
  std::map<uint32_t, uint32_t> shape_counts;
  std::map<uint32_t, uint32_t> edge_counts;
  std::set<uint32_t> speeds;
  uint32_t max_points = 2;
  for (const Edge& edge : network_.edges) {
    if (edge.level > 8 || ZeroLength(network_, edge)) return kErrArgument;
    if (edge.name >= 0 && static_cast<size_t>(edge.name) >= network_.names.size()) return kErrArgument;
    for (uint32_t local : edge.local_names) {
      if (local >= network_.local_names.size()) return kErrArgument;
    }
    ++degree[edge.from];
    ++degree[edge.to];
    formats::EdgeTypeModel type;
    type.level = edge.level;
    type.code1 = edge.form_of_way;
    type.direction = edge.direction;
    ++types[type];
    ++shape_counts[static_cast<uint32_t>(edge.shape.size())];
    max_points = std::max<uint32_t>(max_points, static_cast<uint32_t>(edge.shape.size()) + 2);
    speeds.insert(edge.speed);
  }
  std::vector<uint32_t> stored_at(network_.nodes.size(), 0);
  for (const Edge& edge : network_.edges) ++stored_at[edge.from];
  uint32_t max_degree = 1;
  for (size_t i = 0; i < degree.size(); ++i) {
    if (degree[i] > kMaxEdgesAtNode) return kErrOverflow;
    max_degree = std::max(max_degree, degree[i]);
    ++edge_counts[stored_at[i]];
  }
  if (types.size() > kMaxCodebookSymbols || shape_counts.size() > kMaxCodebookSymbols || speeds.size() > 256) {
    return kErrOverflow;
  }
  header->FirstLeafId(options_.first_leaf_id)
      .MaxNodeEdgeCount(max_degree)
      .MaxEdgePointCount(max_points)
      .TypeBook(TypeBook(types))
      .ValueBook(Book<uint32_t>(shape_counts, StoredU32))
      .ByteBook(Book<uint32_t>(edge_counts, StoredU8))
      .NodeDeltaGroup(NodeDeltaLayout(network_, place_));
  return kErrNone;
}

// Navigation records only for edges with a junction kind, lanes or lane
// connections; one content symbol per distinct combination of kinds and
// lane count, one lane symbol per distinct lane, both in first-use order.
ErrorType MapAssembly::NavigationSymbols(std::vector<std::vector<uint8_t>>* content_symbols,
                                         std::vector<std::vector<uint8_t>>* lane_symbol_bytes) {
  for (const Edge& edge : network_.edges) {
    if (edge.plural_junction > 3 || edge.fork_kind > 3 || edge.fork_kind_reversed > 3) return kErrArgument;
    if (edge.lanes.size() > kMaxLanes) return kErrArgument;
    for (const Lane& lane : edge.lanes) {
      if (lane.marking > 15 || lane.field > 3) return kErrArgument;
      const auto key = std::make_tuple(lane.arrows, lane.marking, lane.field, lane.direction);
      if (lane_symbols_.count(key) != 0) continue;
      lane_symbols_.emplace(key, lane_symbol_bytes->size() + 1);
      lane_symbol_bytes->push_back(formats::BaseLaneSymbol(lane.arrows, lane.marking, lane.field, lane.direction));
    }
    const auto key = std::make_tuple(edge.plural_junction, edge.fork_kind, edge.fork_kind_reversed,
                                     static_cast<uint8_t>(edge.lanes.size()));
    if (key == std::make_tuple(0, 0, 0, 0) || contents_.count(key) != 0) continue;
    contents_.emplace(key, content_symbols->size() + 1);
    content_symbols->push_back(formats::NavigationContentSymbol(static_cast<uint8_t>(edge.lanes.size()),
                                                                edge.plural_junction, edge.fork_kind,
                                                                edge.fork_kind_reversed, edge.lanes.empty() ? 0 : 1));
  }
  if (content_symbols->size() + 1 > kMaxCodebookSymbols || lane_symbol_bytes->size() + 1 > kMaxCodebookSymbols) {
    return kErrOverflow;
  }
  return kErrNone;
}

// The leaves with their nodes, before any edge: the hierarchy is written
// into their records (WriteHierarchy) before their edges come, so that the
// edges' models do not wait beside the hierarchy's working memory.
void MapAssembly::AddLeaves() {
  // External edges: the target leaf names the source leaf as a neighbour,
  // the target node lists it among its overlaps.
  std::map<uint32_t, std::vector<uint32_t>> neighbours;  // leaf -> neighbour leaf ids in order
  std::map<uint32_t, std::set<uint32_t>> overlaps;       // model node -> source leaf ids
  for (const Edge& edge : network_.edges) {
    const uint32_t from_leaf = place_.node_leaf[edge.from];
    const uint32_t to_leaf = place_.node_leaf[edge.to];
    if (from_leaf == to_leaf) continue;
    overlaps[edge.to].insert(from_leaf);
  }
  for (const auto& entry : overlaps) {
    std::vector<uint32_t>& list = neighbours[place_.node_leaf[entry.first]];
    for (uint32_t leaf : entry.second) {
      if (std::find(list.begin(), list.end(), leaf) == list.end()) list.push_back(leaf);
    }
  }
  // Edges that run into other leaves' boxes: the leaf they run into names
  // their leaf as a neighbour as well.
  running_into_ = EdgesRunningInto(network_, place_, options_.threads);
  for (const auto& entry : running_into_.sources) {
    std::vector<uint32_t>& list = neighbours[entry.first];
    for (uint32_t leaf : entry.second) {
      if (std::find(list.begin(), list.end(), leaf) == list.end()) list.push_back(leaf);
    }
  }
  for (auto& entry : neighbours) std::sort(entry.second.begin(), entry.second.end());
  for (const Placement::Leaf& leaf : place_.leaves) {
    formats::RoadLeafBuilder& builder = net_.Leaf(leaf.id);
    const LeafSquare square = LeafBox(place_, leaf.path);
    builder.Origin(place_.origin_x, place_.origin_y)
        .Box(square.offset_x, square.offset_y, square.log2, square.log2)
        .Path(leaf.path)
        .OverlapLevel(LeafOverlapLevel(running_into_.levels, leaf.id));
    const std::vector<uint32_t>& own_neighbours = neighbours[leaf.id];
    for (uint32_t other : own_neighbours) builder.Neighbour(other);
    for (uint32_t node : leaf.nodes) {
      formats::NodeModel model = formats::NodeModel::At(network_.nodes[node].at.x, network_.nodes[node].at.y);
      model.Level(place_.node_level[node]);
      if (network_.nodes[node].border) model.Border();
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
      if (network_.nodes[node].border) {
        for (formats::HnrVariant variant : {formats::kShortest, formats::kFastest, formats::kPedestrian}) {
          builder.Hnr(variant, place_.node_index[node]).border = true;
        }
      }
    }
  }
}

formats::RoadNetworkBuilder* MapAssembly::leaves() { return &net_; }

ErrorType MapAssembly::AddEdges(const std::vector<std::vector<EdgeSlot>>& order) {
  std::vector<EdgePaths> paths;
  ErrorType error = RestrictionPaths(network_, order, &paths);
  if (error != kErrNone) return error;
  std::vector<EdgeLanePaths> lane_paths;
  error = LaneConnectionPaths(network_, order, &lane_paths);
  if (error != kErrNone) return error;
  // The leaves' edges, made a batch of leaves at a time on the threads and
  // handed to the leaves in leaf order.
  formats::ParallelInOrder<std::vector<formats::RoadEdge>>(
      place_.leaves.size(), threads_,
      [&](size_t, size_t l) { return LeafEdges(place_.leaves[l], paths, lane_paths); },
      [&](size_t l, std::vector<formats::RoadEdge> made) {
        if (options_.progress) {
          options_.progress("assembly", static_cast<uint32_t>(l * 100 / place_.leaves.size()));
        }
        formats::RoadLeafBuilder& builder = net_.Leaf(place_.leaves[l].id);
        for (formats::RoadEdge& edge : made) builder.Edge(std::move(edge));
        return true;
      });
  return kErrNone;
}

std::vector<formats::RoadEdge> MapAssembly::LeafEdges(const Placement::Leaf& leaf,
                                                      const std::vector<EdgePaths>& paths,
                                                      const std::vector<EdgeLanePaths>& lane_paths) const {
  // Street name ids: the plain names from 1, then those in further languages.
  const uint32_t first_local_street = static_cast<uint32_t>(network_.names.size()) + 1;
  std::vector<formats::RoadEdge> made;
  made.reserve(leaf.edges.size());
  for (uint32_t e : leaf.edges) {
    const Edge& edge = network_.edges[e];
    const uint32_t source = place_.node_index[edge.from];
    const uint32_t to_leaf = place_.node_leaf[edge.to];
    formats::EdgeModel model =
        to_leaf == leaf.id
            ? formats::EdgeModel::InLeaf(source, place_.node_index[edge.to])
            : formats::EdgeModel::External(source, static_cast<int32_t>(to_leaf) - static_cast<int32_t>(leaf.id),
                                           place_.node_index[edge.to]);
    model.Level(edge.level).Code1(edge.form_of_way).Direction(edge.direction);
    std::vector<formats::PointModel> shape;
    for (const Point& p : edge.shape) shape.push_back({p.x, p.y});
    model.Shape(shape);
    if (!edge.car_allowed || !edge.pedestrian_allowed) {
      model.AttributeMask(static_cast<uint16_t>((edge.car_allowed ? 1 : 0) | (edge.pedestrian_allowed ? 2 : 0)));
    }
    if (edge.ferry) model.Ferry();
    if (edge.tunnel) model.Tunnel();
    model.extra.direction2 = edge.toll_direction;
    made.emplace_back();
    formats::RoadEdge& stored = made.back();
    stored.geometry = model;
    stored.Weights(BaseWeight(network_, edge), edge.speed);
    const uint32_t area = areas_.Id(edge.area);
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
    auto content = contents_.find(std::make_tuple(edge.plural_junction, edge.fork_kind, edge.fork_kind_reversed,
                                                  static_cast<uint8_t>(edge.lanes.size())));
    if (content != contents_.end() || !lane_paths[e].forward.empty() || !lane_paths[e].backward.empty()) {
      formats::NavigationRecordModel record;
      record.present = true;
      record.content = content != contents_.end() ? content->second : 0;
      for (const Lane& lane : edge.lanes) {
        record.lanes.push_back(lane_symbols_.at(std::make_tuple(lane.arrows, lane.marking, lane.field, lane.direction)));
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
}

ErrorType MapAssembly::Finish(formats::RoadMapBuilder* out) {
  formats::RoadMapBuilder map("");
  ErrorType error = net_.Threads(threads_).Build(&map);
  if (error != kErrNone) return error;
  map.Threads(threads_);
  AddSimplexLayer(&map);
  net_ = formats::RoadNetworkBuilder(options_.name);  // all of it is in the map now
  ReleaseFreeMemory();
  AddNames(&map);
  if (!AddAreaTree(&map)) return kErrArgument;
  AddCountries(&map);
  // No postal codes.
  formats::PostalDictionaryWriter().Apply(&map);
  if (!AddHouseNumberRanges(&map)) return kErrArgument;
  formats::PostalStrandsWriter().Apply(&map);
  if (!AddSettlements(&map)) return kErrArgument;
  // A writer that refused a symbol or an order shows here.
  std::vector<uint8_t> header_bytes, idx, data, loi;
  for (int kind : {formats::RoadMapBuilder::kComplex, formats::RoadMapBuilder::kSimplex}) {
    if (!map.LayerEntries(kind, &header_bytes, &idx, &data, &loi)) return kErrArgument;
  }
  *out = std::move(map);
  return kErrNone;
}

// Simplex layer: the same leaves and nodes, shapes left out.
void MapAssembly::AddSimplexLayer(formats::RoadMapBuilder* map) {
  const int32_t cell = int32_t{1} << place_.cell_log2;
  map->Grid(formats::RoadMapBuilder::kSimplex, cell, cell, place_.origin_x, place_.origin_y, 1, 1);
  map->LayerHeader(formats::RoadMapBuilder::kSimplex, net_.GeometryHeader());
  for (const Placement::Leaf& leaf : place_.leaves) {
    // Made here from the leaf's builder, not kept from the assembly: the
    // hierarchy is built meanwhile without this copy of the geometry.
    const formats::LeafModel thin = net_.leaves().at(leaf.id).Geometry();
    map->Leaf(formats::RoadMapBuilder::kSimplex, 0, 0, leaf.path, thin,
              formats::RoadMapBuilder::LeafTag(thin, LeafOverlapLevel(running_into_.levels, leaf.id)));
    // The leaf's builder has given all it holds (the complex layer has it
    // too): it goes as the simplex layer grows, not after it.
    net_.Leaf(leaf.id) = formats::RoadLeafBuilder(leaf.id);
  }
  map->InnerTagsFromLeaves(formats::RoadMapBuilder::kSimplex);
}

// Street names: words of the dictionary, one record per name, the plain
// names first, then those in further languages. Areas and settlements
// share one name table: areas by their ids, then settlement i under id
// first_settlement + i.
void MapAssembly::AddNames(formats::RoadMapBuilder* map) {
  std::vector<std::pair<uint16_t, const std::string*>> street_names;
  for (const std::string& name : network_.names) street_names.emplace_back(kPlainLanguage, &name);
  for (const LocalName& name : network_.local_names) street_names.emplace_back(name.language, &name.text);
  formats::WordDictionaryWriter words = WordDictionary(street_names);
  words.Apply(map);
  formats::StreetNamesWriter names;
  std::set<uint16_t> book(names.languages.begin(), names.languages.end());
  const std::set<uint16_t> languages = Languages();
  book.insert(languages.begin(), languages.end());
  names.languages.assign(book.begin(), book.end());
  for (const auto& name : street_names) {
    formats::StreetNameModel record;
    record.language = name.first;
    for (const std::string& word : NameWords(*name.second)) record.words.push_back(static_cast<uint32_t>(words.Id(word)));
    names.names.push_back(record);
  }
  names.Apply(map);
  formats::AreaSettlementNamesWriter area_names;
  area_names.languages = names.languages;
  area_names.area_count = areas_.first_settlement - 1;
  area_names.settlement_count = area_names.area_count + static_cast<uint32_t>(network_.settlements.size());
  auto name_entries = [&words](const std::vector<LocalName>& all, auto split) {
    std::vector<formats::AreaNameEntryModel> entries;
    for (const LocalName& name : all) {
      std::vector<uint32_t> tokens;
      for (const std::string& word : split(name.text)) tokens.push_back(static_cast<uint32_t>(words.Id(word)));
      if (!tokens.empty()) entries.push_back({0, name.language, tokens});
    }
    return entries;
  };
  for (size_t a = 0; a < areas_.areas.size(); ++a) {
    const Area& area = areas_.areas[a];
    std::vector<formats::AreaNameEntryModel> entries = name_entries(
        AllNames(area.name, area.local_names), [&](const std::string& text) { return AreaWords(area, text); });
    // The dataset's country is also found by its code: a further name in
    // the map's own language, after the name it is shown by.
    if (!area.code.empty() && !entries.empty()) {
      const std::vector<formats::AreaNameEntryModel> code = name_entries({{kPlainLanguage, area.code}}, NameWords);
      entries.insert(entries.end(), code.begin(), code.end());
    }
    if (!entries.empty()) area_names.names[areas_.ids[a]] = entries;
  }
  for (size_t i = 0; i < network_.settlements.size(); ++i) {
    const Settlement& settlement = network_.settlements[i];
    std::vector<formats::AreaNameEntryModel> entries =
        name_entries(AllNames(settlement.name, settlement.local_names), NameWords);
    if (!entries.empty()) area_names.names[areas_.first_settlement + static_cast<uint32_t>(i)] = entries;
  }
  area_names.Apply(map);
}

// The words of every name, and per word the streets (by the areas of their
// edges), settlements (by their areas) and areas that use it.
formats::WordDictionaryWriter MapAssembly::WordDictionary(
    const std::vector<std::pair<uint16_t, const std::string*>>& street_names) const {
  formats::WordDictionaryWriter words;
  std::set<std::string> unique;
  for (const auto& name : street_names) {
    for (const std::string& word : NameWords(*name.second)) unique.insert(word);
  }
  for (const Settlement& settlement : network_.settlements) {
    for (const LocalName& name : AllNames(settlement.name, settlement.local_names)) {
      for (const std::string& word : NameWords(name.text)) unique.insert(word);
    }
  }
  for (const Area& area : areas_.areas) {
    for (const LocalName& name : AllNames(area.name, area.local_names)) {
      for (const std::string& word : AreaWords(area, name.text)) unique.insert(word);
    }
    for (const std::string& word : NameWords(area.code)) unique.insert(word);
  }
  words.words.assign(unique.begin(), unique.end());
  formats::SortByFoldedCodePoints(&words.words, EngineFold);
  // Street name id -> the areas of the edges that carry it.
  const uint32_t first_local_street = static_cast<uint32_t>(network_.names.size()) + 1;
  std::vector<std::set<uint32_t>> street_areas(street_names.size() + 1);
  for (const Edge& edge : network_.edges) {
    const uint32_t area = areas_.Id(edge.area);
    if (edge.name >= 0) street_areas[static_cast<size_t>(edge.name) + 1].insert(area);
    for (uint32_t local : edge.local_names) street_areas[first_local_street + local].insert(area);
  }
  std::map<uint32_t, std::map<uint32_t, std::set<uint32_t>>> streets_of_word;  // word -> area -> streets
  for (size_t i = 0; i < street_names.size(); ++i) {
    std::set<uint32_t>& in = street_areas[i + 1];
    if (in.empty()) in.insert(areas_.Id(-1));
    for (const std::string& word : NameWords(*street_names[i].second)) {
      for (uint32_t area : in) {
        streets_of_word[static_cast<uint32_t>(words.Id(word))][area].insert(static_cast<uint32_t>(i + 1));
      }
    }
  }
  std::map<uint32_t, std::map<uint32_t, std::set<uint32_t>>> settlements_of_word;  // word -> area -> settlements
  for (size_t i = 0; i < network_.settlements.size(); ++i) {
    const Settlement& settlement = network_.settlements[i];
    for (const LocalName& name : AllNames(settlement.name, settlement.local_names)) {
      for (const std::string& word : NameWords(name.text)) {
        settlements_of_word[static_cast<uint32_t>(words.Id(word))][areas_.Id(settlement.area)].insert(
            areas_.first_settlement + static_cast<uint32_t>(i));
      }
    }
  }
  std::map<uint32_t, std::set<uint32_t>> areas_of_word;
  for (size_t a = 0; a < areas_.areas.size(); ++a) {
    const Area& area = areas_.areas[a];
    for (const LocalName& name : AllNames(area.name, area.local_names)) {
      for (const std::string& word : AreaWords(area, name.text)) {
        areas_of_word[static_cast<uint32_t>(words.Id(word))].insert(areas_.ids[a]);
      }
    }
    for (const std::string& word : NameWords(area.code)) {
      areas_of_word[static_cast<uint32_t>(words.Id(word))].insert(areas_.ids[a]);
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
  return words;
}

// The map's languages: the plain names' (its default) and every further
// one its names use; the name codebooks hold them all.
std::set<uint16_t> MapAssembly::Languages() const {
  std::set<uint16_t> languages{kPlainLanguage};
  for (const LocalName& name : network_.local_names) languages.insert(name.language);
  for (const Settlement& settlement : network_.settlements) {
    for (const LocalName& name : settlement.local_names) languages.insert(name.language);
  }
  for (const Area& area : areas_.areas) {
    for (const LocalName& name : area.local_names) languages.insert(name.language);
  }
  return languages;
}

// An area's box in the area tree: the index cell, a part of the map cut
// to it.
formats::AreaModel MapAssembly::AreaBox(const Area& area) const {
  const int32_t cell = int32_t{1} << place_.cell_log2;
  const int32_t cell_max_x = static_cast<int32_t>(std::min<int64_t>(int64_t{place_.origin_x} + cell - 1, INT32_MAX));
  const int32_t cell_max_y = static_cast<int32_t>(std::min<int64_t>(int64_t{place_.origin_y} + cell - 1, INT32_MAX));
  formats::AreaModel box;
  box.min_x = place_.origin_x;
  box.min_y = place_.origin_y;
  box.max_x = cell_max_x;
  box.max_y = cell_max_y;
  if (!area.whole_map) {
    box.min_x = std::min(std::max(area.low.x, box.min_x), cell_max_x);
    box.min_y = std::min(std::max(area.low.y, box.min_y), cell_max_y);
    box.max_x = std::max(std::min(area.high.x, cell_max_x), box.min_x);
    box.max_y = std::max(std::min(area.high.y, cell_max_y), box.min_y);
  }
  return box;
}

// The area tree: parents added before their children, in the order the
// ids were given (so the writer's post-order ids are those ids).
bool MapAssembly::AddAreaTree(formats::RoadMapBuilder* map) const {
  formats::AreaTreeWriter tree;
  tree.origin_x = place_.origin_x;
  tree.origin_y = place_.origin_y;
  std::vector<uint32_t> order(areas_.areas.size());
  for (uint32_t a = 0; a < order.size(); ++a) order[a] = a;
  // Pre-order: ascending first id of the subtree, then the outer first.
  const AreaNumbers& areas = areas_;
  std::sort(order.begin(), order.end(), [&areas](uint32_t a, uint32_t b) {
    return areas.min_ids[a] != areas.min_ids[b] ? areas.min_ids[a] < areas.min_ids[b] : areas.ids[a] > areas.ids[b];
  });
  std::vector<size_t> handles(areas_.areas.size(), formats::AreaTreeWriter::kRoot);
  for (uint32_t a : order) {
    const int32_t parent = areas_.areas[a].parent;
    handles[a] = tree.Add(parent < 0 ? formats::AreaTreeWriter::kRoot : handles[static_cast<size_t>(parent)],
                          AreaBox(areas_.areas[a]));
  }
  for (uint32_t a : order) {
    if (tree.Id(handles[a]) != areas_.ids[a]) return false;
  }
  tree.Apply(map);
  return true;
}

// The countries data: the map's own country first, each country's point
// the middle of its box; the language list.
void MapAssembly::AddCountries(formats::RoadMapBuilder* map) const {
  formats::CountriesDataWriter countries;
  for (uint32_t id : areas_.countries) {
    const size_t a = static_cast<size_t>(std::find(areas_.ids.begin(), areas_.ids.end(), id) - areas_.ids.begin());
    const formats::AreaModel box = AreaBox(areas_.areas[a]);
    countries.countries.push_back({static_cast<uint32_t>(countries.countries.size()), id,
                                   box.min_x / 2 + box.max_x / 2, box.min_y / 2 + box.max_y / 2, {}});
  }
  countries.languages = formats::LanguageListWriter();
  for (uint16_t language : Languages()) {
    countries.languages.Add(language, language == kPlainLanguage ? formats::LanguageListWriter::kFlagDefault |
                                                                       formats::LanguageListWriter::kFlagNames
                                                                 : formats::LanguageListWriter::kFlagNames);
  }
  countries.Apply(map);
}

// House-number ranges: per leaf, per stored edge one block per street id
// of its strand (the plain name's holds the ranges); first numbers step
// from the one before, all values in the escape groups.
bool MapAssembly::AddHouseNumberRanges(formats::RoadMapBuilder* map) const {
  formats::GeocodingWriter geocoding;
  if (options_.ranges != nullptr) {
    if (options_.ranges->size() != network_.edges.size()) return false;
    for (const Placement::Leaf& leaf : place_.leaves) {
      formats::GeocodingLeafModel& model = geocoding.leaves[leaf.id];
      for (uint32_t e : leaf.edges) {
        const Edge& edge = network_.edges[e];
        std::vector<formats::GeocodingBlockModel> blocks;
        if (edge.name >= 0) {
          formats::GeocodingBlockModel block;
          uint32_t running = 0;
          for (const HouseNumberRange& range : (*options_.ranges)[e]) {
            if (range.first < running || range.last < range.first) return false;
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
  geocoding.Apply(map);
  return true;
}

// One settlement leaf; area ids run on from one settlement to the next.
bool MapAssembly::AddSettlements(formats::RoadMapBuilder* map) const {
  const int32_t cell = int32_t{1} << place_.cell_log2;
  formats::SettlementsWriter settlements(cell, cell, place_.origin_x, place_.origin_y, 1, 1);
  formats::SettlementLeafModel settlement_leaf;
  settlement_leaf.base_id = areas_.first_settlement;
  int32_t running_area = 0;
  for (const Settlement& settlement : network_.settlements) {
    const int32_t area = static_cast<int32_t>(areas_.Id(settlement.area));
    settlement_leaf.settlements.push_back({0, settlement.at.x, settlement.at.y, 0, {{false, area - running_area}}});
    running_area = area;
  }
  settlements.Leaf(settlement_leaf);
  return settlements.Apply(map);
}

}  // namespace roadmapgen
