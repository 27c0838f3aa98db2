/*
 * Fills a list of POIs from one generator seeded by the caller. SyntheticPois first finds the
 * bounding box of the network's nodes, then draws position, categories, names, address and details
 * for one POI after another. The draws share the generator's state, so adding, removing or
 * reordering one changes what follows it for the same seed.
 */
#include "tools/roadmapgen/poi_synthetic.h"

#include <algorithm>
#include <random>
#include <string>

#include "tools/formats/poi_categories.h"

namespace roadmapgen {

namespace {

constexpr uint32_t kMinPois = 50;
constexpr uint32_t kMaxPois = 500000;

const char* const kWords[] = {"Cal",   "Nord",  "Sol",   "Pont",  "Riu",   "Font",  "Vella", "Nova",
                              "Plaça", "Serra", "Bosc",  "Mirador", "Casa", "Borda", "Prat",  "Roc"};
const char* const kLanguages[] = {"fr", "es", "ca", "de", "en"};
const char* const kCities[] = {"Andorra la Vella", "Escaldes", "Encamp", "La Massana", "Ordino"};

// N is deduced from the array, so a list can grow without other changes here. The raw mt19937
// sequence is fixed by the C++ standard, while the standard distributions may differ between
// libraries.
template <size_t N>
const char* Pick(const char* const (&list)[N], std::mt19937* rng) {
  return list[(*rng)() % N];
}

// With count 2 and serial 7 this can give "Sol Pont 7". The serial keeps the names of different
// POIs apart even when the same words are drawn.
std::string Words(std::mt19937* rng, uint32_t count, uint32_t serial) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (!text.empty()) text += ' ';
    text += Pick(kWords, rng);
  }
  return text + ' ' + std::to_string(serial);
}

}  // namespace

uint32_t SyntheticPoiCount(uint32_t nodes) { return std::min(kMaxPois, std::max(kMinPois, nodes)); }

std::vector<Poi> SyntheticPois(const Network& network, uint32_t count, uint32_t seed) {
  std::vector<Poi> pois;
  // Without nodes there is no box, and nodes[0] below would not exist; the list stays empty
  // whatever `count` asks for.
  if (network.nodes.empty()) return pois;
  int32_t min_x = network.nodes[0].at.x, max_x = min_x, min_y = network.nodes[0].at.y, max_y = min_y;
  for (const Node& node : network.nodes) {
    min_x = std::min(min_x, node.at.x);
    max_x = std::max(max_x, node.at.x);
    min_y = std::min(min_y, node.at.y);
    max_y = std::max(max_y, node.at.y);
  }
  const std::vector<formats::PoiCategory>& table = formats::PoiCategories();
  std::mt19937 rng(seed);
  pois.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Poi poi;
    poi.type = 'n';
    poi.osm_id = static_cast<int64_t>(i) + 1;
    // The + 1 makes the far edge reachable and keeps the divisor from being 0 when all nodes share
    // one x. From 100 to 104 the remainder is taken by 5, giving 100 to 104.
    poi.at.x = min_x + static_cast<int32_t>(rng() % (static_cast<uint32_t>(max_x - min_x) + 1));
    poi.at.y = min_y + static_cast<int32_t>(rng() % (static_cast<uint32_t>(max_y - min_y) + 1));
    ToDegrees(poi.at, &poi.lon, &poi.lat);
    const uint32_t categories = 1 + rng() % 3;
    for (uint32_t c = 0; c < categories; ++c) {
      const uint32_t id = table[rng() % table.size()].id;
      // A repeated id is skipped, not drawn again, so three draws may leave a single category. The
      // first draw is kept in any case, which front() below relies on.
      if (std::find(poi.categories.begin(), poi.categories.end(), id) == poi.categories.end()) {
        poi.categories.push_back(id);
      }
    }
    poi.group = formats::FindPoiCategoryById(poi.categories.front())->group;
    // Names: none for one POI in eight, else a name and up to two others.
    if (rng() % 8 != 0) {
      poi.names.push_back({"", Words(&rng, 1 + rng() % 3, i)});
      const uint32_t translations = rng() % 3;
      for (uint32_t t = 0; t < translations; ++t) {
        const std::string language = Pick(kLanguages, &rng);
        bool taken = false;
        // A language drawn twice is skipped before any words are drawn, so a POI can end up with
        // fewer translations than `translations`.
        for (const PoiText& name : poi.names) taken = taken || name.language == language;
        if (!taken) poi.names.push_back({language, Words(&rng, 1 + rng() % 2, i)});
      }
    }
    // Street: a network street, another street or none.
    const uint32_t street = rng() % 3;
    // With street 0 and a network without names, neither branch runs and the street stays empty.
    if (street == 0 && !network.names.empty()) {
      poi.street = network.names[rng() % network.names.size()];
    } else if (street == 1) {
      poi.street = std::string("Carrer ") + Pick(kWords, &rng);
    }
    switch (rng() % 4) {
      case 0:
        poi.house_number = std::to_string(1 + rng() % 300);
        break;
      case 1:
        poi.house_number = std::to_string(1 + rng() % 300) + "a";
        break;
      case 2:
        poi.house_number = "0" + std::to_string(1 + rng() % 9);
        break;
      default:
        break;
    }
    if (rng() % 2 == 0) poi.postcode = "AD" + std::to_string(100 + rng() % 700);
    if (rng() % 2 == 0) poi.city = Pick(kCities, &rng);
    for (std::vector<std::string>& list : poi.details) {
      // About one list in four gets entries, one or two of them; the others stay empty.
      const uint32_t entries = rng() % 4 == 0 ? 1 + rng() % 2 : 0;
      for (uint32_t e = 0; e < entries; ++e) list.push_back("detail " + std::to_string(i) + "-" + std::to_string(e));
    }
    pois.push_back(std::move(poi));
  }
  return pois;
}

}  // namespace roadmapgen
