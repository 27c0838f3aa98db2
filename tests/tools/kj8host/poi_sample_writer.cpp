// Writes the products `kj8host --poi` is tried on: a road map "andorra"
// with search data (Andorra, Andorra la Vella, Avinguda Meritxell) and a
// POI product that depends on it, with named POIs around the Placa del
// Poble in two categories. Usage: poi_sample_writer DIR.
#include <cstdio>
#include <string>
#include <vector>

#include "libqeld/map/units.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

// Builds the road map first and the POI product second, because the POI records reuse the area and
// street ids that the content builder hands out for the map. One loop over a small table then
// fills the map points, the info records and the word index together, so the three describe the
// same POIs. Exits 2 on a wrong argument count and 1 when either product cannot be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  formats::SearchContentBuilder content;
  const size_t andorra = content.Area(formats::SearchContentBuilder::kRoot, "Andorra", false, 20);
  const size_t vella = content.Area(andorra, "Andorra la Vella", true);
  const uint32_t street = content.Street(vella, "Avinguda Meritxell");
  formats::RoadMapBuilder road("andorra");
  content.Apply(&road);
  formats::StrandsWriter().Apply(&road);
  formats::GeocodingWriter().Apply(&road);
  formats::PostalStrandsWriter().Apply(&road);
  formats::PostalDictionaryWriter postal;
  postal.codes = {{"AD500", {content.AreaId(vella)}, {}, {}}};
  postal.Apply(&road);
  if (!road.Product().WriteFile(dir + "/andorra.map")) return 1;

  // Name words (sorted), POIs as (name words, category, metres east, north).
  formats::PoiSearchModel model;
  // The position in this list is the word's number in the table below: {6, 4, 5} reads "restaurant
  // la placa". Inserting a word shifts the later numbers, so the table must change with it.
  model.name_words = {"bar", "cafe", "de", "farmacia", "la", "placa", "restaurant"};
  const struct {
    std::vector<uint32_t> words;
    uint32_t category;
    int east, north;
  } pois[] = {{{1, 5}, 12, 30, 10}, {{6, 4, 5}, 11, -80, 40}, {{3}, 20, 150, -60}, {{0, 2, 4, 5}, 12, 400, 300},
              {{6}, 11, 2500, 0}};
  libqeld::map::units::Point2D center{0, 0};
  libqeld::map::units::Convert(libqeld::map::WgsPoint2D{1.5218f, 42.5075f}, &center);
  const uint32_t thousand = 1000;
  // Converts a whole kilometre and divides by 1000, which keeps the fraction of a unit per metre
  // that converting a single metre to an integer would lose.
  const float scale = static_cast<float>(libqeld::map::units::MetersToUnitsAtLatitude(&thousand, &center.y)) / 1000.0f;
  std::vector<formats::PoiPointModel> points;
  formats::PoiInfoLeafModel& info = model.info[1];
  info.area_lists = {{content.AreaId(vella)}};
  info.has_table[1] = true;
  info.tables[1] = {street};
  info.has_table[2] = true;
  info.tables[2] = {0};
  info.has_table[3] = true;
  info.tables[3] = {0};
  for (const auto& poi : pois) {
    points.push_back({1, poi.category, center.x + static_cast<int32_t>(poi.east * scale),
                      center.y + static_cast<int32_t>(poi.north * scale)});
    formats::PoiInfoModel record;
    record.flags = 0x1 | 0x4;
    record.categories = {poi.category};
    record.names = {{0, 1, poi.words}};
    record.address_flags = 0x1 | 0x4 | 0x8 | 0x10;
    record.streets = {{0, 0}};
    record.postal_offset = 1;
    record.house_offset = 7;
    info.records.push_back(record);
    for (uint32_t word : poi.words) {
      std::vector<uint32_t>& leaves = model.word_leaves[word];
      // All the POIs lie in leaf 1, so a word that several share, such as "placa" in three of
      // them, lists that leaf once.
      if (leaves.empty()) leaves.push_back(1);
    }
  }
  // One cell of 2^16 units around the centre.
  formats::PoiProductBuilder builder(1 << 16, 1 << 16, center.x - (1 << 15), center.y - (1 << 15), 1, 1);
  uint16_t mask = 0;
  // Fills in the mask as well as the data, so it has to run before the leaf and the "loi" entry,
  // which both store that mask.
  const std::vector<uint8_t> data = formats::PoiLeafData(points, &mask);
  builder.Header(1, 0).Leaf(0, 0, "", 1, mask, data);
  formats::BitOStream loi;
  formats::CodeWriter(&loi).U32(0).U16(mask);
  builder.Entry("loi", loi.Bytes());
  model.Apply(&builder);
  // The dependency is the name given to the road map builder above; the two strings must stay
  // equal.
  return builder.Product("andorra_pois").SetDependency("andorra").WriteFile(dir + "/andorra.poi") ? 0 : 1;
}
