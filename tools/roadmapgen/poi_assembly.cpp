/*
 * Turns a list of points of interest into a gridded product tied to a road map. AssemblePois goes
 * over the POIs more than once: it finds the grid's bounds, sorts the POIs into cells, collects
 * every name and address word, and only then walks the cells to build the records. Word ids are
 * positions in the finished sorted dictionaries, so collecting has to end before the first record
 * is made. The cell walk fills the product builder, the search model and the leaf index side by
 * side, all keyed by the same running leaf id. WritePoiProduct runs this with the language ids of
 * the same POIs and writes the result to disk.
 */
#include "tools/roadmapgen/poi_assembly.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>
#include <utility>

#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/words.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/poi_categories.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/street_data_writer.h"

namespace roadmapgen {

using libqeld::ErrorType;
using libqeld::kErrArgument;
using libqeld::kErrNone;
using libqeld::kErrOverflow;

namespace {

constexpr uint16_t kPlainNameLanguage = 0;
// Address flags of an info record.
constexpr uint16_t kStreetId = 0x4, kHouseNumber = 0x10, kCityWords = 0x20, kStreetWords = 0x40,
                   kPostalWords = 0x80, kHouseWords = 0x100;

// A dictionary under construction: words by text, ids once sorted.
class Words {
 public:
  // Collects into a set, so a repeated word counts once. All calls belong before Sorted(); a word
  // added later has no id.
  void Add(const std::string& text) {
    for (const std::string& word : PoiWords(text)) words_.insert(word);
  }
  // Gives each word its position in the folded order as its id, which ties the ids to the returned
  // list: both must be used together.
  std::vector<std::string> Sorted() {
    std::vector<std::string> sorted(words_.begin(), words_.end());
    formats::SortByFoldedCodePoints(&sorted, EngineFold);
    for (size_t i = 0; i < sorted.size(); ++i) ids_[sorted[i]] = static_cast<uint32_t>(i);
    return sorted;
  }
  // Keeps text order and repeats. A word that was never added makes at() throw, so callers may
  // only ask for texts whose words went through Add.
  std::vector<uint32_t> Ids(const std::string& text) const {
    std::vector<uint32_t> ids;
    for (const std::string& word : PoiWords(text)) ids.push_back(ids_.at(word));
    return ids;
  }

 private:
  std::set<std::string> words_;
  std::map<std::string, uint32_t> ids_;
};

// Nine digits at most keep the value at or below 999999999, which fits 32 bits and cannot make
// stoul throw. "12" gives 12, while "012", "0", "12a" and "" give false and leave *value
// untouched.
bool HouseNumberValue(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 9 || text[0] == '0' || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = static_cast<uint32_t>(std::stoul(text));
  return true;
}

}  // namespace

std::vector<std::string> PoiWords(const std::string& text) { return NameWords(text); }

std::map<std::string, uint16_t> PoiLanguageIds(const std::vector<Poi>& pois) {
  std::set<std::string> codes;
  for (const Poi& poi : pois) {
    for (const PoiText& name : poi.names) {
      // An empty code marks the plain name, which takes kPlainNameLanguage and needs no lookup.
      if (!name.language.empty()) codes.insert(name.language);
    }
  }
  return EngineLanguageIds(codes);
}

ErrorType AssemblePois(const std::vector<Poi>& pois, const Network& network, const std::string& map_name,
                       const std::map<std::string, uint16_t>& languages, formats::ProductBuilder* out,
                       PoiPlacement* placement) {
  if (pois.empty()) return kErrArgument;
  const uint32_t country_area = NumberAreas(network).Id(-1);
  // The grid.
  int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
  for (const Poi& poi : pois) {
    min_x = std::min<int64_t>(min_x, poi.at.x);
    min_y = std::min<int64_t>(min_y, poi.at.y);
    max_x = std::max<int64_t>(max_x, poi.at.x);
    max_y = std::max<int64_t>(max_y, poi.at.y);
  }
  // Rounds down rather than towards zero, as plain division would, so that cells left of or below
  // the origin are as wide as the others. With a cell size of 4096, 4095 gives 0, -1 and -4096
  // give -1, and -4097 gives -2.
  auto cell_of = [](int64_t value) {
    return value >= 0 ? value / kPoiCellSize : -((-value + kPoiCellSize - 1) / kPoiCellSize);
  };
  const int64_t first_column = cell_of(min_x), first_row = cell_of(min_y);
  // Both end cells count: x from -1 to 5000 spans cells -1 to 1, hence 3 columns.
  const int32_t columns = static_cast<int32_t>(cell_of(max_x) - first_column + 1);
  const int32_t rows = static_cast<int32_t>(cell_of(max_y) - first_row + 1);
  // Cells in (column, row) order, POIs by group then import order.
  std::map<std::pair<int32_t, int32_t>, std::vector<uint32_t>> cells;
  for (uint32_t i = 0; i < pois.size(); ++i) {
    // Keys are relative to the first column and row, so they start at 0; the builder gets the
    // absolute corner separately.
    cells[{static_cast<int32_t>(cell_of(pois[i].at.x) - first_column),
           static_cast<int32_t>(cell_of(pois[i].at.y) - first_row)}]
        .push_back(i);
  }
  // Checked before any leaf is numbered, and *out is still untouched here.
  if (cells.size() >= (1u << 22) - 2) return kErrOverflow;
  PoiPlacement place;
  place.leaf.assign(pois.size(), 0);
  place.index.assign(pois.size(), 0);

  // Dictionaries.
  std::map<std::string, uint32_t> streets;  // network street name -> street id
  // Ids start at 1, so names[0] is street 1. emplace keeps the first id when a name occurs twice.
  for (size_t i = 0; i < network.names.size(); ++i) streets.emplace(network.names[i], static_cast<uint32_t>(i + 1));
  Words name_words, address_words;
  uint32_t house_value = 0;
  for (const Poi& poi : pois) {
    for (const PoiText& name : poi.names) name_words.Add(name.text);
    // These two conditions must match the ones used when the records are made. A street or number
    // stored as an id or value adds no words here, and looking up its words later would throw.
    if (!poi.street.empty() && streets.count(poi.street) == 0) address_words.Add(poi.street);
    if (!HouseNumberValue(poi.house_number, &house_value)) address_words.Add(poi.house_number);
    address_words.Add(poi.postcode);
    address_words.Add(poi.city);
  }
  formats::PoiSearchModel model;
  model.name_words = name_words.Sorted();
  model.address_words = address_words.Sorted();
  std::set<uint32_t> used_categories;

  formats::PoiProductBuilder builder(kPoiCellSize, kPoiCellSize, static_cast<int32_t>(first_column * kPoiCellSize),
                                     static_cast<int32_t>(first_row * kPoiCellSize), columns, rows);
  formats::BitOStream loi;
  formats::CodeWriter loi_writer(&loi);
  uint32_t data_size = 0;
  uint32_t leaf_id = 0;
  // The map's key order makes leaf ids follow column, then row, starting at 1.
  for (auto& cell : cells) {
    ++leaf_id;
    std::vector<uint32_t>& members = cell.second;
    if (members.size() >= (1u << 20)) return kErrOverflow;
    // Members were added in import order and a stable sort keeps that within a group: groups 3, 1,
    // 3, 1 come out as POIs 1, 3, 0, 2.
    std::stable_sort(members.begin(), members.end(),
                     [&](uint32_t a, uint32_t b) { return pois[a].group < pois[b].group; });
    std::vector<formats::PoiPointModel> points;
    formats::PoiInfoLeafModel& info = model.info[leaf_id];
    info.area_lists = {{country_area}};
    info.has_table[1] = true;
    info.tables[1] = {0};
    info.has_table[3] = true;
    info.tables[3] = {0};
    std::vector<formats::PoiDetailsModel>& details = model.details[leaf_id];
    for (uint32_t index = 0; index < members.size(); ++index) {
      const Poi& poi = pois[members[index]];
      place.leaf[members[index]] = leaf_id;
      place.index[members[index]] = index;
      // The primary category is the first one, so each POI needs at least one. It is read from the
      // POI because the record's own list is sorted below and loses that order.
      points.push_back({poi.group, poi.categories.front(), poi.at.x, poi.at.y});
      formats::PoiInfoModel record;
      // No area-list index: every record takes the leaf's first (and only)
      // list, which is also the area its searches and addresses report.
      record.flags = 0x4 | 0x20;
      record.categories.assign(poi.categories.begin(), poi.categories.end());
      std::sort(record.categories.begin(), record.categories.end());
      used_categories.insert(poi.categories.begin(), poi.categories.end());
      record.display_class = poi.group;
      for (const PoiText& name : poi.names) {
        auto language = languages.find(name.language);
        // The test for an empty code comes first here and again below, so the end iterator is
        // never dereferenced for a plain name.
        if (!name.language.empty() && language == languages.end()) continue;
        const std::vector<uint32_t> ids = name_words.Ids(name.text);
        if (ids.empty()) continue;
        record.names.push_back({0, name.language.empty() ? kPlainNameLanguage : language->second, ids});
        for (uint32_t word : ids) {
          // Leaf ids only grow during the walk, so comparing with the last entry is enough to keep
          // the list ascending and free of duplicates. A word used twice in leaf 1 and once in
          // leaf 3 gives {1, 3}.
          std::vector<uint32_t>& leaves = model.word_leaves[word];
          if (leaves.empty() || leaves.back() != leaf_id) leaves.push_back(leaf_id);
        }
      }
      if (!record.names.empty()) record.flags |= 0x1;
      // A street known to the network is stored by id alone; the word branch is reached only for
      // names whose words were collected above.
      auto street = streets.find(poi.street);
      if (street != streets.end()) {
        record.address_flags |= kStreetId;
        record.streets = {{0, street->second}};
      } else if (!address_words.Ids(poi.street).empty()) {
        record.address_flags |= kStreetWords;
        record.street_names = {{kPlainNameLanguage, address_words.Ids(poi.street)}};
      }
      // house_value is set only when this returns true, so a value left from an earlier POI is
      // never stored.
      if (HouseNumberValue(poi.house_number, &house_value)) {
        record.address_flags |= kHouseNumber;
        record.house_offset = house_value;
      } else if (!address_words.Ids(poi.house_number).empty()) {
        record.address_flags |= kHouseWords;
        record.house_words = address_words.Ids(poi.house_number);
      }
      if (!address_words.Ids(poi.postcode).empty()) {
        record.address_flags |= kPostalWords;
        record.postal_words = address_words.Ids(poi.postcode);
      }
      if (!address_words.Ids(poi.city).empty()) {
        record.address_flags |= kCityWords;
        record.city_names = {{kPlainNameLanguage, address_words.Ids(poi.city)}};
      }
      // Records, details and points each gain one entry per POI in the same pass, so one index
      // fits all three.
      info.records.push_back(record);
      formats::PoiDetailsModel detail;
      for (int list = 0; list < 6; ++list) detail.lists[list] = poi.details[list];
      details.push_back(detail);
    }
    uint16_t mask = 0;
    const std::vector<uint8_t> data = formats::PoiLeafData(points, &mask);
    builder.Leaf(cell.first.first, cell.first.second, "", leaf_id, mask, data);
    // data_size still counts only the leaves before this one, so the entry holds where this leaf's
    // data starts: if leaf 1 has 100 bytes, leaf 1 gets 0 and leaf 2 gets 100.
    loi_writer.U32(data_size).U16(mask);
    data_size += static_cast<uint32_t>(data.size());
  }
  place.leaves = leaf_id;
  // Categories 1 .. the largest id: 1 for those the product holds.
  const uint32_t last_category = formats::PoiCategories().back().id;
  for (uint32_t id = 1; id <= last_category; ++id) {
    // One entry per id without gaps, so category id n sits at position n - 1, used or not.
    model.categories.push_back({static_cast<uint8_t>(used_categories.count(id)), 0});
  }
  builder.Header(1, 0);
  model.Apply(&builder);
  builder.Entry("loi", loi.Bytes());
  *out = builder.Product(map_name + "_pois").SetDependency(map_name);
  // Callers may pass null when they don't need the positions. Like *out, it is written only on
  // success.
  if (placement != nullptr) *placement = place;
  return kErrNone;
}

bool WritePoiProduct(const std::vector<Poi>& pois, const std::string& source, const Network& network,
                     const std::string& map_name, const std::string& output, std::string* message) {
  formats::ProductBuilder product("", "poi");
  PoiPlacement placement;
  const ErrorType error = AssemblePois(pois, network, map_name, PoiLanguageIds(pois), &product, &placement);
  // kErrArgument comes back only for an empty list; the other failure AssemblePois returns itself
  // is a count over the format's limits.
  if (error != kErrNone) {
    *message = source + (error == kErrArgument ? ": no point of interest could be imported"
                                               : ": the points of interest do not fit the product's format limits");
    return false;
  }
  if (!WriteProduct(std::move(product), output, message)) return false;
  std::printf("points of interest: %s, %zu POIs in %u leaves\n", output.c_str(), pois.size(), placement.leaves);
  return true;
}

}  // namespace roadmapgen
