// Road map products, written from their layouts:
//
//   NavigationHeaderWriter   firstLeafId, the flag, content, base lane and
//                            lane connection codebooks, two group layouts;
//   WeightsHeaderWriter      firstLeafId, two byte codebooks, the counts and
//                            both tables (raw counts for hostile headers);
//   ManeuversHeaderWriter    firstLeafId, the count-pair, path length and
//                            taint codebooks;
//   ErhWriter, HscWriter     ".erh" / ".hsc" entries: base header, their own
//                            words, the table block or the two codebooks at
//                            their offsets, the leaf index and leaf data;
//   SearchArrayHeader        the header of a search section: two leading
//                            multi-byte values, multi-byte counts, a width
//                            byte; PackBits packs w-bit array entries;
//   RoadMapBuilder           a whole road map: both layers ("header",
//                            "data", "loi" from the road geometry writers,
//                            "idx" from a QuadtreeWriter with 2-byte tags),
//                            weights, the fastest HNR pair, the 42 search
//                            entries (codebooks of one symbol in their
//                            symbol widths, the array headers, empty arrays,
//                            "/countriesdata" from a LanguageListWriter) and
//                            the properties ("driving_side" "R").
//
//   RoadMapBuilder map("roads");
//   map.Leaf(RoadMapBuilder::kComplex, 0, 0, "", leaf);   // a LeafModel
//   map.Product().WriteFile(path);                        // opens
//
// Every entry can be replaced (SetEntry) or dropped (RemoveEntry) for the
// failure cases. Leaves placed in a layer are written into its "data" in
// placing order and into its index at their cell and quarter path with the
// tag given (default: the leaf's tag mask, overlap level 9).
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_ROAD_MAP_BUILDER_H_
#define TOOLS_FORMATS_ROAD_MAP_BUILDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/language_list_writer.h"
#include "tools/formats/product_builder.h"
#include "tools/formats/road_geometry_writer.h"

namespace formats {

// The stored form of the navigation content symbol: attribute1, laneCount,
// hasBaseLanes, attribute2, attribute3.
std::vector<uint8_t> NavigationContentSymbol(uint8_t lane_count, uint8_t a1, uint8_t a2, uint8_t a3,
                                             uint8_t has_lanes);
// The stored form of a base lane symbol: value low, value high, code, flags,
// direction.
std::vector<uint8_t> BaseLaneSymbol(uint16_t value, uint8_t code, uint8_t flags, uint8_t direction);

struct NavigationHeaderWriter {
  NavigationHeaderWriter();
  std::vector<uint8_t> Bytes() const;

  uint32_t first_leaf_id = 0;
  HuffmanCodebookWriter flags;             // byte symbols
  HuffmanCodebookWriter content;           // NavigationContentSymbol
  HuffmanCodebookWriter base_lanes;        // BaseLaneSymbol
  HuffmanCodebookWriter lane_connections;  // uint32 symbols
  MultiBitLayout connection_count_group{4};
  MultiBitLayout lane_number_group{4};
};

struct WeightsHeaderWriter {
  WeightsHeaderWriter();
  std::vector<uint8_t> Bytes() const;

  uint32_t first_leaf_id = 0;
  HuffmanCodebookWriter base_values_book;  // byte symbols: table indices
  HuffmanCodebookWriter factors_book;
  std::vector<uint32_t> base_values{100};
  std::vector<uint32_t> factors{100};
  std::optional<uint32_t> raw_base_count;
  std::optional<uint32_t> raw_factor_count;
};

struct ManeuversHeaderWriter {
  ManeuversHeaderWriter();
  std::vector<uint8_t> Bytes() const;

  uint32_t first_leaf_id = 0;
  HuffmanCodebookWriter counts;        // 8-byte symbols: first, second
  HuffmanCodebookWriter path_lengths;  // uint32 symbols
  HuffmanCodebookWriter taints;        // byte symbols
};

// The shared head of the ".erh" and ".hsc" entries.
struct HnrBaseHeader {
  uint8_t byte_a = 0;
  uint8_t byte_b = 0;
  uint32_t profile = 1;
  uint32_t first_leaf_id = 0;
  uint32_t base_reserved = 0;
};

struct ErhWriter {
  ErhWriter();
  // Header, table block at tables_offset (0: right after the header), leaf
  // index, leaf data (the leaf index after the tables).
  std::vector<uint8_t> Bytes() const;

  HnrBaseHeader base;
  uint32_t reserved[7] = {0, 0, 0, 0, 0, 0, 0};  // reserved0, reserved1..6
  uint32_t tables_offset = 0;
  // Groups 0-15: six record groups, then five coarse and five fine.
  std::vector<MultiBitLayout> groups;
  HuffmanCodebookWriter level_book;
  HuffmanCodebookWriter flags_book;
  // Per leaf from first_leaf_id: its data bytes.
  std::vector<std::vector<uint8_t>> leaves;
};

struct HscWriter {
  HscWriter();
  std::vector<uint8_t> Bytes() const;

  HnrBaseHeader base;
  bool hop_book_first = false;  // codebook order in the entry
  HuffmanCodebookWriter hops;         // uint16 symbols
  HuffmanCodebookWriter hop_counts;   // uint32 symbols
  // Per leaf from first_leaf_id: its shortcuts, each a list of hop symbol
  // indices (the count symbol is the entry of hop_counts whose value is the
  // list's size).
  std::vector<std::vector<std::vector<size_t>>> leaves;
  // Hostile leaves: the hopTotal written in place of the lists' sum, by
  // position in `leaves`.
  std::map<size_t, uint32_t> raw_hop_totals;
  // Hostile leaves: bytes written in place of a leaf, by position.
  std::map<size_t, std::vector<uint8_t>> raw_leaves;

  // The stored bytes of one leaf (hopTotal, counts and hops).
  std::vector<uint8_t> LeafBytes(size_t index) const;
  // The same for the shortcuts of a leaf given here, with `raw_total` (if
  // not null) written in place of their hops' sum.
  std::vector<uint8_t> ShortcutBytes(const std::vector<std::vector<size_t>>& shortcuts,
                                     const uint32_t* raw_total) const;
};

// Per-leaf sections: "loi" holds a uint32 per leaf from `first_leaf_id` to
// the largest leaf given (0xFFFFFFFF for the ids without bytes), "data" the
// leaves' bytes one after the other.
void WriteLeafTable(uint32_t first_leaf_id, const std::map<uint32_t, std::vector<uint8_t>>& leaves,
                    std::vector<uint8_t>* loi, std::vector<uint8_t>* data);

// One edge's weights record: the indices of its base value and factor
// symbols in the header's codebooks.
struct WeightsRecord {
  size_t base_symbol;
  size_t factor_symbol;
};
std::vector<uint8_t> WeightsLeaf(const WeightsHeaderWriter& header, const std::vector<WeightsRecord>& records);

// One maneuvers item, written in the caller's order: a taint symbol, a
// count-pair symbol, or a path (length symbol, then raw 4-bit fields).
struct ManeuverItem {
  enum Kind { kTaint, kCounts, kPath };
  Kind kind;
  size_t symbol;               // index in the item's codebook
  std::vector<uint8_t> fields;  // paths only
};
std::vector<uint8_t> ManeuversLeaf(const ManeuversHeaderWriter& header, const std::vector<ManeuverItem>& items);

// One lane connection: the shape symbol's value d, the direction codes and
// the lane numbers as stored (the writer does not check d against them).
struct LaneConnectionModel {
  uint32_t shape;
  std::vector<uint8_t> codes;
  std::vector<uint32_t> lanes;
};
// One edge's navigation record; `present` false writes only its zero bit.
struct NavigationRecordModel {
  bool present = false;
  size_t content = 0;  // index in the content codebook
  uint32_t count_a = 0;
  uint32_t count_b = 0;
  std::vector<size_t> lanes;  // indices in the base lane codebook
  std::vector<LaneConnectionModel> connections;  // lists A and B, in order
};
// The records of one leaf; presence bytes go through the flag codebook,
// which must hold every byte the records make.
std::vector<uint8_t> NavigationLeaf(const NavigationHeaderWriter& header,
                                    const std::vector<NavigationRecordModel>& records);

// A search section header: two leading values, counts, the width byte.
std::vector<uint8_t> SearchArrayHeader(const std::vector<uint32_t>& counts, uint8_t width, uint32_t lead_a = 0,
                                       uint32_t lead_b = 0);
// `values` as w-bit entries, most significant bit first, zero-padded.
std::vector<uint8_t> PackBits(const std::vector<uint32_t>& values, uint32_t width);

class RoadMapBuilder {
 public:
  static constexpr int kComplex = 0;
  static constexpr int kSimplex = 1;
  // The index tag's overlap level for "no overlap candidates".
  static constexpr uint16_t kNoOverlapLevel = 0x9000;

  explicit RoadMapBuilder(const std::string& name);

  // The layers' leaves encoded on `threads` threads at once (default one);
  // the bytes are the same for every count.
  RoadMapBuilder& Threads(uint32_t threads) {
    threads_ = threads;
    return *this;
  }

  // The layer's grid (default: one 1 << 20 cell at the origin).
  RoadMapBuilder& Grid(int kind, int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y,
                       int32_t columns, int32_t rows);
  RoadMapBuilder& LayerHeader(int kind, const GeometryHeaderWriter& header);
  // Places a leaf in the layer's index and data. `tag`: the index tag
  // (default: tag mask | kNoOverlapLevel).
  RoadMapBuilder& Leaf(int kind, int32_t column, int32_t row, const std::string& path, const LeafModel& leaf,
                       std::optional<uint16_t> tag = std::nullopt);
  RoadMapBuilder& InnerTag(int kind, int32_t column, int32_t row, const std::string& path, uint16_t tag);
  // A leaf's index tag: its level bits and the overlap level (the lowest
  // level of the edges of other leaves that run into it; 9 for none).
  static uint16_t LeafTag(const LeafModel& leaf, uint8_t overlap_level);
  // Tags every inner node above the layer's leaves placed so far: the
  // union of the level bits below and the lowest overlap level below, so
  // that the index walk reaches each leaf that is an overlap candidate.
  // Without overlap levels the same as the default (bytewise OR).
  RoadMapBuilder& InnerTagsFromLeaves(int kind);

  RoadMapBuilder& SetProperty(const std::string& name, const std::string& value);
  RoadMapBuilder& RemoveProperty(const std::string& name);
  RoadMapBuilder& SetEntry(const std::string& name, const std::vector<uint8_t>& bytes);
  RoadMapBuilder& RemoveEntry(const std::string& name);

  // The product with the layers written; entries in a fixed order.
  ProductBuilder Product() const;
  // The layer entries alone (false when a writer failed).
  bool LayerEntries(int kind, std::vector<uint8_t>* header, std::vector<uint8_t>* idx, std::vector<uint8_t>* data,
                    std::vector<uint8_t>* loi) const;
  // The names of the 42 search entries, in the map's lookup order.
  static std::vector<std::string> SearchEntryNames();

 private:
  struct PlacedLeaf {
    int32_t column;
    int32_t row;
    std::string path;
    LeafModel leaf;
    uint16_t tag;
  };
  struct InnerNodeTag {
    int32_t column;
    int32_t row;
    std::string path;
    uint16_t tag;
  };
  struct Layer {
    GeometryHeaderWriter header;
    int32_t cell_width = 1 << 20;
    int32_t cell_height = 1 << 20;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    int32_t columns = 1;
    int32_t rows = 1;
    std::vector<PlacedLeaf> leaves;
    std::vector<InnerNodeTag> inner_tags;
  };

  std::string name_;
  Layer layers_[2];
  std::vector<std::pair<std::string, std::string>> properties_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries_;
  std::vector<std::string> removed_;
  uint32_t threads_ = 1;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_ROAD_MAP_BUILDER_H_
