/*
 * Builds one small town whose roads, names, areas, postal codes and settlements agree with each
 * other. The constructor registers the areas, streets and codes and keeps their handles; Build
 * lays out the road leaf and then refers to those handles from the strand, postal and settlement
 * data, all applied to one builder. The link between an edge and its names or codes is its
 * position in the stored edge order, so the lists in Build must change together. Set the two flags
 * before Build, which reads them.
 */
#include "tools/testkit/map/town_scenario.h"

#include "tools/formats/geocoding_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/road_network_builder.h"
#include "tools/formats/settlements_writer.h"
#include "tools/formats/street_data_writer.h"

namespace testkit {

TownScenario::TownScenario() {
  // A parent is registered before its children, as each call needs the handle of the one above.
  portugal = content.Area(formats::SearchContentBuilder::kRoot, "Portugal", false, 620);
  lisboa = content.Area(portugal, "Lisboa", true);
  baixa = content.Area(lisboa, "Baixa");
  chiado = content.Area(lisboa, "Chiado");
  bairro = content.Settlement(chiado, "Bairro Alto");
  augusta = content.Street(lisboa, "Rua Augusta");
  aurea = content.Street(lisboa, "Rua Aurea");
  avenida = content.Street(lisboa, "Avenida Liberdade");
  sul = content.Street(baixa, "Rua Sul");
  norte = content.Street(baixa, "Rua Norte");
  travessa = content.Street(lisboa, "Travessa Nova");
  postal.codes = {{"1100", {content.AreaId(baixa)}, {}, {}}, {"1200", {content.AreaId(chiado)}, {}, {}}};
}

formats::RoadMapBuilder TownScenario::Build() {
  formats::RoadNetworkBuilder net("town");
  formats::RoadLeafBuilder& leaf = net.Leaf(kLeaf).Box(0, 0, 12, 12);
  // The points follow the order of the Node enum, since edges name nodes by that number: a is 0
  // and n is 10.
  const int32_t at[][2] = {{100, 100}, {400, 100}, {700, 100}, {1000, 100}, {400, 400}, {700, 400},
                           {1000, 400}, {100, 400}, {1000, 700}, {100, 700}, {100, 1000}};
  for (const auto& point : at) leaf.Node(point[0], point[1]);
  // The strand and postal lists below run parallel to this one, with one item per edge, so an edge
  // added or moved here shifts both.
  const uint32_t edges[][2] = {{a, b}, {a, h}, {a, m}, {a, n}, {b, c}, {b, e}, {c, d}, {c, f}, {d, g}, {k, d}};
  for (const auto& edge : edges) leaf.Edge(formats::EdgeModel::InLeaf(edge[0], edge[1]));
  if (hierarchy) {
    leaf.Hnr(formats::kFastest, b).edges = {formats::HnrEdge::InLeaf(a, 1).Shortcut(1).Weight(300), formats::HnrEdge::InLeaf(e, 1).Weight(300)};
    leaf.Hnr(formats::kFastest, c).edges = {formats::HnrEdge::InLeaf(b, 1).Weight(300), formats::HnrEdge::InLeaf(d, 1).Shortcut(1).Weight(300)};
  }
  formats::RoadMapBuilder builder = net.Build();
  content.Apply(&builder);

  // Area ids run on across the leaf's area lists.
  formats::StrandsWriter strands;
  formats::StrandLeafModel model;
  const int32_t l = static_cast<int32_t>(content.AreaId(lisboa));
  const int32_t x = static_cast<int32_t>(content.AreaId(baixa));
  const int32_t y = static_cast<int32_t>(content.AreaId(chiado));
  // Each id after the leaf's first is stored as a difference. If l, x and y were 2, 3 and 4, the
  // lists would hold 2, then 1 and 1. The second number is the side: 1, 2, or 3 for both.
  model.area_lists = {{{l, 3}}, {{x - l, 1}, {y - x, 2}}};
  // The number after the names picks the area list: 0 is Lisboa, 1 is Baixa and Chiado. Name ids
  // within a strand are differences too, so the third strand stores Avenida Liberdade relative to
  // Rua Augusta.
  model.strands = {{{augusta}, 0}, {{aurea}, 0}, {{augusta, avenida - augusta}, 0},
                   {{sul}, 1},     {{norte}, 1}, {{travessa}, 1}};
  // Stored order: a-b a-h a-m a-n b-c b-e c-d c-f d-g k-d.
  model.edges = {0, 2, 3, 4, 0, 1, 0, 1, 1, 5};
  // A symbol past the strand count: the edge has no strand.
  if (unnamed_sul) model.edges[2] = static_cast<uint32_t>(model.strands.size());
  // The key must be the road leaf's id, as it is for the postal strands below.
  strands.leaves[kLeaf] = model;
  strands.Apply(&builder);

  formats::PostalStrandsWriter postal_strands;
  formats::PostalLeafModel postal_leaf;
  postal_leaf.strands = {{{postal.Id("1100"), 1}}, {{postal.Id("1200"), 2}}};
  const uint32_t none = 0xFFFFFFFF;
  // Items 2 and 3 are a-m and a-n, which take the "1100" and "1200" strands. This list does not
  // depend on unnamed_sul, so a-m keeps its code without a name.
  for (uint32_t strand : {none, none, 0u, 1u, none, none, none, none, none, none}) postal_leaf.edges.push_back({strand, {}});
  postal_strands.leaves[kLeaf] = postal_leaf;
  postal_strands.Apply(&builder);
  formats::GeocodingWriter().Apply(&builder);
  postal.Apply(&builder);

  // Area ids run on across the leaf's settlements.
  formats::SettlementsWriter settlements(1 << 20, 1 << 20, 0, 0, 1, 1);
  formats::SettlementLeafModel settlement_leaf;
  settlement_leaf.base_id = content.SettlementId(bairro);
  // The second area is stored from the first: l plus (y - l) gives Chiado.
  settlement_leaf.settlements = {{2, 400, 250, 1, {{true, l}}}, {5, 700, 700, 0, {{false, y - l}}}};
  settlements.Leaf(settlement_leaf);
  settlements.Apply(&builder);
  return builder;
}

}  // namespace testkit
