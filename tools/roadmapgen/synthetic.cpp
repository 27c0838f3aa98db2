#include "tools/roadmapgen/synthetic.h"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/formats/parallel.h"

namespace roadmapgen {

namespace {

constexpr int32_t kSpacing = 128;  // about 110 m at 42 degrees north

const char* const kWords[] = {"Major", "Alta", "Baixa", "Sant", "Pont", "Riu", "Font", "Camp", "Prat", "Bosc",
                              "Coll", "Roc", "Vall", "Pla", "Mas", "Forn"};

uint32_t Side(uint32_t nodes) {
  uint32_t side = 3;
  while (side * side < nodes) ++side;
  return side;
}

// The grid of `columns` x `rows` from column `first` of the full grid; its
// node positions made on `threads` threads.
Network Grid(uint32_t side, uint32_t first, uint32_t columns, uint32_t seed, bool extras, uint32_t threads) {
  Network network;
  std::mt19937 random(seed);
  const Point base = FromDegrees(1.50, 42.50);
  // Positions depend on the full-grid column so both halves of a pair agree.
  auto at = [&](uint32_t column, uint32_t row) {
    std::mt19937 cell(seed * 2654435761u + (first + column) * 40503u + row * 9973u);
    const int32_t jx = static_cast<int32_t>(cell() % 33) - 16;
    const int32_t jy = static_cast<int32_t>(cell() % 33) - 16;
    return Point{base.x + static_cast<int32_t>(first + column) * kSpacing + jx,
                 base.y + static_cast<int32_t>(row) * kSpacing + jy};
  };
  const uint32_t rows = side;
  // Each position comes from its own cell's generator: rows apart on
  // threads of their own, the same as one after the other.
  network.nodes.resize(size_t{rows} * columns);
  formats::ParallelFor(rows, threads, 8, [&](size_t, size_t row) {
    for (uint32_t column = 0; column < columns; ++column) {
      network.nodes[row * columns + column] = Node{at(column, static_cast<uint32_t>(row)), false};
    }
  });
  // The grid's edges and, with the extras, at most twice as many more as
  // there are columns and a few: the array is not grown by doubling.
  network.edges.reserve(size_t{rows} * (columns - 1) + size_t{rows - 1} * columns +
                        (extras ? 2 * size_t{columns} + 16 : 0));
  auto id = [&](uint32_t column, uint32_t row) { return row * columns + column; };
  std::map<std::string, int32_t> name_ids;
  auto name_of = [&](const std::string& kind, uint32_t n) {
    const std::string text = kind + " " + kWords[n % 16] + (n >= 16 ? " " + std::to_string(n / 16) : "");
    const auto known = name_ids.emplace(text, static_cast<int32_t>(network.names.size()));
    if (known.second) network.names.push_back(text);
    return known.first->second;
  };
  auto add = [&](uint32_t from, uint32_t to, bool arterial, int32_t name) {
    Edge edge;
    edge.from = from;
    edge.to = to;
    edge.level = arterial ? 2 : static_cast<uint8_t>(4 + random() % 3);
    edge.speed = arterial ? 1389 : 833;
    edge.name = name;
    const uint32_t pick = random() % 100;
    if (!arterial && pick < 8) edge.direction = 'F';
    else if (!arterial && pick < 11) edge.direction = 'T';
    else if (!arterial && pick < 13) edge.direction = 'N';
    else if (!arterial && pick < 15) edge.car_allowed = false;
    if (random() % 4 == 0) {
      const Point& a = network.nodes[from].at;
      const Point& b = network.nodes[to].at;
      edge.shape.push_back(Point{(a.x + b.x) / 2 + static_cast<int32_t>(random() % 17) - 8,
                                 (a.y + b.y) / 2 + static_cast<int32_t>(random() % 17) - 8});
    }
    // Arterials: a lane against the stored direction, then a left-and-
    // straight and a straight-and-right lane along it.
    if (arterial) edge.lanes = {Lane{0x0001, 'T', 1, 0}, Lane{0x0041, 'F', 0, 0}, Lane{0x0005, 'F', 2, 1}};
    network.edges.push_back(edge);
  };
  // Edge indices of the grid: east and north of each node.
  std::vector<uint32_t> east(network.nodes.size(), 0), north(network.nodes.size(), 0);
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      const uint32_t full = first + column;
      if (column + 1 < columns) {
        const bool arterial = row % 5 == 0;
        east[id(column, row)] = static_cast<uint32_t>(network.edges.size());
        add(id(column, row), id(column + 1, row), arterial, name_of(arterial ? "Avinguda" : "Carrer", row));
      }
      if (row + 1 < rows) {
        const bool arterial = full % 5 == 0;
        north[id(column, row)] = static_cast<uint32_t>(network.edges.size());
        add(id(column, row), id(column, row + 1), arterial, arterial ? name_of("Passeig", full) : -1);
      }
    }
  }
  // Turn restrictions, all entering from the west: no left turn at a node;
  // over one via edge (left, then right); over two (left, right, right
  // again, against the stored direction of the last edge).
  for (uint32_t row = 1; row + 1 < rows; ++row) {
    for (uint32_t column = 1; column + 1 < columns; ++column) {
      if (((first + column) * 7 + row * 3 + seed) % 23 != 0) continue;
      const uint32_t n = id(column, row), above = id(column, row + 1);
      TurnRestriction restriction;
      switch ((first + column + row) % 3) {
        case 0:
          restriction.edges = {east[id(column - 1, row)], north[n]};
          restriction.via = {n};
          break;
        case 1:
          restriction.edges = {east[id(column - 1, row)], north[n], east[above]};
          restriction.via = {n, above};
          break;
        default:
          restriction.edges = {east[id(column - 1, row)], north[n], east[above], north[id(column + 1, row)]};
          restriction.via = {n, above, id(column + 1, row + 1)};
          break;
      }
      network.restrictions.push_back(restriction);
    }
  }
  // Lane connections where two arterials cross, arriving from the west:
  // the left lane turns left (north) or goes straight, the right lane goes
  // straight or turns right (south, against that edge's stored direction).
  for (uint32_t row = 1; row + 1 < rows; ++row) {
    if (row % 5 != 0) continue;
    for (uint32_t column = 1; column + 1 < columns; ++column) {
      if ((first + column) % 5 != 0) continue;
      const uint32_t n = id(column, row), arriving = east[id(column - 1, row)];
      network.lane_connections.push_back(LaneConnection{arriving, n, north[n], 1, 1});
      network.lane_connections.push_back(LaneConnection{arriving, n, east[n], 1, 1});
      network.lane_connections.push_back(LaneConnection{arriving, n, east[n], 2, 2});
      network.lane_connections.push_back(LaneConnection{arriving, n, north[id(column, row - 1)], 2, 0});
    }
  }
  if (!extras) return network;

  // A motorway below the grid: two one-way carriageways, slip roads to the
  // bottom row, a fork at its east end.
  const uint32_t motorway_first = static_cast<uint32_t>(network.nodes.size());
  for (uint32_t column = 0; column < columns; column += 2) {
    const Point p = at(column, 0);
    network.nodes.push_back(Node{Point{p.x, p.y - 3 * kSpacing}, false});
  }
  const uint32_t motorway_last = static_cast<uint32_t>(network.nodes.size()) - 1;
  const int32_t motorway_name = static_cast<int32_t>(network.names.size());
  uint32_t fork_arriving = 0;
  network.names.push_back("Autopista Nord");
  for (uint32_t m = motorway_first; m < motorway_last; ++m) {
    for (int way = 0; way < 2; ++way) {
      Edge edge;
      edge.from = way == 0 ? m : m + 1;
      edge.to = way == 0 ? m + 1 : m;
      edge.level = 0;
      edge.form_of_way = kFormMotorway;
      edge.direction = 'F';
      edge.speed = 3333;
      edge.pedestrian_allowed = false;
      edge.name = motorway_name;
      if (m == motorway_first) edge.toll_direction = 'F';  // a toll section
      if (m == motorway_first + 1 && way == 0) edge.tunnel = true;
      if (m + 1 == motorway_last && way == 0) {
        edge.fork_kind = 1;  // arrives at the fork
        fork_arriving = static_cast<uint32_t>(network.edges.size());
        edge.lanes = {Lane{0x0081, 'F', 1, 0}, Lane{0x0001, 'F', 1, 0}, Lane{0x0002, 'F', 1, 0}};
      }
      network.edges.push_back(edge);
    }
  }
  for (uint32_t m = motorway_first; m <= motorway_last; m += 3) {
    const uint32_t column = (m - motorway_first) * 2;
    Edge ramp;
    ramp.from = m;
    ramp.to = id(column, 0);
    ramp.level = 1;
    ramp.form_of_way = kFormSlipRoad;
    ramp.speed = 1667;
    const Point& a = network.nodes[ramp.from].at;
    ramp.shape.push_back(Point{a.x + kSpacing / 3, a.y + kSpacing});
    network.edges.push_back(ramp);
  }
  // The fork: the motorway's end splits into two branches; the left two
  // lanes go on to the left branch, the right lane to the right one.
  for (int branch = 0; branch < 2; ++branch) {
    const Point& end = network.nodes[motorway_last].at;
    network.nodes.push_back(Node{Point{end.x + 2 * kSpacing, end.y + (branch == 0 ? kSpacing : -kSpacing)}, false});
    Edge edge;
    edge.from = motorway_last;
    edge.to = static_cast<uint32_t>(network.nodes.size()) - 1;
    edge.level = 0;
    edge.form_of_way = kFormMotorway;
    edge.direction = 'F';
    edge.speed = 3333;
    edge.lanes.assign(branch == 0 ? 2 : 1, Lane{0x0001, 'F', 1, 0});
    const uint32_t index = static_cast<uint32_t>(network.edges.size());
    network.edges.push_back(edge);
    for (uint8_t lane = 0; motorway_last > motorway_first && lane < edge.lanes.size(); ++lane) {
      network.lane_connections.push_back(
          LaneConnection{fork_arriving, motorway_last, index, static_cast<uint8_t>(branch == 0 ? lane : 2), lane});
    }
  }
  // A roundabout of four nodes around the grid's centre cell, joined to its
  // corners.
  {
    const uint32_t cx = columns / 2, cy = rows / 2;
    const Point c = at(cx, cy);
    const uint32_t ring = static_cast<uint32_t>(network.nodes.size());
    const int32_t r = kSpacing / 4;
    const Point offsets[4] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
    for (const Point& o : offsets) network.nodes.push_back(Node{Point{c.x + kSpacing / 2 + o.x, c.y + kSpacing / 2 + o.y}, false});
    for (uint32_t k = 0; k < 4; ++k) {
      Edge edge;
      edge.from = ring + k;
      edge.to = ring + (k + 1) % 4;
      edge.level = 3;
      edge.form_of_way = kFormRoundabout;
      edge.direction = 'F';
      edge.speed = 556;
      network.edges.push_back(edge);
    }
    Edge spoke;
    spoke.from = id(cx, cy);
    spoke.to = ring + 3;
    spoke.level = 3;
    network.edges.push_back(spoke);
    spoke.from = ring + 1;
    spoke.to = id(cx + 1 < columns ? cx + 1 : cx, cy + 1 < rows ? cy + 1 : cy);
    network.edges.push_back(spoke);
  }
  // A ferry from the top-left corner across to a landing above the grid, and
  // a service road there.
  {
    const Point corner = at(0, rows - 1);
    network.nodes.push_back(Node{Point{corner.x, corner.y + 6 * kSpacing}, false});
    Edge ferry;
    ferry.from = id(0, rows - 1);
    ferry.to = static_cast<uint32_t>(network.nodes.size()) - 1;
    ferry.level = 3;
    ferry.ferry = true;
    ferry.speed = 556;
    network.edges.push_back(ferry);
    network.nodes.push_back(Node{Point{corner.x + kSpacing, corner.y + 6 * kSpacing}, false});
    Edge service;
    service.from = ferry.to;
    service.to = ferry.to + 1;
    service.level = 7;
    service.form_of_way = kFormService;
    service.speed = 278;
    network.edges.push_back(service);
  }
  // The engine's language id of French.
  constexpr uint16_t kFrench = 33;
  network.settlements.push_back(Settlement{at(columns / 2, rows / 2), "Vila", {{kFrench, "Ville"}}});
  network.settlements.push_back(Settlement{at(0, 0), "Poble", {}});
  return network;
}

}  // namespace

Network Synthetic(uint32_t nodes, uint32_t seed, uint32_t threads) {
  const uint32_t side = Side(nodes);
  Network network = Grid(side, 0, side, seed, true, formats::ThreadsFor(threads));
  network.country = "SYN";
  network.neighbours = "SYE";
  return network;
}

void SyntheticPair(uint32_t nodes, uint32_t seed, Network* west, Network* east) {
  const uint32_t side = Side(nodes);
  const uint32_t middle = side / 2;
  const uint32_t threads = formats::ThreadsFor(0);
  *west = Grid(side, 0, middle + 1, seed, true, threads);
  *east = Grid(side, middle, side - middle, seed, false, threads);
  west->country = "SYW";
  west->neighbours = "SYE";
  east->country = "SYE";
  east->neighbours = "SYW";
  for (uint32_t row = 0; row < side; ++row) {
    west->nodes[row * (middle + 1) + middle].border = true;
    east->nodes[row * (side - middle)].border = true;
  }
}

Network SyntheticHub(uint32_t spokes) {
  Network network;
  const Point centre = FromDegrees(1.50, 42.50);
  network.nodes.push_back(Node{centre, false});
  for (uint32_t i = 0; i < spokes; ++i) {
    const double angle = 2.0 * 3.14159265358979 * i / spokes;
    for (const int32_t radius : {4 * kSpacing, 8 * kSpacing}) {
      const Point at{centre.x + static_cast<int32_t>(radius * std::cos(angle)),
                     centre.y + static_cast<int32_t>(radius * std::sin(angle))};
      network.nodes.push_back(Node{at, radius == 8 * kSpacing});
    }
  }
  auto middle = [](uint32_t i) { return 1 + 2 * i; };
  auto ring = [](uint32_t i) { return 2 + 2 * i; };
  auto add = [&](uint32_t from, uint32_t to, uint8_t direction) -> Edge& {
    Edge edge;
    edge.from = from;
    edge.to = to;
    edge.direction = direction;
    network.edges.push_back(edge);
    return network.edges.back();
  };
  for (uint32_t i = 0; i < spokes; ++i) {
    add(0, middle(i), 'B').toll_direction = 'F';
    add(middle(i), ring(i), 'B');
    add(ring(i), ring((i + 1) % spokes), 'B');
  }
  network.nodes.push_back(Node{Point{centre.x + 9 * kSpacing, centre.y}, false});
  add(static_cast<uint32_t>(network.nodes.size() - 1), ring(0), 'F');
  return network;
}

}  // namespace roadmapgen
