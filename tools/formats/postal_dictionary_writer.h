// The postal code dictionary of a road map
// ("search/postalcode_dicionary", its offset array and the codebooks
// "postalcode_dictionayy.chcb", ".fgcb" and ".accb"), written from the
// stored layout: header (two multi-byte values, the code count, the width
// byte, the text buffer size, the first-id and difference groups) and per
// code its text, flags (1: first list, 2: second list) and area lists
// (length, first id, differences). Codes are written sorted by their
// search-folded text without separators; ids count from 1 in that order.
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_POSTAL_DICTIONARY_WRITER_H_
#define TOOLS_FORMATS_POSTAL_DICTIONARY_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/road_map_builder.h"

namespace formats {

struct PostalCodeModel {
  std::string text;
  std::vector<uint32_t> first_areas;   // ascending; empty: flag 1 clear
  std::vector<uint32_t> second_areas;  // ascending; empty: flag 2 clear
  std::optional<uint32_t> stored_first_length;  // in place of the first list's length
};

class PostalDictionaryWriter {
 public:
  // Sorts the codes and writes the entries.
  void Apply(RoadMapBuilder* builder);
  // The id of a code's text after sorting (0: none).
  uint32_t Id(const std::string& text) const;

  std::vector<PostalCodeModel> codes;
  MultiBitLayout first_groups{8, 12};
  MultiBitLayout delta_groups{4, 9};
  uint32_t text_size = 0;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_POSTAL_DICTIONARY_WRITER_H_
