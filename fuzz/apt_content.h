// Shared by apt_fuzz and its seed writer: an address-point product with
// both parts on the road map of search_content.h (leaf 1: edges of the
// street ids {1, 2}, {3}, {1, 2}), using every point flag, shared and long
// groups, numbered and text types, formats, features with own names and
// the dictionary with its feature postings.
#ifndef FUZZ_APT_CONTENT_H_
#define FUZZ_APT_CONTENT_H_

#include <string>

#include "tools/formats/apt_product_builder.h"

namespace fuzz {

inline formats::AptPointModel AptPoint(uint32_t type, uint32_t first, const std::string& text, int32_t x,
                                       int32_t y, uint16_t flags) {
  formats::AptPointModel point;
  point.type = type;
  point.integer1 = first;
  point.integer2 = first + 2;
  point.text = text;
  point.x = x;
  point.y = y;
  point.flags = flags;
  point.extra = {{x + 3, y - 2}, {x + 5, y + 1}};
  return point;
}

inline formats::AptProductBuilder AptContent() {
  formats::AptProductBuilder builder;
  builder.standard = true;
  builder.generic = true;
  formats::AptEntryModel first;
  first.points = {AptPoint(1, 12, "", 5, 6, 0x01), AptPoint(1, 14, "", 8, 9, 0x09), AptPoint(3, 4, "bis", 1, 1, 0x00),
                  AptPoint(13, 4, "", 2, 2, 0x16)};
  formats::AptEntryModel second;
  for (uint32_t i = 0; i < 130; ++i) second.points.push_back(AptPoint(1, 2 * i + 1, "", 0, 0, 0x10));
  formats::AptEntryModel none;
  formats::AptEntryModel shared;
  shared.shared = true;
  builder.leaves[1].edges = {{true, {first, second}}, {true, {none}}, {true, {shared, none}}};
  builder.streets_with_points = {1, 2};
  builder.formats = {{{1, "Country"}, {2, "City"}, {3, "Street"}}, {{3, ""}}};
  builder.words = {"andorra", "carrer", "major", "vella"};
  builder.names = {{{1, {0, 3}}, {2, {0}}}, {{0, {1, 2}}}};
  builder.postings = {{0, {1, 2}}, {1, {3}}, {2, {3}}, {3, {2}}};
  formats::AptFeatureModel country;
  country.name_source = 1;
  country.name_id = 2;
  country.x = 100;
  country.y = 100;
  formats::AptFeatureModel city;
  city.lowest_id = 1;
  city.parent_id = 1;
  city.level = 2;
  city.own_name = 0;
  city.x = 120;
  city.y = 130;
  formats::AptFeatureModel street;
  street.lowest_id = 1;
  street.parent_id = 2;
  street.level = 3;
  street.format_id = 1;
  street.own_name = 1;
  street.x = 140;
  street.y = 150;
  street.points = {AptPoint(1, 93, "", 143, 154, 0x10), AptPoint(2, 0, "5b", 144, 152, 0x09),
                   AptPoint(10, 4, "", 145, 150, 0x01), AptPoint(12, 7, "a", 146, 151, 0x00)};
  builder.features = {country, city, street};
  return builder;
}

}  // namespace fuzz

#endif  // FUZZ_APT_CONTENT_H_
