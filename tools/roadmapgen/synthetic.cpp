#include "tools/roadmapgen/synthetic.h"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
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

// One grid of `columns` x `rows` nodes from column `first` of the full grid
// (all of it, or one half of a bordering pair), made feature by feature:
// the steps add to the network in the order Grid calls them, and the
// streets draw their kinds from one seeded generator in that order.
class GridMaker {
 public:
  GridMaker(uint32_t rows, uint32_t first, uint32_t columns, uint32_t seed)
      : rows_(rows), first_(first), columns_(columns), seed_(seed), random_(seed) {}

  // The node positions, made on `threads` threads. Each position comes
  // from its own cell's generator: rows apart on threads of their own, the
  // same as one after the other.
  void PlaceNodes(uint32_t threads) {
    network_.nodes.resize(size_t{rows_} * columns_);
    formats::ParallelFor(rows_, threads, 8, [&](size_t, size_t row) {
      for (uint32_t column = 0; column < columns_; ++column) {
        network_.nodes[row * columns_ + column] = Node{At(column, static_cast<uint32_t>(row)), false};
      }
    });
  }

  // The grid's streets, east and north of each node: every fifth row and
  // full-grid column an arterial. With the `extras` to come, room for them
  // too (at most twice as many more edges as there are columns and a few),
  // so the array is not grown by doubling.
  void AddStreets(bool extras) {
    network_.edges.reserve(size_t{rows_} * (columns_ - 1) + size_t{rows_ - 1} * columns_ +
                           (extras ? 2 * size_t{columns_} + 16 : 0));
    east_.assign(network_.nodes.size(), 0);
    north_.assign(network_.nodes.size(), 0);
    for (uint32_t row = 0; row < rows_; ++row) {
      for (uint32_t column = 0; column < columns_; ++column) {
        const uint32_t full = first_ + column;
        if (column + 1 < columns_) {
          const bool arterial = row % 5 == 0;
          east_[Id(column, row)] = static_cast<uint32_t>(network_.edges.size());
          AddStreet(Id(column, row), Id(column + 1, row), arterial, NameOf(arterial ? "Avinguda" : "Carrer", row));
        }
        if (row + 1 < rows_) {
          const bool arterial = full % 5 == 0;
          north_[Id(column, row)] = static_cast<uint32_t>(network_.edges.size());
          AddStreet(Id(column, row), Id(column, row + 1), arterial, arterial ? NameOf("Passeig", full) : -1);
        }
      }
    }
  }

  // Turn restrictions, all entering from the west: no left turn at a node;
  // over one via edge (left, then right); over two (left, right, right
  // again, against the stored direction of the last edge).
  void AddTurnRestrictions() {
    for (uint32_t row = 1; row + 1 < rows_; ++row) {
      for (uint32_t column = 1; column + 1 < columns_; ++column) {
        if (((first_ + column) * 7 + row * 3 + seed_) % 23 != 0) continue;
        const uint32_t n = Id(column, row), above = Id(column, row + 1);
        TurnRestriction restriction;
        switch ((first_ + column + row) % 3) {
          case 0:
            restriction.edges = {east_[Id(column - 1, row)], north_[n]};
            restriction.via = {n};
            break;
          case 1:
            restriction.edges = {east_[Id(column - 1, row)], north_[n], east_[above]};
            restriction.via = {n, above};
            break;
          default:
            restriction.edges = {east_[Id(column - 1, row)], north_[n], east_[above], north_[Id(column + 1, row)]};
            restriction.via = {n, above, Id(column + 1, row + 1)};
            break;
        }
        network_.restrictions.push_back(restriction);
      }
    }
  }

  // Lane connections where two arterials cross, arriving from the west:
  // the left lane turns left (north) or goes straight, the right lane goes
  // straight or turns right (south, against that edge's stored direction).
  void AddArterialLaneConnections() {
    for (uint32_t row = 1; row + 1 < rows_; ++row) {
      if (row % 5 != 0) continue;
      for (uint32_t column = 1; column + 1 < columns_; ++column) {
        if ((first_ + column) % 5 != 0) continue;
        const uint32_t n = Id(column, row), arriving = east_[Id(column - 1, row)];
        network_.lane_connections.push_back(LaneConnection{arriving, n, north_[n], 1, 1});
        network_.lane_connections.push_back(LaneConnection{arriving, n, east_[n], 1, 1});
        network_.lane_connections.push_back(LaneConnection{arriving, n, east_[n], 2, 2});
        network_.lane_connections.push_back(LaneConnection{arriving, n, north_[Id(column, row - 1)], 2, 0});
      }
    }
  }

  // A motorway below the grid: two one-way carriageways (a toll section, a
  // tunnel), slip roads to the bottom row, a fork at its east end.
  void AddMotorway() {
    const Motorway motorway = AddCarriageways();
    AddSlipRoads(motorway);
    AddFork(motorway);
  }

  // A roundabout of four nodes around the grid's centre cell, joined to its
  // corners.
  void AddRoundabout() {
    const uint32_t cx = columns_ / 2, cy = rows_ / 2;
    const Point c = At(cx, cy);
    const uint32_t ring = static_cast<uint32_t>(network_.nodes.size());
    const int32_t r = kSpacing / 4;
    const Point offsets[4] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
    for (const Point& o : offsets) {
      network_.nodes.push_back(Node{Point{c.x + kSpacing / 2 + o.x, c.y + kSpacing / 2 + o.y}, false});
    }
    for (uint32_t k = 0; k < 4; ++k) {
      Edge edge;
      edge.from = ring + k;
      edge.to = ring + (k + 1) % 4;
      edge.level = 3;
      edge.form_of_way = kFormRoundabout;
      edge.direction = 'F';
      edge.speed = 556;
      network_.edges.push_back(edge);
    }
    Edge spoke;
    spoke.from = Id(cx, cy);
    spoke.to = ring + 3;
    spoke.level = 3;
    network_.edges.push_back(spoke);
    spoke.from = ring + 1;
    spoke.to = Id(cx + 1 < columns_ ? cx + 1 : cx, cy + 1 < rows_ ? cy + 1 : cy);
    network_.edges.push_back(spoke);
  }

  // A ferry from the top-left corner across to a landing above the grid,
  // and a service road there.
  void AddFerry() {
    const Point corner = At(0, rows_ - 1);
    network_.nodes.push_back(Node{Point{corner.x, corner.y + 6 * kSpacing}, false});
    Edge ferry;
    ferry.from = Id(0, rows_ - 1);
    ferry.to = static_cast<uint32_t>(network_.nodes.size()) - 1;
    ferry.level = 3;
    ferry.ferry = true;
    ferry.speed = 556;
    network_.edges.push_back(ferry);
    network_.nodes.push_back(Node{Point{corner.x + kSpacing, corner.y + 6 * kSpacing}, false});
    Edge service;
    service.from = ferry.to;
    service.to = ferry.to + 1;
    service.level = 7;
    service.form_of_way = kFormService;
    service.speed = 278;
    network_.edges.push_back(service);
  }

  // A town at the centre with a French name besides its own, a village at
  // the south-west corner.
  void AddSettlements() {
    // The engine's language id of French.
    constexpr uint16_t kFrench = 33;
    network_.settlements.push_back(Settlement{At(columns_ / 2, rows_ / 2), "Vila", {{kFrench, "Ville"}}});
    network_.settlements.push_back(Settlement{At(0, 0), "Poble", {}});
  }

  Network Take() { return std::move(network_); }

 private:
  // The motorway's nodes, first to last (west to east), and its eastbound
  // edge that arrives at the fork.
  struct Motorway {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t fork_arriving = 0;
  };

  // A node's position. It depends on the full-grid column so both halves of
  // a pair agree.
  Point At(uint32_t column, uint32_t row) const {
    std::mt19937 cell(seed_ * 2654435761u + (first_ + column) * 40503u + row * 9973u);
    const int32_t jx = static_cast<int32_t>(cell() % 33) - 16;
    const int32_t jy = static_cast<int32_t>(cell() % 33) - 16;
    return Point{base_.x + static_cast<int32_t>(first_ + column) * kSpacing + jx,
                 base_.y + static_cast<int32_t>(row) * kSpacing + jy};
  }

  uint32_t Id(uint32_t column, uint32_t row) const { return row * columns_ + column; }

  // The name id of "KIND WORD" (and "N" for the n-th word of that kind past
  // the sixteenth), added to the network's names on first use.
  int32_t NameOf(const std::string& kind, uint32_t n) {
    const std::string text = kind + " " + kWords[n % 16] + (n >= 16 ? " " + std::to_string(n / 16) : "");
    const auto known = name_ids_.emplace(text, static_cast<int32_t>(network_.names.size()));
    if (known.second) network_.names.push_back(text);
    return known.first->second;
  }

  // A street between two grid nodes. An arterial is level 2 with three
  // lanes; other streets take a level of 4 to 6 and, drawn from the seed,
  // some are one-way either way, closed or closed to cars; a quarter of all
  // get a shape point near their middle.
  void AddStreet(uint32_t from, uint32_t to, bool arterial, int32_t name) {
    Edge edge;
    edge.from = from;
    edge.to = to;
    edge.level = arterial ? 2 : static_cast<uint8_t>(4 + random_() % 3);
    edge.speed = arterial ? 1389 : 833;
    edge.name = name;
    const uint32_t pick = random_() % 100;
    if (!arterial && pick < 8) edge.direction = 'F';
    else if (!arterial && pick < 11) edge.direction = 'T';
    else if (!arterial && pick < 13) edge.direction = 'N';
    else if (!arterial && pick < 15) edge.car_allowed = false;
    if (random_() % 4 == 0) {
      const Point& a = network_.nodes[from].at;
      const Point& b = network_.nodes[to].at;
      edge.shape.push_back(Point{(a.x + b.x) / 2 + static_cast<int32_t>(random_() % 17) - 8,
                                 (a.y + b.y) / 2 + static_cast<int32_t>(random_() % 17) - 8});
    }
    // Arterials: a lane against the stored direction, then a left-and-
    // straight and a straight-and-right lane along it.
    if (arterial) edge.lanes = {Lane{0x0001, 'T', 1, 0}, Lane{0x0041, 'F', 0, 0}, Lane{0x0005, 'F', 2, 1}};
    network_.edges.push_back(edge);
  }

  // The motorway's nodes, three map spacings below every other column of
  // the bottom row, and its two carriageways between each two of them.
  Motorway AddCarriageways() {
    Motorway motorway;
    motorway.first = static_cast<uint32_t>(network_.nodes.size());
    for (uint32_t column = 0; column < columns_; column += 2) {
      const Point p = At(column, 0);
      network_.nodes.push_back(Node{Point{p.x, p.y - 3 * kSpacing}, false});
    }
    motorway.last = static_cast<uint32_t>(network_.nodes.size()) - 1;
    const int32_t motorway_name = static_cast<int32_t>(network_.names.size());
    network_.names.push_back("Autopista Nord");
    for (uint32_t m = motorway.first; m < motorway.last; ++m) {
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
        if (m == motorway.first) edge.toll_direction = 'F';  // a toll section
        if (m == motorway.first + 1 && way == 0) edge.tunnel = true;
        if (m + 1 == motorway.last && way == 0) {
          edge.fork_kind = 1;  // arrives at the fork
          motorway.fork_arriving = static_cast<uint32_t>(network_.edges.size());
          edge.lanes = {Lane{0x0081, 'F', 1, 0}, Lane{0x0001, 'F', 1, 0}, Lane{0x0002, 'F', 1, 0}};
        }
        network_.edges.push_back(edge);
      }
    }
    return motorway;
  }

  // A slip road from every third motorway node up to the bottom row.
  void AddSlipRoads(const Motorway& motorway) {
    for (uint32_t m = motorway.first; m <= motorway.last; m += 3) {
      const uint32_t column = (m - motorway.first) * 2;
      Edge ramp;
      ramp.from = m;
      ramp.to = Id(column, 0);
      ramp.level = 1;
      ramp.form_of_way = kFormSlipRoad;
      ramp.speed = 1667;
      const Point& a = network_.nodes[ramp.from].at;
      ramp.shape.push_back(Point{a.x + kSpacing / 3, a.y + kSpacing});
      network_.edges.push_back(ramp);
    }
  }

  // The fork: the motorway's end splits into two branches; the left two
  // lanes go on to the left branch, the right lane to the right one.
  void AddFork(const Motorway& motorway) {
    for (int branch = 0; branch < 2; ++branch) {
      const Point& end = network_.nodes[motorway.last].at;
      network_.nodes.push_back(
          Node{Point{end.x + 2 * kSpacing, end.y + (branch == 0 ? kSpacing : -kSpacing)}, false});
      Edge edge;
      edge.from = motorway.last;
      edge.to = static_cast<uint32_t>(network_.nodes.size()) - 1;
      edge.level = 0;
      edge.form_of_way = kFormMotorway;
      edge.direction = 'F';
      edge.speed = 3333;
      edge.lanes.assign(branch == 0 ? 2 : 1, Lane{0x0001, 'F', 1, 0});
      const uint32_t index = static_cast<uint32_t>(network_.edges.size());
      network_.edges.push_back(edge);
      for (uint8_t lane = 0; motorway.last > motorway.first && lane < edge.lanes.size(); ++lane) {
        network_.lane_connections.push_back(LaneConnection{motorway.fork_arriving, motorway.last, index,
                                                           static_cast<uint8_t>(branch == 0 ? lane : 2), lane});
      }
    }
  }

  const uint32_t rows_;
  const uint32_t first_;
  const uint32_t columns_;
  const uint32_t seed_;
  const Point base_ = FromDegrees(1.50, 42.50);
  std::mt19937 random_;  // the streets' kinds, drawn in the order they are added
  Network network_;
  std::map<std::string, int32_t> name_ids_;
  // Per grid node, its street edge to the east and to the north.
  std::vector<uint32_t> east_;
  std::vector<uint32_t> north_;
};

// The grid of `side` rows and `columns` columns from column `first` of the
// full grid (side x side); its node positions made on `threads` threads.
// With the `extras`, the motorway, roundabout, ferry and settlements too.
Network Grid(uint32_t side, uint32_t first, uint32_t columns, uint32_t seed, bool extras, uint32_t threads) {
  GridMaker grid(side, first, columns, seed);
  grid.PlaceNodes(threads);
  grid.AddStreets(extras);
  grid.AddTurnRestrictions();
  grid.AddArterialLaneConnections();
  if (extras) {
    grid.AddMotorway();
    grid.AddRoundabout();
    grid.AddFerry();
    grid.AddSettlements();
  }
  return grid.Take();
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
