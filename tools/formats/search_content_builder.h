// SearchContentBuilder: the search data of a road map written consistently
// from one description: areas (a tree; countries at the top, some areas
// also settlements), settlements inside areas, and named streets in areas.
// It writes the area tree and countries data, the word dictionary with its
// reference lists (which streets, settlements and areas use each word), the
// area and settlement names and the street names onto a RoadMapBuilder.
//
// Ids: areas get post-order ids 1.. from the tree; settlements the ids
// after the last area; streets 1.. in adding order. Names are split into
// words at the engine's word separators; dictionary words are the distinct
// search-folded words (lower case, accents dropped) sorted by code points.
//
//   SearchContentBuilder content;
//   size_t at = content.Area(SearchContentBuilder::kRoot, "Austria");
//   content.Street(at, "Ringstraße");
//   content.Apply(&builder);
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_SEARCH_CONTENT_BUILDER_H_
#define TOOLS_FORMATS_SEARCH_CONTENT_BUILDER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/area_tree_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/street_data_writer.h"

namespace formats {

class SearchContentBuilder {
 public:
  static constexpr size_t kRoot = AreaTreeWriter::kRoot;

  // An area under `parent` (kRoot: a country with code `code`); with
  // `is_settlement` it is also a settlement.
  size_t Area(size_t parent, const std::string& name, bool is_settlement = false, uint32_t code = 0);
  // A settlement inside an area; returns its handle.
  size_t Settlement(size_t area, const std::string& name);
  // A street in an area; returns its street name id.
  uint32_t Street(size_t area, const std::string& name);
  // A street of the name `street` (an id Street returned) in another area
  // too: one street name id referenced from both areas.
  void StreetAlso(size_t area, uint32_t street) { also_.push_back({area, street}); }
  // The area is one of its country's states (listed with its country in
  // the countries data, by ascending id, at the centre of its box).
  void MarkState(size_t area) { states_.push_back(area); }
  // A further name of an area in `language`, after its first (language
  // 27); its words join the dictionary but reference nothing.
  void AreaNameIn(size_t area, uint16_t language, const std::string& name) {
    other_names_.push_back({area, language, name});
  }

  uint32_t AreaId(size_t area) const { return tree_.Id(area); }
  uint32_t MinAreaId(size_t area) const { return tree_.MinId(area); }
  uint32_t SettlementId(size_t settlement) const;
  size_t AreaCount() const { return areas_.size(); }
  size_t SettlementCount() const { return settlements_.size(); }
  size_t StreetCount() const { return streets_.size(); }
  const std::string& AreaName(size_t area) const { return areas_[area].name; }
  bool AreaIsSettlement(size_t area) const { return areas_[area].is_settlement; }
  const std::string& SettlementName(size_t settlement) const { return settlements_[settlement].name; }
  size_t SettlementArea(size_t settlement) const { return settlements_[settlement].area; }
  const std::string& StreetName(uint32_t street) const { return streets_[street - 1].name; }
  size_t StreetArea(uint32_t street) const { return streets_[street - 1].area; }

  void Apply(RoadMapBuilder* builder) const;
  // The dictionary as Apply writes it.
  WordDictionaryWriter Dictionary() const;

  // Lower case, canonical decomposition, marks dropped (the engine's search
  // folding of Latin text).
  static std::string Fold(const std::string& text);
  // The words of a name between the engine's separators.
  static std::vector<std::string> Words(const std::string& name);

  // The groups of the reference lists (distinct widths by default).
  WordDictionaryWriter references;

 private:
  struct NamedArea {
    std::string name;
    bool is_settlement;
    uint32_t code;
  };
  struct Placed {
    std::string name;
    size_t area;
  };
  // Every folded word and the dictionary id of each.
  std::vector<std::string> SortedWords() const;

  AreaTreeWriter tree_;
  std::vector<NamedArea> areas_;
  std::vector<Placed> settlements_;
  std::vector<Placed> streets_;
  std::vector<std::pair<size_t, uint32_t>> also_;  // area, street name id
  std::vector<size_t> states_;
  struct OtherName {
    size_t area;
    uint16_t language;
    std::string name;
  };
  std::vector<OtherName> other_names_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_SEARCH_CONTENT_BUILDER_H_
