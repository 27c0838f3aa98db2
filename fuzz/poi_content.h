// Shared by poi_fuzz and its seed writer: a POI product that uses every
// part of the format (leaves of several groups, info records with every
// field, details with media and references, categories, vicinity lists and
// both dictionaries with leaf lists), on the road map of search_content.h.
#ifndef FUZZ_POI_CONTENT_H_
#define FUZZ_POI_CONTENT_H_

#include <map>
#include <vector>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"

namespace fuzz {

// Builds the product in two halves that share one builder: the model gathers the search data,
// while the leaf loop writes the points and their loi table. Apply then adds the model to the
// builder before Product closes it.
inline formats::ProductBuilder PoiProduct() {
  formats::PoiSearchModel model;
  model.name_words = {"bar", "cafe", "del", "pi"};
  // Each item pairs a position in name_words with leaf ids: word 0, "bar", is listed for leaves 1
  // and 2, word 1, "cafe", for leaf 1.
  model.word_leaves = {{0, {1, 2}}, {1, {1}}, {2, {1}}, {3, {1, 2}}};
  model.address_words = {"12", "carrer"};
  for (uint32_t leaf : {1u, 2u}) {
    formats::PoiInfoLeafModel& info = model.info[leaf];
    info.area_lists = {{2, 3}, {4}};
    for (int t = 0; t < 4; ++t) info.has_table[t] = true;
    info.tables[0] = {1, 2};
    info.tables[1] = {1};
    info.tables[2] = {1};
    info.tables[3] = {5, 9};
    formats::PoiInfoModel record;
    record.flags = 0xBF;
    // Together these make 0x1FE: bits 1 to 8 set, bit 0 clear.
    record.address_flags = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100;
    record.area_list = 1;
    record.categories = {3, 7};
    // The inner lists are positions in name_words: {1, 2, 3} spells "cafe del pi" and {0} is
    // "bar".
    record.names = {{0, 1, {1, 2, 3}}, {4, 2, {0}}};
    record.area_index = 1;
    record.streets = {{0, 0}};
    record.house_index = 1;
    record.city_names = {{1, {1}}};
    record.street_names = {{1, {1, 0}}};
    record.postal_words = {0};
    record.house_words = {0};
    record.related[0] = {{true, 1, 0}};
    record.related[1] = {{false, 0, 1}};
    record.display_class = 4;
    record.linked = {true, -1, 0};
    // A default record sits between two full ones, so a reader has to step over an empty record to
    // reach the last. The details below follow the same pattern.
    info.records = {record, formats::PoiInfoModel(), record};
    formats::PoiDetailsModel details;
    details.lists[0] = {"http://a.example"};
    details.lists[2] = {"+376 1"};
    details.language_texts = {{1, "bon dia"}, {2, "hello"}};
    details.skipped = {"x"};
    formats::PoiMediaModel media;
    media.type = 2;
    media.has_name = true;
    media.name = "a.jpg";
    media.blob = {1, 2, 3};
    formats::PoiMediaModel reference;
    reference.reference = 0;
    details.media = {media, reference};
    model.details[leaf] = {details, formats::PoiDetailsModel(), details};
  }
  formats::PoiMediaModel shared;
  shared.type = 3;
  shared.blob = {9};
  model.shared_media = {shared};
  model.categories = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {6, 1}, {7, 2}};
  model.category_changes = {{3, 1, 0x12}};
  model.has_vicinity = true;
  // Areas 2 and 4 get a list and area 3 between them gets none.
  model.first_area = 2;
  model.vicinity[2] = {{1, 0}, {1, 2}};
  model.vicinity[4] = {{2, 1}};
  formats::PoiProductBuilder builder(1024, 1024, 0, 0, 2, 1);
  formats::BitOStream loi;
  formats::CodeWriter loi_writer(&loi);
  uint32_t at = 0;
  for (uint32_t leaf : {1u, 2u}) {
    uint16_t mask = 0;
    // The x offset puts each leaf's points in its own column of the 1024-wide grid: the first
    // point has x = 100 in leaf 1 and 100 + 2048 - 1024 = 1124 in leaf 2.
    const std::vector<formats::PoiPointModel> points = {
        {1, 3, 100 + static_cast<int32_t>(leaf) * 1024 - 1024, 100},
        {1, 3, 110 + static_cast<int32_t>(leaf) * 1024 - 1024, 120},
        {4, 7, 130 + static_cast<int32_t>(leaf) * 1024 - 1024, 90}};
    // Also fills in mask, which the two calls below need, so it has to come first.
    const std::vector<uint8_t> data = formats::PoiLeafData(points, &mask);
    builder.Leaf(static_cast<int32_t>(leaf) - 1, 0, "", leaf, mask, data);
    // Records where this leaf's data starts, so at may grow only afterwards: 0 for leaf 1, then
    // the size of leaf 1's data for leaf 2.
    loi_writer.U32(at).U16(mask);
    at += static_cast<uint32_t>(data.size());
  }
  builder.Header(1, 0).Entry("loi", loi.Bytes());
  model.Apply(&builder);
  return builder.Product("pois").SetDependency("search");
}

}  // namespace fuzz

#endif  // FUZZ_POI_CONTENT_H_
