/*
 * Builds three small street-grid maps, lying side by side, purely by arithmetic, so equal
 * constructor arguments give equal maps. The constructor fixes the cell size, Origin follows from
 * it, and NodeAt places what Map writes as well as what Settlements and BorderNodes return. Map
 * works in dependent steps: it numbers the nodes, adds edges together with their strand numbers,
 * sorts the word dictionary and only then writes the street names, which need word ids. Route
 * numbers and the search area switch are read inside Map, so they must be set before it is called.
 */
#include "tools/testkit/map/map_set_builder.h"

#include <algorithm>
#include <cctype>

#include "tools/formats/area_tree_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/settlements_writer.h"
#include "tools/formats/street_data_writer.h"

namespace testkit {

namespace {

// Indexed by MapIndex without a check, so the order must stay P, E, F and `which` must be 0 to 2.
const char* const kPrefixes[MapSetBuilder::kMapCount] = {"Rua", "Calle", "Rue"};
// The words differ from each other and hold no digits, so a word with a number appended cannot
// equal another street's word.
const char* const kNameWords[] = {"Alta",   "Baixa", "Central", "Direita", "Esperanca", "Flores",
                                  "Garcia", "Hortas", "Ilha",   "Jardim",  "Lagos",     "Mar",
                                  "Norte",  "Oeste", "Porto",   "Quinta",  "Ribeira",   "Sol"};
constexpr size_t kNameWordCount = sizeof(kNameWords) / sizeof(kNameWords[0]);

// The words are ASCII, so folding is lower case.
std::string AsciiFold(const std::string& word) {
  std::string out = word;
  // The cast keeps a negative char away from tolower, whose behaviour is undefined for such
  // values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string NameWord(uint32_t street) {
  // Streets beyond the list repeat its words with a number.
  const std::string base = kNameWords[(street - 1) % kNameWordCount];
  // Street numbers start at 1. With 18 words, street 1 is "Alta", street 18 "Sol" and street 19
  // "Alta1", since (19 - 1) / 18 is 1.
  const uint32_t round = (street - 1) / kNameWordCount;
  return round == 0 ? base : base + std::to_string(round);
}

}  // namespace

MapSetBuilder::MapSetBuilder(uint32_t columns, uint32_t rows, int32_t spacing)
    : columns_(std::max<uint32_t>(columns, 2)), rows_(std::max<uint32_t>(rows, 1)), spacing_(spacing) {
  // The longer side of the grid plus a margin of a quarter spacing at both ends, rounded up to a
  // power of two. The defaults give 2048 * 7 + 2 * 512 = 15360, so the cell is 2^14 = 16384 units
  // wide.
  const int64_t span = int64_t{spacing_} * (std::max(columns_, rows_) - 1) + 2 * (spacing_ / 4);
  cell_log2_ = 4;
  while ((int64_t{1} << cell_log2_) < span) ++cell_log2_;
  cell_size_ = int32_t{1} << cell_log2_;
}

std::string MapSetBuilder::Name(int which) {
  static const char* const kNames[kMapCount] = {"map P", "map E", "map F"};
  return kNames[which];
}

const char* MapSetBuilder::Identifiers(int which) {
  static const char* const kCodes[kMapCount] = {"PRT", "ESP,GIB", "FRA"};
  return kCodes[which];
}

const char* MapSetBuilder::Neighbours(int which) {
  static const char* const kCodes[kMapCount] = {"ESP", "PRT,FRA,AND", "ESP,AND,DEU,BEL,CHE"};
  return kCodes[which];
}

formats::PointModel MapSetBuilder::NodeAt(int which, uint32_t column, uint32_t row) const {
  const int32_t margin = spacing_ / 4;
  // Each map is shifted up by a ninth of the spacing more than the one before it, so rows of
  // neighbouring maps do not line up. The largest shift, two ninths, is less than the quarter left
  // as upper margin, so the grid stays inside the cell.
  return formats::PointModel{Origin(which) + margin + static_cast<int32_t>(column) * spacing_,
                    margin + which * (spacing_ / 9) + static_cast<int32_t>(row) * spacing_};
}

std::string MapSetBuilder::StreetName(int which, uint32_t street) const {
  return std::string(kPrefixes[which]) + " " + NameWord(street);
}

std::vector<formats::PointModel> MapSetBuilder::Settlements(int which) const {
  std::vector<formats::PointModel> out;
  for (uint32_t i = 0; i < 3; ++i) {
    // Integer division picks the first, a middle and the last node of the grid's diagonal: columns
    // 0, 3, 7 and rows 0, 2, 5 with the defaults. The offset added below keeps the settlements off
    // the nodes.
    const formats::PointModel at = NodeAt(which, (columns_ - 1) * i / 2, (rows_ - 1) * i / 2);
    out.push_back(formats::PointModel{at.x + spacing_ / 3, at.y + spacing_ / 5});
  }
  return out;
}

bool MapSetBuilder::IsBorderColumn(int which, uint32_t column) const {
  // P has a neighbour only on its right and F only on its left, while both outer columns of E face
  // one.
  return (column == 0 && which > kP) || (column == columns_ - 1 && which < kF);
}

std::vector<formats::PointModel> MapSetBuilder::BorderNodes(int which) const {
  std::vector<formats::PointModel> out;
  for (uint32_t row = 0; row < rows_; ++row) {
    for (uint32_t column = 0; column < columns_; ++column) {
      if (IsBorderColumn(which, column)) out.push_back(NodeAt(which, column, row));
    }
  }
  return out;
}

formats::RoadMapBuilder MapSetBuilder::Map(int which) const {
  const int32_t origin = Origin(which);
  formats::RoadMapBuilder builder(Name(which));
  builder.SetProperty("dataset_identifiers", Identifiers(which));
  builder.SetProperty("dataset_neighbours", Neighbours(which));
  builder.Grid(formats::RoadMapBuilder::kComplex, cell_size_, cell_size_, origin, 0, 1, 1);

  // Node order: the level 0 nodes (those with a horizontal road, and the
  // last one, which has no road) before the level 2 nodes of the last
  // column, which only have vertical roads.
  struct GridNode {
    uint32_t column, row;
  };
  // Position in `order` is the node's index in the leaf. With the defaults the five nodes of
  // column 7 in rows 0 to 4 come last, as 43 to 47.
  std::vector<GridNode> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t row = 0; row < rows_; ++row) {
      for (uint32_t column = 0; column < columns_; ++column) {
        const bool level2 = column == columns_ - 1 && row + 1 < rows_;
        if (level2 == (pass == 1)) order.push_back({column, row});
      }
    }
  }
  // The inverse of `order`, from row * columns_ + column to leaf index. Edges must go through it,
  // because the two orders differ: node (0, 1) is number 8 in the grid but index 7 in the leaf.
  std::vector<uint32_t> index_of(columns_ * rows_);
  for (uint32_t i = 0; i < order.size(); ++i) index_of[order[i].row * columns_ + order[i].column] = i;

  formats::LeafModel leaf(0);
  // The box takes its sides as powers of two, which is why the constructor rounds the cell size
  // up.
  leaf.Origin(origin, 0).Box(0, 0, cell_log2_, cell_log2_);
  for (const GridNode& node : order) {
    const formats::PointModel at = NodeAt(which, node.column, node.row);
    formats::NodeModel model = formats::NodeModel::At(at.x, at.y);
    if (IsBorderColumn(which, node.column)) model.Border();
    leaf.Node(model);
  }
  // Strands: street j + 1 for the roads of row j, one strand without
  // streets for the vertical roads; the edge block follows the edge order.
  formats::StrandLeafModel strands;
  strands.area_lists = {{{1, 3}}};
  // The strand at index j carries street j + 1, and the one without streets follows at index
  // rows_. The edge entries below are these indexes.
  for (uint32_t row = 0; row < rows_; ++row) strands.strands.push_back({{row + 1}, 0});
  strands.strands.push_back({{}, 0});
  // Edges start at their left or lower node, so each road is added once. Every leaf.Edge call
  // needs its strands.edges entry right after it, or later edges would get the wrong streets.
  for (const GridNode& node : order) {
    const formats::PointModel from = NodeAt(which, node.column, node.row);
    if (node.column + 1 < columns_) {
      const formats::PointModel to = NodeAt(which, node.column + 1, node.row);
      // The shape point lies halfway along the road and an eighth of the spacing above it: between
      // (512, 512) and (2560, 512) it is (1536, 768).
      leaf.Edge(formats::EdgeModel::InLeaf(index_of[node.row * columns_ + node.column],
                                  index_of[node.row * columns_ + node.column + 1])
                    .Level(0)
                    .Shape({{(from.x + to.x) / 2, from.y + spacing_ / 8}}));
      strands.edges.push_back(node.row);
    }
    if (node.row + 1 < rows_) {
      leaf.Edge(formats::EdgeModel::InLeaf(index_of[node.row * columns_ + node.column],
                                  index_of[(node.row + 1) * columns_ + node.column])
                    .Level(2));
      strands.edges.push_back(rows_);
    }
  }
  builder.Leaf(formats::RoadMapBuilder::kComplex, 0, 0, "", leaf);

  formats::StrandsWriter strand_writer;
  strand_writer.book_size = rows_ + 2;
  strand_writer.leaves[0] = strands;
  strand_writer.Apply(&builder);

  formats::WordDictionaryWriter words;
  words.words.push_back(kPrefixes[which]);
  for (uint32_t street = 1; street <= rows_; ++street) words.words.push_back(NameWord(street));
  // Sorting comes before the first Id call, so the references and street names below use ids from
  // the finished word list.
  formats::SortByFoldedCodePoints(&words.words, AsciiFold);
  if (search_areas_) {
    // One country over the cell: every word of a street name refers to the
    // street in area 1.
    constexpr uint32_t kCountry = 1;
    formats::AreaTreeWriter tree;
    tree.origin_x = origin;
    formats::AreaModel country;
    country.min_x = origin;
    // The maximum is inclusive, hence the - 1: the box covers exactly the index cell.
    country.max_x = origin + cell_size_ - 1;
    country.max_y = cell_size_ - 1;
    tree.Add(formats::AreaTreeWriter::kRoot, country);
    tree.Apply(&builder);
    formats::CountriesDataWriter countries;
    countries.countries.push_back({ProductId(which), kCountry, 0, 0, {}});
    countries.Apply(&builder);
    // No postal codes, but a dictionary the searcher can open.
    formats::PostalDictionaryWriter().Apply(&builder);
    std::vector<uint32_t> all;
    for (uint32_t street = 1; street <= rows_; ++street) all.push_back(street);
    // The prefix is part of all the street names, so it refers to every street, while a name word
    // refers to its single street.
    words.references[static_cast<uint32_t>(words.Id(kPrefixes[which]))].streets.push_back({kCountry, all});
    for (uint32_t street = 1; street <= rows_; ++street) {
      words.references[static_cast<uint32_t>(words.Id(NameWord(street)))].streets.push_back({kCountry, {street}});
    }
  }
  words.Apply(&builder);
  formats::StreetNamesWriter names;
  for (uint32_t street = 1; street <= rows_; ++street) {
    formats::StreetNameModel name;
    name.words = {static_cast<uint32_t>(words.Id(kPrefixes[which])), static_cast<uint32_t>(words.Id(NameWord(street)))};
    const auto route = route_numbers_.find(street);
    // Route numbers are kept by street number alone, so an entry applies to all three maps. One
    // above rows_ is never looked up and has no effect.
    if (route != route_numbers_.end()) {
      // A reference whose abbreviation is the name itself.
      name.flags = 0x01 | 0x08;
      name.reference_type = route->second;
    }
    names.names.push_back(name);
  }
  names.Apply(&builder);
  // The names reader opens the area and settlement names with the street
  // names; this set names no area.
  formats::AreaSettlementNamesWriter().Apply(&builder);

  // The settlements get an index of their own with the same single cell and origin as the road
  // grid, so the absolute positions from Settlements fit both.
  formats::SettlementsWriter settlements(cell_size_, cell_size_, origin, 0, 1, 1);
  formats::SettlementLeafModel settlement_leaf;
  settlement_leaf.base_id = 1;
  for (const formats::PointModel& at : Settlements(which)) settlement_leaf.settlements.push_back({0, at.x, at.y, 0, {}});
  settlements.Leaf(settlement_leaf);
  settlements.Apply(&builder);
  return builder;
}

}  // namespace testkit
