// Names in further languages read by the road importer and the POI importer
// from one file: both keep the same name:xx tags, and both refuse the same
// texts, so a settlement and a point of interest at one place never differ
// in which of their names reach a product.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <osmium/builder/attr.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/location.hpp>

#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/name_tags.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/poi_import.h"

namespace roadmapgen {
namespace testing {
namespace {

TEST(NameTagsTest, Utf8TheEngineReadsAsWritten) {
  const struct {
    const char* what;
    std::string text;
    bool valid;
  } cases[] = {
      {"ASCII", "Carrer Major", true},
      {"two bytes", "Sant Juli\xC3\xA0", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"empty", "", true},
      {"lone continuation byte", "a\x80z", false},
      {"two-byte lead cut at the end", "Juli\xC3", false},
      {"three-byte lead cut short", "\xE2\x82", false},
      {"lead without its continuation", "\xC3z", false},
      {"four bytes (outside what the engine decodes)", "\xF0\x9F\x9A\x97", false},
      {"lead beyond four bytes", "\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, ValidUtf8(c.text)) << c.what;
  }
}

class SharedNameFilterTest : public ProductCheck {};

// A village that is also a point of interest, and a street through it,
// carrying every kind of name:xx tag.
TEST_F(SharedNameFilterTest, RoadAndPoiImportersKeepTheSameNames) {
  // Written as PBF: XML could not carry the invalid texts.
  const std::vector<std::pair<std::string, std::string>> names{
      {"name", "Sant Julià"},        {"name:fr", "Saint-Julien"},        {"name:ru", "Сант-Жулия"},
      {"name:en", "Sant Julià"},     {"name:ca-Latn", "Sant"},           {"name:etymology", "x"},
      {"name:ES", "San Julián"},     {"name:x", "X"},                    {"name:es", ""},
      {"name:de", "Sankt \xF0\x9F\x9A\x97"}, {"name:it", "San \xC3"}, {"name:deu", "Sankt Julia"}};
  const std::string input = Scratch("names.osm.pbf");
  {
    using namespace osmium::builder::attr;  // NOLINT: the attribute helpers
    osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    osmium::builder::add_node(buffer, _id(1), _version(1), _location(osmium::Location(1.500, 42.500)));
    osmium::builder::add_node(buffer, _id(2), _version(1), _location(osmium::Location(1.501, 42.501)));
    auto village = names;
    village.emplace_back("place", "village");
    village.emplace_back("amenity", "townhall");
    osmium::builder::add_node(buffer, _id(4), _version(1), _location(osmium::Location(1.5005, 42.5005)),
                              _tags(village));
    auto street = names;
    street.emplace_back("highway", "primary");
    osmium::builder::add_way(buffer, _id(10), _version(1), _nodes({1, 2}), _tags(street));
    osmium::io::Writer writer{input, osmium::io::Header{}, osmium::io::overwrite::allow};
    writer(std::move(buffer));
    writer.close();
  }
  Network network;
  ImportReport report;
  std::string message;
  ASSERT_TRUE(ImportOsm(input, "AND", &network, &report, &message)) << message;
  std::vector<Poi> pois;
  PoiImportReport poi_report;
  ASSERT_TRUE(ImportPois(input, &pois, &poi_report, &message)) << message;
  ASSERT_EQ(1u, pois.size());
  ASSERT_EQ(1u, network.settlements.size());
  ASSERT_EQ(1u, network.edges.size());

  // The codes and texts the filter keeps, in tag order: the two invalid
  // texts, the names equal to the plain one, the empty one and the keys
  // that name no language are left out.
  const std::vector<std::pair<std::string, std::string>> kept{
      {"fr", "Saint-Julien"}, {"ru", "Сант-Жулия"}, {"deu", "Sankt Julia"}};
  std::vector<std::pair<std::string, std::string>> poi_names;
  for (const PoiText& name : pois[0].names) {
    if (!name.language.empty()) poi_names.emplace_back(name.language, name.text);
  }
  EXPECT_EQ(kept, poi_names);
  EXPECT_EQ(2u, poi_report.dropped["text not UTF-8"]);
  // The road importer keeps the same ones (in the engine's languages, all
  // three known to it) for the settlement and for the street.
  const uint16_t kFrench = 33, kRussian = 102;
  ASSERT_EQ(3u, network.settlements[0].local_names.size());
  EXPECT_EQ((LocalName{kFrench, "Saint-Julien"}), network.settlements[0].local_names[0]);
  EXPECT_EQ((LocalName{kRussian, "Сант-Жулия"}), network.settlements[0].local_names[1]);
  EXPECT_EQ("Sankt Julia", network.settlements[0].local_names[2].text);
  std::vector<std::string> street;
  for (uint32_t local : network.edges[0].local_names) street.push_back(network.local_names[local].text);
  EXPECT_EQ((std::vector<std::string>{"Saint-Julien", "Сант-Жулия", "Sankt Julia"}), street);
  EXPECT_EQ(4u, report.values["name:xx dropped: invalid UTF-8"]);
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
