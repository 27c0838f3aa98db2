// The POI assembly of the map generator: POIs given by hand, and seeded
// synthetic POIs over a synthetic network, assembled beside their road map
// and read back through the engine's POI readers; every field read equals
// the model. Plus the word split and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "libqeld/map/language_code.h"
#include "libqeld/map/poi_details_reader.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/poi_assembly.h"
#include "tools/roadmapgen/poi_synthetic.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/poi_categories.h"

namespace roadmapgen {
namespace testing {
namespace {

namespace map = libqeld::map;

// Copies by byte length, so the text needs no terminator and the result does not depend on the
// engine's buffer afterwards.
std::string Text(const libutils::VornString<>& text) { return std::string(text.GetText(), text.GetByteLength()); }

// Spaces, tabs and the zero-width space part words and vanish, while a printed separator becomes a
// word of its own: "L'Illa" gives "L", "'" and "Illa". The middle dot (C2 B7) is no separator, so
// "Col·legi" stays whole, and an empty text gives no words.
TEST(PoiWordsTest, SplitsAtTheSearchSeparators) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"Cafe", {"Cafe"}},
      {"  Cal   Pep ", {"Cal", "Pep"}},
      {"Cal Pep (Andorra)", {"Cal", "Pep", "(", "Andorra", ")"}},
      {"L'Illa", {"L", "'", "Illa"}},
      {"Bar-Restaurant, Hotel", {"Bar", "-", "Restaurant", ",", "Hotel"}},
      {"a/b\t\"c\"", {"a", "/", "b", "\"", "c", "\""}},
      {"Plaça\xE2\x80\x8BMajor", {"Plaça", "Major"}},
      {"Col\xC2\xB7legi", {"Col\xC2\xB7legi"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, PoiWords(c.text)) << c.text;
}

// The looked-up category is dereferenced at once, so key and value must be a pair that
// FindPoiCategory has an answer for. The first category is the primary one: ExpectReadBack
// compares categories.front() and the group with the leaf data, so a test adds further categories
// behind it.
Poi At(double lon, double lat, const std::string& key, const std::string& value) {
  Poi poi;
  poi.lon = lon;
  poi.lat = lat;
  poi.at = FromDegrees(lon, lat);
  const formats::PoiCategory* category = formats::FindPoiCategory(key, value);
  poi.categories = {category->id};
  poi.group = category->group;
  return poi;
}

// Open or OpenOn first assembles the road map from `network_`, then the POIs against the same
// network, and opens both through the engine. ExpectReadBack then uses `placement_` to find where
// a POI of the model ended up. It needs an open that succeeded, which is why the tests wrap that
// call in ASSERT_NO_FATAL_FAILURE.
class PoiAssemblyTest : public ProductCheck {
 protected:
  // The searcher was constructed on `map_`, so it goes before the map is released, and the base
  // fixture is torn down last because it runs the engine's memory manager. The pointers are still
  // null if opening failed early, hence the checks.
  void TearDown() override {
    delete address_;
    if (pois_ != nullptr) pois_->Release();
    if (map_ != nullptr) map_->Release();
    ProductCheck::TearDown();
  }

  // The road map (one street, "Carrer Major") and the POIs' product.
  void Open(const std::vector<Poi>& pois) {
    network_.country = "AND";
    const Point a = FromDegrees(1.5200, 42.5070), b = FromDegrees(1.5300, 42.5080);
    network_.nodes = {{a, false}, {b, false}};
    Edge edge;
    edge.from = 0;
    edge.to = 1;
    // An index into `names`, not an id: 0 is "Carrer Major", the one street that a POI can share
    // with this network.
    edge.name = 0;
    network_.edges = {edge};
    network_.names = {"Carrer Major"};
    // German is left out on purpose of this table: a POI name in "de" has no language id here and
    // is expected to be missing from the product.
    OpenOn(pois, {{"fr", 33}, {"ca", 19}});
  }

  // `network_`'s road map and the POIs' product.
  void OpenOn(const std::vector<Poi>& pois, const std::map<std::string, uint16_t>& languages) {
    formats::RoadMapBuilder road("");
    AssemblyOptions options;
    // A failed ASSERT leaves this function alone, not the test that called it.
    ASSERT_EQ(kErrNone, Assemble(network_, options, &road, nullptr));
    map_ = OpenMap(road, kMapId);
    ASSERT_NE(nullptr, map_);
    formats::ProductBuilder product("", "poi");
    // The product records the name of the road map it belongs to, which is read back below as the
    // dependency name. `placement_` receives a leaf and an index for a POI at the same position as
    // in `pois`.
    ASSERT_EQ(kErrNone, AssemblePois(pois, network_, options.name, languages, &product, &placement_));
    pois_ = dynamic_cast<map::pois::File*>(CreateOk(Write(product), 2));
    ASSERT_NE(nullptr, pois_);
    EXPECT_EQ(options.name, Text(pois_->GetDependencyName()));
    address_ = new map::search::Searcher(&formats_);
    ASSERT_EQ(kErrNone, address_->Construct(map_));
  }

  struct Expected {
    // Language id and text, in the order the reader returns them; id 0 stands for the plain name
    // without a language.
    std::vector<std::pair<uint16_t, std::string>> names;
    std::string street, house, postal, city;
    // Whether `street` is one of the network's names, which decides how the address is stored and
    // which flag bit is expected.
    bool network_street;
  };

  // Every POI read back through the iterator, the names and the details
  // readers equals the model and `expected`.
  void ExpectReadBack(const std::vector<Poi>& pois, const std::vector<Expected>& expected) {
    map::PoiSearchArrayLoiFiles arrays;
    map::PoiNamesReader names;
    map::PoiDetailsReader details;
    map::PoiDetails record;
    map::pois::Iterator iterator;
    ASSERT_EQ(kErrNone, arrays.Construct(pois_));
    // The names reader also takes the road map and its name, hierarchy and postal code readers,
    // since a POI address can refer to a street of the map instead of carrying the text.
    ASSERT_EQ(kErrNone,
              names.Construct(pois_, &arrays, map_, address_->names(), address_->hierarchy(), address_->postalcodes()));
    ASSERT_EQ(kErrNone, details.Construct(pois_, &arrays));
    ASSERT_EQ(kErrNone, details.PoiDetailsConstruct(&record));
    ASSERT_EQ(kErrNone, iterator.Construct(pois_));
    for (size_t i = 0; i < pois.size(); ++i) {
      SCOPED_TRACE(i);
      const uint32_t leaf = placement_.leaf[i], index = placement_.index[i];
      // Position, primary category and group from the leaf data.
      ASSERT_EQ(kErrNone, iterator.Prepare(leaf));
      ASSERT_EQ(kErrNone, iterator.Begin());
      map::pois::PoiRecord point;
      // The iterator moves forward one POI at a time from Begin, so the POI at `index` takes index
      // + 1 calls: three for index 2. `point` is overwritten on the way and ends as the wanted
      // one.
      for (uint32_t k = 0; k <= index; ++k) ASSERT_EQ(kErrNone, iterator.Next(&point));
      EXPECT_EQ(pois[i].at.x, point.x);
      EXPECT_EQ(pois[i].at.y, point.y);
      EXPECT_EQ(pois[i].categories.front(), point.category);
      EXPECT_EQ(pois[i].group, point.group);
      // Info: names, categories, display class, address.
      ASSERT_EQ(kErrNone, names.GotoPoi(leaf, index));
      // The info lists categories in ascending order, so a sorted copy of the model is compared.
      // The model itself keeps its order, because its front is the primary category.
      std::vector<uint32_t> categories(pois[i].categories);
      std::sort(categories.begin(), categories.end());
      std::vector<uint32_t> read;
      for (uint32_t id : names.info()->GetCategories()) read.push_back(id);
      EXPECT_EQ(categories, read);
      EXPECT_EQ(pois[i].group, names.info()->GetDisplayClass());
      EXPECT_EQ(1u, names.info()->GetAreaId());
      map::PoiNamesReader::NameList list;
      ASSERT_EQ(kErrNone, list.Construct());
      ASSERT_EQ(kErrNone, names.GetPoiNames(&list));
      std::vector<std::pair<uint16_t, std::string>> read_names;
      for (const map::PoiName& name : list) read_names.emplace_back(name.language, Text(name.text));
      EXPECT_EQ(expected[i].names, read_names);
      map::StreetName street;
      map::AreaSettlementName city;
      libutils::VornString<> house, postal;
      // The address getters must succeed for missing parts too: the cafe without a street is
      // expected to give kErrNone and an empty text, not an error.
      ASSERT_EQ(kErrNone, names.GetPoiAddressStreetName(0xFFFF, &street));
      ASSERT_EQ(kErrNone, names.GetPoiAddressHouseNumber(&house));
      ASSERT_EQ(kErrNone, names.GetPoiAddressPostalcode(&postal));
      ASSERT_EQ(kErrNone, names.GetPoiAddressCityName(0xFFFF, &city));
      EXPECT_EQ(expected[i].street, Text(street.text));
      EXPECT_EQ(expected[i].house, Text(house));
      EXPECT_EQ(expected[i].postal, Text(postal));
      EXPECT_EQ(expected[i].city, Text(city.text));
      // A network street is its id, another street its words.
      const bool words = !expected[i].street.empty() && !expected[i].network_street;
      // Without a street both bits must be clear, as `network_street` and `words` are then both
      // false.
      EXPECT_EQ(expected[i].network_street ? 0x4 : 0, names.info()->GetAddressFlags() & 0x4);
      EXPECT_EQ(words ? 0x40 : 0, names.info()->GetAddressFlags() & 0x40);
      // Details: the six lists.
      ASSERT_EQ(kErrNone, details.Prepare(leaf));
      ASSERT_EQ(kErrNone, details.Begin());
      // `record` is reused by the calls, so after the loop it holds the lists of the POI at
      // `index`, found by the same count as above.
      for (uint32_t k = 0; k <= index; ++k) ASSERT_EQ(kErrNone, details.Next(&record));
      for (int l = 0; l < 6; ++l) {
        std::vector<std::string> texts;
        for (const libutils::VornString<>& text : record.lists[l]) texts.push_back(Text(text));
        EXPECT_EQ(pois[i].details[l], texts) << "list " << l + 1;
      }
    }
  }

  Network network_;
  // Runs parallel to the POIs passed to the last assembly: entry i gives the leaf and the index
  // within it of POI i.
  PoiPlacement placement_;
  MapFile* map_ = nullptr;
  map::pois::File* pois_ = nullptr;
  // The searcher is given a pointer to this, so it must outlive `address_`; TearDown deletes the
  // searcher while the member still exists.
  libqeld::resources::CountryFormatsMap formats_;
  map::search::Searcher* address_ = nullptr;
};

TEST_F(PoiAssemblyTest, EveryFieldReadsBackAsImported) {
  std::vector<Poi> pois;
  // A restaurant in Andorra la Vella with every part of an address.
  pois.push_back(At(1.5218, 42.5075, "amenity", "restaurant"));
  pois[0].categories.push_back(formats::FindPoiCategory("shop", "bakery")->id);
  // The plain name is stored as words, so it reads back as "Cal Pep(Andorra)": the space before
  // the bracket is lost. The German name is dropped, as Open passes ids for French and Catalan
  // alone.
  pois[0].names = {{"", "Cal Pep (Andorra)"}, {"fr", "Chez Pep"}, {"de", "Bei Pep"}};
  pois[0].street = "Carrer Major";
  pois[0].house_number = "12";
  pois[0].postcode = "AD500";
  pois[0].city = "Andorra la Vella";
  pois[0].details[0] = {"+376 1", "+376 2"};
  pois[0].details[1] = {"https://example.org"};
  pois[0].details[4] = {"Mo-Fr 09:00-18:00"};
  // A shop in the same cell, of an earlier group than the hotel below.
  pois.push_back(At(1.5219, 42.5076, "tourism", "hotel"));
  pois[1].names = {{"", "Hotel Plaça"}};
  // This street is not in the network, so it has to be stored as words. The leading zero of the
  // house number must survive, which a plain number would lose.
  pois[1].street = "Avinguda Nova";
  pois[1].house_number = "012";
  pois.push_back(At(1.5220, 42.5077, "amenity", "cafe"));
  pois[2].house_number = "12a";
  pois[2].details[2] = {"cafe@example.org"};
  pois[2].details[5] = {"cafe_fb"};
  // Far away: a cell and leaf of its own.
  pois.push_back(At(1.6000, 42.5500, "shop", "unusual"));
  ASSERT_NO_FATAL_FAILURE(Open(pois));
  EXPECT_EQ(2u, placement_.leaves);
  EXPECT_EQ(placement_.leaf[0], placement_.leaf[1]);
  EXPECT_NE(placement_.leaf[0], placement_.leaf[3]);
  // Group order within the leaf: food (restaurant, cafe) before lodging.
  EXPECT_EQ(0u, placement_.index[0]);
  // Input order is restaurant, hotel, cafe, but the leaf holds restaurant, cafe, hotel. So the
  // hotel, second in `pois`, has index 2: a position in the input must not be used as a position
  // in the leaf.
  EXPECT_EQ(1u, placement_.index[2]);
  EXPECT_EQ(2u, placement_.index[1]);

  const std::vector<Expected> expected = {
      {{{0, "Cal Pep(Andorra)"}, {33, "Chez Pep"}}, "Carrer Major", "12", "AD500", "Andorra la Vella", true},
      {{{0, "Hotel Plaça"}}, "Avinguda Nova", "012", "", "", false},
      {{}, "", "12a", "", "", false},
      {{}, "", "", "", "", false},
  };
  ExpectReadBack(pois, expected);
}

TEST_F(PoiAssemblyTest, SyntheticPoisReadBackAsMade) {
  // Replaces the empty network before OpenOn, which assembles whatever `network_` holds; Open
  // would overwrite it with the single street.
  network_ = Synthetic(400, 5);
  const std::vector<Poi> pois = SyntheticPois(network_, 800, 9);
  ASSERT_EQ(800u, pois.size());
  // The engine's ids, looked up here: PoiLanguageIds starts and stops the
  // engine's memory manager, which this fixture already runs.
  std::map<std::string, uint16_t> languages;
  for (const Poi& poi : pois) {
    for (const PoiText& name : poi.names) {
      if (name.language.empty()) continue;
      const uint16_t id =
          map::LanguageCode::GetLanguageIdFromISO639_1(libutils::VornString<>(name.language.c_str()));
      ASSERT_NE(map::LanguageCode::kNoLanguage, id) << name.language;
      languages[name.language] = id;
    }
  }
  ASSERT_NO_FATAL_FAILURE(OpenOn(pois, languages));
  std::vector<Expected> expected;
  size_t unnamed = 0, translated = 0, network_streets = 0, word_streets = 0, lettered = 0, with_details = 0;
  for (const Poi& poi : pois) {
    Expected e;
    for (const PoiText& name : poi.names) {
      if (name.language.empty()) {
        e.names.emplace_back(0, name.text);
      } else {
        ASSERT_EQ(1u, languages.count(name.language)) << name.language;
        e.names.emplace_back(languages.at(name.language), name.text);
        ++translated;
      }
    }
    unnamed += poi.names.empty();
    e.street = poi.street;
    // Decides by exact text, as the expected flag bits depend on it: a street found among the
    // network's names must come back as an id, another one as words.
    e.network_street = std::find(network_.names.begin(), network_.names.end(), poi.street) != network_.names.end();
    network_streets += e.network_street;
    word_streets += !poi.street.empty() && !e.network_street;
    e.house = poi.house_number;
    lettered += !poi.house_number.empty() && poi.house_number.back() == 'a';
    e.postal = poi.postcode;
    e.city = poi.city;
    bool details = false;
    for (const auto& list : poi.details) details = details || !list.empty();
    with_details += details;
    expected.push_back(e);
  }
  // Every kind of record the generator writes is among them.
  EXPECT_GT(unnamed, 0u);
  EXPECT_GT(translated, 0u);
  EXPECT_GT(network_streets, 0u);
  EXPECT_GT(word_streets, 0u);
  EXPECT_GT(lettered, 0u);
  EXPECT_GT(with_details, 0u);
  EXPECT_GT(placement_.leaves, 1u);
  ExpectReadBack(pois, expected);
  // Equal arguments, equal POIs.
  const std::vector<Poi> again = SyntheticPois(network_, 800, 9);
  // The two lists come from separate calls with the same network, count and seed; position and
  // categories stand for the whole POI here.
  for (size_t i = 0; i < pois.size(); ++i) {
    EXPECT_EQ(pois[i].at, again[i].at);
    EXPECT_EQ(pois[i].categories, again[i].categories);
  }
}

TEST_F(PoiAssemblyTest, NoPoisRefusedAndCommandLineProducts) {
  formats::ProductBuilder product("", "poi");
  EXPECT_EQ(libqeld::kErrArgument, AssemblePois({}, network_, "roads", {}, &product, nullptr));
  // A synthetic network gets as many POIs as nodes, at least 50.
  EXPECT_EQ(50u, SyntheticPoiCount(1));
  EXPECT_EQ(1234u, SyntheticPoiCount(1234));
  // The count is also capped: 4000000 nodes give 500000 POIs, while 1234 lies between the bounds
  // and is taken as it is.
  EXPECT_EQ(500000u, SyntheticPoiCount(4000000));
  int status = -1;
  // Standard error is folded into the output so that a failure shows the tool's own message. The
  // 20 of "synthetic:20" falls under the minimum, hence the 50 POIs looked for below.
  const std::string output = RunCommand(std::string(ROADMAPGEN_TOOL) + " --poi " + Scratch("s.poi") +
                                            " synthetic:20 " + Scratch("s.map") + " 2>&1",
                                        &status);
  EXPECT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find(", 50 POIs in ")) << output;
  EXPECT_TRUE(std::ifstream(Scratch("s.poi")).good());
  RunCommand(std::string(ROADMAPGEN_TOOL) + " --poi " + Scratch("m.poi") + " " + ROADMAPGEN_OSM_DIR +
                 "/monaco.osm.gz " + Scratch("m.map") + " 2>&1",
             &status);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(std::ifstream(Scratch("m.poi")).good());
  // A successful run must not leave the ".partial" file beside the finished product.
  EXPECT_FALSE(std::ifstream(Scratch("m.poi.partial")).good());
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
