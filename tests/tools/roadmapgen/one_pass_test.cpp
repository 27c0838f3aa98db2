// The extract read once: what the POI and address readers see in the
// importer's pass equals what passes of their own over the file read, and
// the road network and its report equal those of an import without them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tools/roadmapgen/address_points.h"
#include "tools/roadmapgen/house_number_ranges.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/poi_import.h"

namespace roadmapgen {
namespace testing {
namespace {

// Runs ImportOsm twice on each extract, once with a POI reader and an address reader attached and
// once without, and compares the two networks and report texts. The readers filled during the
// first run are then checked against ImportPois, ImportAddresses and the DataRanges overload that
// takes the file path. The field helpers turn each record into a tuple, so one EXPECT_EQ covers
// all the fields they list.
struct OnePassExtract {
  const char* file;
  const char* country;
};

const OnePassExtract kOnePassExtracts[] = {{"andorra.osm.pbf", "AND"}, {"monaco.osm.gz", "MCO"}};

// Each name becomes one "language:text" string, such as "fr:Saint-Julien", kept in the order of
// poi.names; the same names in another order therefore count as a difference.
auto PoiFields(const Poi& poi) {
  std::vector<std::string> names;
  for (const PoiText& name : poi.names) names.push_back(name.language + ":" + name.text);
  return std::make_tuple(poi.type, poi.osm_id, poi.at.x, poi.at.y, poi.categories, names, poi.street,
                         poi.house_number, poi.postcode, poi.city);
}

auto AddressFields(const Address& address) {
  return std::make_tuple(address.at.x, address.at.y, address.number, address.street, address.city, address.way);
}

auto RangeFields(const HouseNumberRange& range) {
  return std::make_tuple(range.first, range.last, range.side, range.both_parities, range.reversed);
}

class OnePassTest : public ::testing::TestWithParam<OnePassExtract> {};

TEST_P(OnePassTest, ReadersInTheImportersPassSeeWhatPassesOfTheirOwnRead) {
  const std::string input = std::string(ROADMAPGEN_OSM_DIR) + "/" + GetParam().file;
  std::string message;
  PoiReader pois;
  AddressReader addresses;
  Network network;
  ImportReport report;
  // The readers are passed by address and queried further down, so they have to outlive this call.
  ASSERT_TRUE(ImportOsm(input, GetParam().country, &network, &report, &message, {&pois, &addresses})) << message;
  Network alone;
  ImportReport alone_report;
  ASSERT_TRUE(ImportOsm(input, GetParam().country, &alone, &alone_report, &message)) << message;
  EXPECT_EQ(alone_report.Text(), report.Text());
  // Nodes, edges and areas are compared by count only, while names are compared by content.
  EXPECT_EQ(alone.nodes.size(), network.nodes.size());
  EXPECT_EQ(alone.edges.size(), network.edges.size());
  EXPECT_EQ(alone.names, network.names);
  EXPECT_EQ(alone.areas.size(), network.areas.size());

  std::vector<std::vector<HouseNumberRange>> ranges, own_ranges;
  // Both overloads get the same network, so index e means the same edge in both results.
  DataRanges(addresses, network, &ranges);
  ASSERT_TRUE(DataRanges(input, network, &own_ranges, &message)) << message;
  // The size checks are ASSERTs because the loops index both vectors with one counter; going on
  // after a mismatch could read past the end of the shorter one.
  ASSERT_EQ(own_ranges.size(), ranges.size());
  for (size_t e = 0; e < ranges.size(); ++e) {
    ASSERT_EQ(own_ranges[e].size(), ranges[e].size()) << "edge " << e;
    for (size_t r = 0; r < ranges[e].size(); ++r) EXPECT_EQ(RangeFields(own_ranges[e][r]), RangeFields(ranges[e][r]));
  }

  std::vector<Poi> read, own;
  PoiImportReport poi_report, own_poi_report;
  pois.Take(&read, &poi_report);
  ASSERT_TRUE(ImportPois(input, &own, &own_poi_report, &message)) << message;
  EXPECT_EQ(own_poi_report.Text(), poi_report.Text());
  // A way's POI sits at its nodes, which the pass locates for the readers.
  EXPECT_GT(poi_report.ways, 0u);
  // count() looks the reason up without inserting it, and even an entry holding zero would fail
  // here.
  EXPECT_EQ(0u, poi_report.dropped.count("way without located nodes"));
  ASSERT_EQ(own.size(), read.size());
  // Two empty lists would agree without testing anything.
  ASSERT_FALSE(read.empty());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(PoiFields(own[i]), PoiFields(read[i])) << i;

  std::vector<Address> taken, own_addresses;
  AptReport apt_report, own_apt_report;
  addresses.Take(&taken, &apt_report);
  ASSERT_TRUE(ImportAddresses(input, &own_addresses, &own_apt_report, &message)) << message;
  EXPECT_EQ(own_apt_report.Text(), apt_report.Text());
  ASSERT_EQ(own_addresses.size(), taken.size());
  ASSERT_FALSE(taken.empty());
  for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(AddressFields(own_addresses[i]), AddressFields(taken[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Extracts, OnePassTest, ::testing::ValuesIn(kOnePassExtracts),
                         [](const ::testing::TestParamInfo<OnePassExtract>& info) {
                           // The country becomes the test name's suffix, as in "AND". GoogleTest
                           // needs suffixes that are unique and free of dots, which rules out the
                           // file name and a second row for the same country.
                           return std::string(info.param.country);
                         });

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
