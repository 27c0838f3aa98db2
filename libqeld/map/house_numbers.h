// House numbers of the address searcher: the typed query, the word match
// of an address point against it, the house-number text of an address
// point, and the placement of a number on a house-number range and back.
//
// Query: the text case-folded and trimmed of spaces, tabs, line feeds and
// carriage returns; its words (SplitWords); its leading decimal number and
// whether the number is the whole text, written without leading zeros
// ("12" and "0" are numeric, "012" and "12b" are not).
// Match score of an address point: 0x80 exact (same words in the same
// order); 0x40 the first words agree; 0x20 + count when every query word is
// one of the point's words; 0x10 + count when every query word starts one
// of them (numbers must still be whole words); counts at most 15.
//
// Free functions and a plain record; any thread, no state.
#ifndef LIBQELD_MAP_HOUSE_NUMBERS_H_
#define LIBQELD_MAP_HOUSE_NUMBERS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/map/apt/apt_struct.h"
#include "libqeld/map/geocoding_reader.h"

namespace libqeld {
namespace map {
namespace search {

struct HouseNumberQuery {
  using String = libutils::VornString<>;

  // kErrArgument (no line) for a text that is empty once trimmed.
  ErrorType Prepare(const char* typed);

  String text;
  WordRangeList words;
  uint32_t number = 0;
  bool numeric = false;
};

// The point's type form filled with its numbers and text; empty for a
// type without a form.
ErrorType FormatAPTHouseNumber(const apt::APTStruct& point, libutils::VornString<>* text);

// The word match of `point` against the query words.
ErrorType MatchAPTHouseNumberWords(const WordRangeList& query, const apt::APTStruct& point, bool* found,
                                   uint8_t* score);

// MatchAPTHouseNumberWords for the common pair of a plain-number query and
// a plain-number point (type 1), by comparing the numbers instead of
// formatting and splitting the point's text; false (nothing set) for any
// other pair. `type` and `number` are the point's type and first number.
bool MatchPlainNumberPoint(const HouseNumberQuery& query, uint32_t type, uint32_t number, bool* found,
                           uint8_t* score);
// The two halves of that pair: a point that prints as its own number, and
// a query that is one such number.
bool IsPlainNumberPoint(uint32_t type, uint32_t number);
bool IsPlainNumberQuery(const HouseNumberQuery& query);

// Where `number` lies along the range's edge: 0.5 for a one-number range,
// else (number - first) / (last - first), mirrored for a range running
// against the edge.
float HouseNumberFraction(const GeocodingRange& range, uint32_t number);
// The number of the range's parity nearest to fraction `f` along it.
uint32_t HouseNumberAtFraction(const GeocodingRange& range, float f);

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_HOUSE_NUMBERS_H_
