// AptProductBuilder: an address-point product ("address_point") written
// from its layouts, independently of the engine's readers.
//
// Standard part ("aptstandard", "aptstandard.loi", "streetidarray" and the
// codebooks apt.mecb/sicb/accb/afcb/atcb/ascb): per leaf the eight group
// descriptors, then per road edge in the strand reader's order (edges
// without street ids write nothing): a mask byte before every eighth such
// edge, and for an edge with points one entry per nonzero street id: the
// count in 127-continued symbols (0 none, 255 a shared group followed by
// its shared index, else the points). Shared-group entries are numbered
// per edge by the reader's ordinal; `shared_index` names one.
// Generic part ("aptgenericpoints", "aptgenericfeatures",
// "aptgenericaddressnames", the dictionary pair and the codebooks
// aptgeneric_dicionary.chcb/afcb/atcb/ascb/lccb): formats, features and
// their points (each relative to the one before, the first to the
// feature), names (lists of {language, word ids}), the dictionary (header,
// the two posting groups, each word's text and its feature ids; the array
// holds one bit position per word and the end of the last).
// Codebooks hold the symbols the bytes use (a book with none gets the
// symbol 0). Points carry their numbers; the builder writes a step where
// the type repeats, as the format does.
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_APT_PRODUCT_BUILDER_H_
#define TOOLS_FORMATS_APT_PRODUCT_BUILDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/product_builder.h"

namespace formats {

// One address point. Standard part: x, y and the extra points are offsets
// from the origin the reader is given (the edge's first point); generic
// part: map positions. `extra` lists the points after the position; the
// flags decide which of them are written (with 0x08 all, each followed by
// a continuation bit; without it exactly the first).
struct AptPointModel {
  uint16_t flags = 0x10;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t type = 1;
  uint32_t integer1 = 0;
  uint32_t integer2 = 0;
  std::string text;
  std::vector<std::pair<int32_t, int32_t>> extra;
};

// One street name id's entry on an edge.
struct AptEntryModel {
  std::vector<AptPointModel> points;  // none: count 0
  bool shared = false;                // count 255, then shared_index
  uint32_t shared_index = 0;
  std::optional<uint32_t> stored_count;  // written in place of the count
};

struct AptEdgeModel {
  bool has_street_ids = true;       // false: the edge writes nothing
  std::vector<AptEntryModel> entries;  // empty: mask bit 0
};

struct AptLeafModel {
  std::vector<MultiBitLayout> groups = std::vector<MultiBitLayout>(8, MultiBitLayout{8, 8, 16});
  std::vector<AptEdgeModel> edges;
};

struct AptFeatureModel {
  uint32_t lowest_id = 0;
  uint32_t parent_id = 0;
  uint32_t level = 1;
  uint32_t format_id = 0;
  uint32_t name_source = 4;
  uint32_t name_id = 0;
  std::optional<uint32_t> own_name;  // index into names: source 0, id its bit position
  int32_t x = 0;
  int32_t y = 0;
  std::vector<AptPointModel> points;
};

struct AptNameEntryModel {
  uint16_t language = 0;
  std::vector<uint32_t> words;
};

class AptProductBuilder {
 public:
  // --- standard part
  bool standard = false;
  uint32_t value_a = 1;
  uint32_t value_b = 0;
  std::optional<uint32_t> shared_table_size;  // default: the largest ordinal used + 1
  uint8_t leaf_offset_width = 24;
  uint8_t street_id_width = 1;
  uint32_t leaf_count = 0;  // loi entries; default: the highest leaf id + 1
  std::map<uint32_t, AptLeafModel> leaves;
  std::set<uint32_t> streets_with_points;
  // Street id array entries (ids 0 .. street_count - 1); default: the
  // highest street with points + 1. A product beside a road map covers
  // every street id of the map: the reader refuses an id past the array.
  uint32_t street_count = 0;
  // --- generic part
  bool generic = false;
  std::vector<MultiBitLayout> generic_groups = std::vector<MultiBitLayout>(8, MultiBitLayout{8, 8, 16});
  std::vector<std::vector<std::pair<uint8_t, std::string>>> formats;
  std::optional<uint32_t> stored_largest_format;
  std::vector<AptFeatureModel> features;  // ids 1, 2, ...
  bool closing_feature = true;            // one more feature without points
  uint8_t widths[9] = {16, 16, 4, 4, 3, 24, 24, 28, 28};
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  std::vector<std::vector<AptNameEntryModel>> names;
  MultiBitLayout name_groups = {4, 8};  // entry count, token count, token
  // The dictionary's words in id order (from 0), spelled byte by byte.
  std::vector<std::string> words;
  // The feature ids written after word `w`'s text (as given: deltas from
  // the one before, the first with posting_groups[0], the others with [1]).
  std::map<uint32_t, std::vector<uint32_t>> postings;
  std::vector<MultiBitLayout> posting_groups = std::vector<MultiBitLayout>(2, MultiBitLayout{4, 8, 20});

  // The product; `name` its archive name, `map` the road map's. A value
  // wider than its field (a level past the level width, a point offset past
  // its groups, a feature table width above 32) gives kErrOverflow in
  // `status` and a product without entries, never a cut-short section.
  ProductBuilder Product(const std::string& name, const std::string& map, libqeld::ErrorType* status) const;
  // The bit position in "aptgenericaddressnames" of name list `index`.
  uint32_t NamePosition(uint32_t index) const;
  // The section bytes by entry name (what Product adds); on kErrOverflow
  // (as Product) `entries` is left empty.
  libqeld::ErrorType Entries(std::map<std::string, std::vector<uint8_t>>* entries) const;
  // Entries to replace or leave out after the builder made them.
  std::map<std::string, std::vector<uint8_t>> replaced;
  std::set<std::string> omitted;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_APT_PRODUCT_BUILDER_H_
