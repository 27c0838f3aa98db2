// TownScenario: a small town written consistently by the network builder and
// the search-content builder, for the address searcher's tests, the
// `kj8host --search` test and the search fuzz target.
//
// Areas: Portugal (code 620) > Lisboa (also a settlement) > Baixa, Chiado.
// One road leaf (10, box 4096 x 4096 map units at the origin), nodes
//   a (100, 100)  b (400, 100)  c (700, 100)  d (1000, 100)
//   e (400, 400)  f (700, 400)  g (1000, 400) h (100, 400)
//   k (1000, 700) m (100, 700)  n (100, 1000)
// and edges, in stored order (grouped by source node):
//   a-b, b-c, c-d  "Rua Augusta" (strand 0, Lisboa)
//   a-h            "Rua Augusta" and "Avenida Liberdade", one road with two
//                  names (strand 2)
//   a-m            "Rua Sul" (strand 3, Baixa on side 1, Chiado on side 2)
//   a-n            "Rua Norte" (strand 4, the same areas)
//   b-e, c-f, d-g  "Rua Aurea", which meets Rua Augusta at three junctions
//                  (strand 1)
//   k-d            "Travessa Nova", stored at its far node k (strand 5,
//                  Baixa and Chiado)
// Postal codes: "1100" (Baixa) on side 1 of a-m, "1200" (Chiado) on side 2
// of a-n; per strand, none per edge.
// Settlements (one leaf over the whole cell): Lisboa itself, class 2 at
// (400, 250), flagged as Lisboa's own; "Bairro Alto" in Chiado, class 5 at
// (700, 700).
//
// Test-kit class: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_MAP_TOWN_SCENARIO_H_
#define TOOLS_TESTKIT_MAP_TOWN_SCENARIO_H_

#include <cstdint>

#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/search_content_builder.h"

namespace testkit {

struct TownScenario {
  static constexpr uint32_t kLeaf = 10;
  enum Node : uint32_t { a, b, c, d, e, f, g, h, k, m, n };

  TownScenario();
  // The road map with the town's search data.
  formats::RoadMapBuilder Build();

  // a-m stored without a strand, as an unnamed road is (its postal code
  // stays).
  bool unnamed_sul = false;
  // Hierarchy edges of the fastest profile at two junctions of Rua Augusta
  // and Rua Aurea, in the leaf graph's group order: at b a level-1 shortcut
  // b-a, then a level-1 edge b-e; at c a level-1 edge c-b, then a level-1
  // shortcut c-d. Hierarchy edges carry no names of their own.
  bool hierarchy = false;

  formats::SearchContentBuilder content;
  formats::PostalDictionaryWriter postal;
  size_t portugal, lisboa, baixa, chiado;
  size_t bairro;
  uint32_t augusta, aurea, avenida, sul, norte, travessa;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_TOWN_SCENARIO_H_
