// Shared by search_readers_fuzz and its seed writer: a road map with the
// search data of the test kit's builders (areas and countries, words and
// their references, names, house-number ranges, postal codes and their
// strands), and the entries an input may replace.
#ifndef FUZZ_SEARCH_CONTENT_H_
#define FUZZ_SEARCH_CONTENT_H_

#include <string>
#include <vector>

#include "tools/formats/geocoding_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

namespace fuzz {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Because the function is inline, the fuzz target and the seed writer share this one
// definition and see the same names in the same order.
inline const std::vector<std::string>& SearchEntries() {
  static const std::vector<std::string> entries = {
      "search/areatree",          "search/countriesdata",          "search/worddicionary_ref",
      "search/worddicionary_refarray", "search/worddicionary",     "search/worddicionaryarray",
      "search/geocoding",         "search/geocoding.loi",          "search/postalcode",
      "search/postalcode.loi",    "search/postalcode_dicionary",   "search/postalcode_dicionaryarray",
      "search/strandsdata",       "search/settlementnames",        "search/settlementnamesarray",
  };
  return entries;
}

// Fills one writer per kind of search data and applies each to the same builder, which is returned
// by value, so every call yields a fresh map. Strands, house numbers and postal codes are all
// stored under leaf 1.
inline formats::RoadMapBuilder SearchMap() {
  formats::RoadMapBuilder builder("search");
  formats::SearchContentBuilder content;
  // Area returns the handle that its children name as their parent, so a parent has to be added
  // before anything inside it.
  const size_t austria = content.Area(formats::SearchContentBuilder::kRoot, "Österreich", false, 40);
  const size_t tyrol = content.Area(austria, "Tirol");
  const size_t innsbruck = content.Area(tyrol, "Innsbruck", true);
  const size_t bavaria = content.Area(formats::SearchContentBuilder::kRoot, "Bayern", false, 276);
  content.Area(bavaria, "München", true);
  content.Settlement(tyrol, "Hall in Tirol");
  content.Street(innsbruck, "Maria-Theresien-Straße");
  // The first word is also the beginning of the second, so one name yields two words with a common
  // prefix.
  content.Street(innsbruck, "Anich Anichweg");
  // Adds "Dorfgasse a" to "Dorfgasse i", nine streets with the same first word.
  for (int i = 0; i < 9; ++i) content.Street(tyrol, "Dorfgasse " + std::string(1, static_cast<char>('a' + i)));
  content.Apply(&builder);

  formats::StrandsWriter strands;
  formats::StrandLeafModel leaf;
  leaf.area_lists = {{{3, 3}}, {{1, 1}, {1, 2}}};
  leaf.strands = {{{1, 1}, 1}, {{3}, 0}};
  leaf.edges = {0, 1, 0, 2};
  strands.leaves[1] = leaf;
  strands.Apply(&builder);

  formats::GeocodingWriter geocoding;
  formats::GeocodingLeafModel ranges;
  ranges.base = {100, 10};
  formats::GeocodingBlockModel block;
  block.base_index = 1;
  block.ranges = {{0, 0, 0, 10}, {0, 1, 1, 9}, {0x32, 0, 300, 1000}};
  // Only the flag is set on this block; in the edges below it comes right after a full block, and
  // the middle edge has the full block alone.
  formats::GeocodingBlockModel shared;
  shared.shared = true;
  ranges.edges = {{block, shared}, {block}, {block, shared}};
  geocoding.leaves[1] = ranges;
  geocoding.Apply(&builder);

  formats::PostalStrandsWriter postal;
  formats::PostalLeafModel codes;
  codes.bases = {0, 200};
  codes.strands = {{{205, 1, 1}, {207}}, {{0, 3, 0}, {9}}};
  codes.edge_low = 40;
  codes.edge_high = 60;
  // The code 42 on the second edge lies between edge_low 40 and edge_high 60; the third edge uses
  // the largest 32-bit value.
  codes.edges = {{0, {}}, {1, {{42, 2, -5, 7}}}, {0xFFFFFFFF, {}}, {0, {}}};
  postal.leaves[1] = codes;
  postal.Apply(&builder);

  formats::PostalDictionaryWriter dictionary;
  // The codes are text, one of them with a hyphen, and stand in ascending byte order.
  dictionary.codes = {{"10-12", {3}, {}, {}}, {"6020", {3}, {2}, {}}, {"80331", {5}, {}, {}}};
  dictionary.Apply(&builder);
  return builder;
}

}  // namespace fuzz

#endif  // FUZZ_SEARCH_CONTENT_H_
