// The postal codes of strand edges ("search/postalcode", its
// leaf-offset array and the codebooks "postalcode.sicb" and ".csicb"),
// written from the stored layout (see the reader's header for the bits).
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_POSTAL_STRANDS_WRITER_H_
#define TOOLS_FORMATS_POSTAL_STRANDS_WRITER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/road_map_builder.h"

namespace formats {

// One strand entry: the id (0 as the first entry, or equal to the previous
// id later, is the per-edge marker) and, for the first id, its side.
struct PostalEntryModel {
  uint32_t id;
  uint32_t side = 3;
  uint32_t base_index = 0;  // first entry, with two or more base values
};

struct PostalEdgeEntryModel {
  uint32_t id;
  uint32_t side = 3;
  int32_t dx = 0;
  int32_t dy = 0;
};

struct PostalEdgeModel {
  uint32_t strand;  // 0xFFFFFFFF: none
  std::vector<PostalEdgeEntryModel> own;  // for marked strands, ascending ids
};

struct PostalLeafModel {
  bool with_counts = true;
  std::vector<uint32_t> bases;  // empty: the single base value 0
  std::optional<uint32_t> stored_base_count;
  std::vector<std::vector<PostalEntryModel>> strands;
  uint32_t edge_low = 0;   // written when a strand has the marker
  uint32_t edge_high = 0;
  std::vector<PostalEdgeModel> edges;
};

class PostalStrandsWriter {
 public:
  void Apply(RoadMapBuilder* builder) const;
  std::vector<uint8_t> Section(std::vector<uint8_t>* loi) const;

  uint32_t max_base_values = 4;
  uint32_t per_edge_groups = 1;
  MultiBitLayout groups[8] = {{6, 10}, {5, 9}, {3, 7}, {7, 11}, {4, 12}, {2, 6}, {6, 10}, {5, 9}};
  uint32_t book_size = 32;
  std::vector<uint32_t> extra_symbols;
  std::map<uint32_t, PostalLeafModel> leaves;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_POSTAL_STRANDS_WRITER_H_
