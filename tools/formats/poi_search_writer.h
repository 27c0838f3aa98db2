// PoiSearchWriter: the search sections of a point-of-interest product
// written from one model, from the stored layouts (not through the
// engine's coders):
//
//   "/poi_info" (+ ".loi")         info records per leaf: leaf header (area
//                                  lists, four optional base tables), then
//                                  per POI the flag run, address flags and
//                                  the fields they announce (29 groups);
//   "/poi_compressed_info" (+loi)  details: flag words and their texts;
//   "/poi_offline_media" (+loi)    media descriptors with their blobs, and
//                                  type-5 references to descriptors placed
//                                  after the leaves;
//   "/poi_categories_info"         available categories, hierarchy changes;
//   "/poi_vanity_city"             vicinity POI lists per area;
//   "/poi_dicionary" (+array)      name words (character symbols ended by
//                                  0) with the leaves that use each word;
//   "/poi_address_dicionary" (+array)  address words;
//   the codebooks of every symbol the sections use.
// Leaf offset arrays hold one entry per leaf id from 0 to the largest leaf
// with data, all ones for the others; word arrays hold count + 1 entries.
//
//   PoiSearchModel model;
//   model.info[5].records.push_back(record);
//   model.Apply(&builder);            // sets the entries on a PoiProductBuilder
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_POI_SEARCH_WRITER_H_
#define TOOLS_FORMATS_POI_SEARCH_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/poi_product_builder.h"

namespace formats {

struct PoiNameModel {
  uint32_t flags = 0;
  uint16_t language = 0;
  std::vector<uint32_t> words;  // POI dictionary ids (at least one)
};

struct PoiWordListModel {
  uint16_t language = 0;
  std::vector<uint32_t> words;  // POI address dictionary ids (at least one)
};

// A related or linked POI: the leaf difference (written when `has_delta`)
// to the running leaf id, and the index in that leaf.
struct PoiLinkModel {
  bool has_delta = false;
  int32_t delta = 0;
  uint32_t index = 0;
};

// One info record. The flags and address flags say which fields are
// written; the writer writes exactly those, so a test can set any mix.
struct PoiInfoModel {
  uint32_t flags = 0;           // 1 names, 2 area list, 4 categories, 8/0x10 related, 0x20 class, 0x80 linked
  uint16_t address_flags = 0;   // 1 area of list, 2 own area, 4 streets, 8 postal, 0x10 house, 0x20 cities,
                                // 0x40 street names, 0x80 postal words, 0x100 house words, 0x200/0x400/0x800 many
  uint32_t area_list = 0;
  std::vector<uint32_t> categories;  // ascending
  std::vector<PoiNameModel> names;
  uint32_t area_index = 0, area_offset = 0;            // table 1
  std::vector<std::pair<uint32_t, uint32_t>> streets;  // (table 2 index, offset)
  uint32_t postal_index = 0, postal_offset = 0;        // table 3
  uint32_t house_index = 0, house_offset = 0;          // table 4
  std::vector<PoiWordListModel> city_names;
  std::vector<PoiWordListModel> street_names;
  std::vector<uint32_t> postal_words;
  std::vector<uint32_t> house_words;
  std::vector<PoiLinkModel> related[2];
  uint8_t display_class = 15;
  PoiLinkModel linked;
};

struct PoiInfoLeafModel {
  std::vector<std::vector<uint32_t>> area_lists;  // ascending ids, each non-empty; at least one list
  bool has_table[4] = {false, false, false, false};
  std::vector<uint32_t> tables[4];
  std::vector<PoiInfoModel> records;
};

struct PoiMediaModel {
  int32_t type = 0;
  uint32_t value = 0;
  bool has_name = false;
  std::string name;
  std::vector<uint8_t> blob;
  // >= 0: written as a type-5 reference to shared descriptor `reference`.
  int32_t reference = -1;
};

struct PoiDetailsModel {
  std::vector<std::string> lists[6];
  std::vector<std::pair<uint16_t, std::string>> language_texts;
  std::vector<std::string> skipped;  // written under bit 0x100, never read back
  std::vector<PoiMediaModel> media;
  // Flag words as stored; empty: derived (one word per round of texts).
  std::vector<uint32_t> flag_words;
};

struct PoiCategoryChangeModel {
  uint32_t category, parent;
  uint8_t level_byte;
};

struct PoiVicinityEntryModel {
  uint32_t leaf_delta, index;
};

class PoiSearchModel {
 public:
  // Info section: header values, maxima (0: taken from the data), groups.
  uint32_t info_values[2] = {0, 0};
  uint32_t info_maxima[5] = {0, 0, 0, 0, 0};  // area lists, tables 1 to 4
  MultiBitLayout info_groups[29];
  uint8_t info_width = 32;
  std::map<uint32_t, PoiInfoLeafModel> info;  // by leaf id

  // Details and media.
  uint8_t details_width = 32;  // 0: no array
  uint8_t media_width = 32;    // 0: no array
  uint32_t details_maxima[7] = {0, 0, 0, 0, 0, 0, 0};  // 0: from the data
  uint32_t details_lengths[4] = {0, 0, 0, 0};          // language, lists 1/5/6, 2, 3/4
  uint32_t media_maximum = 0;
  MultiBitLayout language_count_groups{2, 6};
  MultiBitLayout media_groups[4] = {{2, 6}, {3, 13}, {5, 27}, {10, 22}};  // count, type, value, size
  std::map<uint32_t, std::vector<PoiDetailsModel>> details;  // by leaf id, POIs in leaf order
  std::vector<PoiMediaModel> shared_media;                   // reference targets

  // Categories and vicinity.
  std::vector<std::pair<uint8_t, uint8_t>> categories;  // (value, 2-bit flags) of ids 1..N
  std::vector<PoiCategoryChangeModel> category_changes;
  bool has_vicinity = false;
  uint8_t vicinity_width = 16;
  uint32_t first_area = 0;
  std::map<uint32_t, std::vector<PoiVicinityEntryModel>> vicinity;  // by area id, first_area..largest

  // Dictionaries: words as stored (sorted by their folded form by the
  // caller) and, for name words, the ascending leaves that use them.
  std::vector<std::string> name_words;
  std::map<uint32_t, std::vector<uint32_t>> word_leaves;
  std::vector<std::string> address_words;
  uint32_t dictionary_values[2] = {2, 0};  // V1 (>= 2 writes both 4-byte values), V2
  MultiBitLayout first_leaf_groups{6, 10, 16};
  MultiBitLayout leaf_delta_groups{3, 9, 20};

  PoiSearchModel();

  // Sets every search section and codebook entry on the builder.
  void Apply(PoiProductBuilder* builder) const;
  // The entries by name, as Apply sets them.
  std::map<std::string, std::vector<uint8_t>> Entries() const;
  // A POI product of one empty leaf (1024 x 1024 world, one level) carrying
  // the model's search sections, for tests that read only those.
  ProductBuilder OneLeafProduct(const std::string& name) const;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_POI_SEARCH_WRITER_H_
