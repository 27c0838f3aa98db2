/*
 * Builds the entries of a small road map and gathers them into one "map" product. The header
 * writers and leaf functions turn models into bytes through a shared BitOStream, so the order of
 * their calls is the stored layout. The leaf functions take the header writer whose codebooks and
 * groups encode them, and need that same header stored beside the leaves. RoadMapBuilder starts
 * with default entries, collects grids, leaves, tags, properties and entry overrides, and encodes
 * the two geometry layers only when Product is called. Product then applies removals and lets the
 * last entry of a name win.
 */
#include "tools/formats/road_map_builder.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/quadtree_writer.h"

namespace formats {

namespace {

// Books and CodeWriter calls write to the same stream, so a header is laid out simply by
// alternating the two in stored order.
void Book(BitOStream* out, const HuffmanCodebookWriter& book) { book.WriteCodebook(out); }

// Search sections and codebooks: entry name and stored form.
struct SearchEntry {
  const char* name;
  int kind;  // 0 empty, 1 codebook u32, 2 codebook char, 3 codebook u16, 4 header, 5 language list
  // Passed to SearchArrayHeader for kind 4 and ignored for the other kinds. An empty list still
  // gives a header, with the two lead values and the width alone.
  std::vector<uint32_t> counts;
};

// Built once on first use and shared by the constructor and SearchEntryNames, so both see the same
// names in the same order. The names go into the product exactly as spelled here.
const std::vector<SearchEntry>& SearchEntries() {
  static const std::vector<SearchEntry> entries = {
      {"search/areatree", 0, {}},
      {"search/streetnames", 4, {0}},
      {"search/streetnamesarray", 0, {}},
      {"search/settlementnames", 4, {0, 0}},
      {"search/settlementnamesarray", 0, {}},
      {"search/worddicionary", 4, {0}},
      {"search/worddicionaryarray", 0, {}},
      {"search/worddicionary_ref", 4, {0}},
      {"search/worddicionary_refarray", 0, {}},
      {"search/strandsedge", 4, {}},
      {"search/strandsedge.loi", 0, {}},
      {"search/strandsdata", 4, {}},
      {"search/strandsdata.loi", 0, {}},
      {"search/countriesdata", 5, {}},
      {"search/geocoding", 4, {}},
      {"search/geocoding.loi", 0, {}},
      {"search/postalcode_dicionary", 4, {0}},
      {"search/postalcode_dicionaryarray", 0, {}},
      {"search/postalcode", 4, {}},
      {"search/postalcode.loi", 0, {}},
      {"search/streetinfoarray", 0, {}},
      {"search/codebook/names.fgcb", 1, {}},
      {"search/codebook/names.lccb", 3, {}},
      {"search/codebook/streetnames.tccb", 1, {}},
      {"search/codebook/areasettlementnames.tccb", 1, {}},
      {"search/codebook/names.rtcb", 1, {}},
      {"search/codebook/worddicionary.chcb", 2, {}},
      {"search/codebook/worddicionary.fgcb", 1, {}},
      {"search/codebook/worddicionary.idccb", 1, {}},
      {"search/codebook/strands.sicb", 1, {}},
      {"search/codebook/strands.sniccb", 1, {}},
      {"search/codebook/strands.saicb", 1, {}},
      {"search/codebook/geocoding.hcb", 1, {}},
      {"search/codebook/geocoding.hncb", 1, {}},
      {"search/codebook/geocoding.rccb", 1, {}},
      {"search/codebook/geocoding.sricb", 1, {}},
      {"search/codebook/geocoding.bhnicb", 1, {}},
      {"search/codebook/postalcode.sicb", 1, {}},
      {"search/codebook/postalcode.csicb", 1, {}},
      {"search/codebook/postalcode_dictionayy.fgcb", 1, {}},
      {"search/codebook/postalcode_dictionayy.chcb", 2, {}},
      {"search/codebook/postalcode_dictionayy.accb", 1, {}},
  };
  return entries;
}

// Kinds 1 to 3 give a codebook with a single symbol and differ in that symbol's stored type. Kind
// 0 falls to the default case and returns the bytes of a stream nothing was written to.
std::vector<uint8_t> SearchEntryBytes(const SearchEntry& entry) {
  BitOStream out;
  HuffmanCodebookWriter book;
  switch (entry.kind) {
    case 1:
      book.AddU32(0, 1).WriteCodebook(&out);
      break;
    case 2:
      book.AddU8('a', 1).WriteCodebook(&out);
      break;
    case 3:
      book.AddU16(27, 1).WriteCodebook(&out);
      break;
    case 4:
      return SearchArrayHeader(entry.counts, 32);
    case 5:
      return LanguageListWriter().Add(27, 0x2).Build();
    default:
      break;
  }
  return out.Bytes();
}

}  // namespace

// The stored order is not the parameter order: lane_count moves to second place and has_lanes to
// third. Arguments (2, 5, 6, 7, 1) give the bytes 5, 2, 1, 6, 7.
std::vector<uint8_t> NavigationContentSymbol(uint8_t lane_count, uint8_t a1, uint8_t a2, uint8_t a3,
                                             uint8_t has_lanes) {
  return {a1, lane_count, has_lanes, a2, a3};
}

// The 16-bit value is split low byte first, so 0x0102 starts the symbol with 02 01. The result is
// five bytes long, and a symbol added to base_lanes by hand needs the same layout.
std::vector<uint8_t> BaseLaneSymbol(uint16_t value, uint8_t code, uint8_t flags, uint8_t direction) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), code, flags, direction};
}

// The default flags book knows only 0xFF, the presence byte of eight present records in a row.
// NavigationLeaf looks its presence bytes up by value, so a leaf with gaps, or whose record count
// is no multiple of eight, needs its other bytes added to flags first. In the same way
// lane_connections knows only shape 0.
NavigationHeaderWriter::NavigationHeaderWriter() {
  flags.AddU8(0xFF, 1);
  content.Add(NavigationContentSymbol(0, 0, 0, 0, 0), 1);
  base_lanes.Add(BaseLaneSymbol(0, 0, 0, 'F'), 1);
  lane_connections.AddU32(0, 1);
}

std::vector<uint8_t> NavigationHeaderWriter::Bytes() const {
  BitOStream out;
  CodeWriter(&out).U32(first_leaf_id);
  Book(&out, flags);
  Book(&out, content);
  Book(&out, base_lanes);
  Book(&out, lane_connections);
  CodeWriter(&out).GroupDescriptor(connection_count_group).GroupDescriptor(lane_number_group);
  return out.Bytes();
}

WeightsHeaderWriter::WeightsHeaderWriter() {
  base_values_book.AddU8(0, 1);
  factors_book.AddU8(0, 1);
}

// Both counts come before both value lists. A raw count replaces only the stored number: the lists
// are still written in full, so with three base values and a raw count of 9 the header says 9 and
// holds three.
std::vector<uint8_t> WeightsHeaderWriter::Bytes() const {
  BitOStream out;
  CodeWriter(&out).U32(first_leaf_id);
  Book(&out, base_values_book);
  Book(&out, factors_book);
  CodeWriter writer(&out);
  writer.U32(raw_base_count ? *raw_base_count : static_cast<uint32_t>(base_values.size()));
  writer.U32(raw_factor_count ? *raw_factor_count : static_cast<uint32_t>(factors.size()));
  for (uint32_t value : base_values) writer.U32(value);
  for (uint32_t value : factors) writer.U32(value);
  return out.Bytes();
}

// A counts symbol is two uint32 values back to back, stored as one symbol, so the default entry is
// the pair (0, 0). Symbols added later must have both halves.
ManeuversHeaderWriter::ManeuversHeaderWriter() {
  std::vector<uint8_t> pair = U32Bytes(0);
  const std::vector<uint8_t> second = U32Bytes(0);
  pair.insert(pair.end(), second.begin(), second.end());
  counts.Add(pair, 1);
  path_lengths.AddU32(0, 1);
  taints.AddU8(0, 1);
}

std::vector<uint8_t> ManeuversHeaderWriter::Bytes() const {
  BitOStream out;
  CodeWriter(&out).U32(first_leaf_id);
  Book(&out, counts);
  Book(&out, path_lengths);
  Book(&out, taints);
  return out.Bytes();
}

namespace {

// The size of what WriteBase writes: two single bytes and four uint32 values, 2 + 16 = 18. The two
// sizes below add eight uint32 values (50 in total) and two (26 in total). Bytes skips this much
// space before it knows the header's offsets, so a field added to a header must be added here too.
constexpr uint32_t kBaseHeaderSize = 18;
constexpr uint32_t kErhHeaderSize = kBaseHeaderSize + 32;
constexpr uint32_t kHscHeaderSize = kBaseHeaderSize + 8;

void WriteBase(CodeWriter* writer, const HnrBaseHeader& base, uint32_t leaf_index_offset) {
  writer->U8(base.byte_a).U8(base.byte_b).U32(base.profile).U32(base.first_leaf_id).U32(base.base_reserved);
  writer->U32(leaf_index_offset);
}

// The leaf index at the stream's end, then each leaf's bytes; the index
// holds offsets from the entry's start.
void WriteLeaves(BitOStream* out, const std::vector<std::vector<uint8_t>>& leaves) {
  uint32_t index_at = 0;
  out->Tell(&index_at);
  // The first leaf starts right behind the index, which takes four bytes per leaf. With the index
  // at 100 and leaves of 5 and 7 bytes, the index holds 108 and 113. An empty leaf gets the same
  // offset as the leaf after it.
  uint32_t position = index_at + static_cast<uint32_t>(leaves.size()) * 4;
  CodeWriter writer(out);
  for (const std::vector<uint8_t>& leaf : leaves) {
    writer.U32(position);
    position += static_cast<uint32_t>(leaf.size());
  }
  for (const std::vector<uint8_t>& leaf : leaves) writer.Raw(leaf);
}

}  // namespace

// Sixteen groups, because Bytes addresses indices 0 to 15 directly; a caller may change the
// layouts but must keep that many.
ErhWriter::ErhWriter() : groups(16, MultiBitLayout{8}) {
  level_book.AddU8(0, 1);
  flags_book.AddU8(0, 1);
}

// The header is written last, since it stores the leaf index offset, which is known only once the
// tables are placed.
std::vector<uint8_t> ErhWriter::Bytes() const {
  // Tables first (after the header unless placed), then the leaf index.
  BitOStream out;
  // Zero means directly behind the header, at byte 50. A chosen offset has to be at least 50 for
  // the tables to survive, because the header is later written over the first 50 bytes.
  const uint32_t tables_at = tables_offset != 0 ? tables_offset : kErhHeaderSize;
  out.Seek(tables_at);
  CodeWriter tables(&out);
  tables.GroupDescriptor(groups[0]);
  Book(&out, level_book);
  Book(&out, flags_book);
  // Groups 2 and 3 are stored in swapped order, so the index into groups is not the position in
  // the entry.
  for (int index : {1, 3, 2, 4, 5}) tables.GroupDescriptor(groups[index]);
  // The last ten groups alternate between two runs of five: 6, 11, 7, 12 and so on up to 10, 15.
  for (int i = 0; i < 5; ++i) tables.GroupDescriptor(groups[6 + i]).GroupDescriptor(groups[11 + i]);
  uint32_t leaf_index_at = 0;
  out.Tell(&leaf_index_at);
  WriteLeaves(&out, leaves);
  uint32_t end = 0;
  out.Tell(&end);
  out.Seek(0);
  CodeWriter header(&out);
  WriteBase(&header, base, leaf_index_at);
  // The tables offset sits between the first reserved word and the other six, which makes up the
  // eight words counted in kErhHeaderSize.
  header.U32(reserved[0]).U32(tables_at);
  for (int i = 1; i < 7; ++i) header.U32(reserved[i]);
  // Back behind the last leaf, so the bytes are taken with the stream at the end of the entry and
  // not at the end of the header.
  out.Seek(end);
  return out.Bytes();
}

HscWriter::HscWriter() {
  hops.AddU16(0, 1);
  hop_counts.AddU32(0, 1);
}

// Space for the header is skipped first and filled in at the end, when the positions of both books
// and of the leaf index are known.
std::vector<uint8_t> HscWriter::Bytes() const {
  BitOStream out;
  out.Seek(kHscHeaderSize);
  uint32_t hop_at = 0;
  uint32_t count_at = 0;
  // Either order of the books can be read back, since the header names the place of each. The
  // header itself keeps the hop book's offset first in both cases.
  if (hop_book_first) {
    out.Tell(&hop_at);
    Book(&out, hops);
    out.Tell(&count_at);
    Book(&out, hop_counts);
  } else {
    out.Tell(&count_at);
    Book(&out, hop_counts);
    out.Tell(&hop_at);
    Book(&out, hops);
  }
  std::vector<std::vector<uint8_t>> leaf_bytes;
  // Only indices below leaves.size() are written, so a raw leaf or raw total takes effect only
  // where leaves has a slot for it.
  for (size_t index = 0; index < leaves.size(); ++index) leaf_bytes.push_back(LeafBytes(index));
  uint32_t leaf_index_at = 0;
  out.Tell(&leaf_index_at);
  WriteLeaves(&out, leaf_bytes);
  uint32_t end = 0;
  out.Tell(&end);
  out.Seek(0);
  CodeWriter header(&out);
  WriteBase(&header, base, leaf_index_at);
  header.U32(hop_at).U32(count_at);
  out.Seek(end);
  return out.Bytes();
}

// A raw leaf wins over everything else, including a raw hop total for the same index, which is
// then not looked at.
std::vector<uint8_t> HscWriter::LeafBytes(size_t index) const {
  auto raw_leaf = raw_leaves.find(index);
  if (raw_leaf != raw_leaves.end()) return raw_leaf->second;
  auto raw = raw_hop_totals.find(index);
  return ShortcutBytes(leaves[index], raw != raw_hop_totals.end() ? &raw->second : nullptr);
}

// The leaf opens with the hop total over all shortcuts, then holds a hop count and the hops for
// each. Shortcuts of 3 and 2 hops store 5, then 3 with its hops and 2 with its hops. The number of
// shortcuts is not stored, and a raw total changes only the leading number.
std::vector<uint8_t> HscWriter::ShortcutBytes(const std::vector<std::vector<size_t>>& shortcuts,
                                              const uint32_t* raw_total) const {
  BitOStream leaf;
  uint32_t total = 0;
  for (const auto& shortcut : shortcuts) total += static_cast<uint32_t>(shortcut.size());
  if (raw_total != nullptr) total = *raw_total;
  CodeWriter(&leaf).MbUnsigned(total);
  for (const auto& shortcut : shortcuts) {
    // The count is looked up by value, while the hops are already codebook positions. Each
    // shortcut length in use must therefore be in hop_counts, whose default holds only 0.
    hop_counts.WriteCode(&leaf, hop_counts.IndexOf(U32Bytes(static_cast<uint32_t>(shortcut.size()))));
    hops.WriteCodes(&leaf, shortcut);
  }
  leaf.AlignToByte();
  return leaf.Bytes();
}

// Writes one offset per id from first_leaf_id to the largest id given; ids without a leaf get
// 0xFFFFFFFF, unlike the offset 0 of the geometry layers. With first id 10, a 4-byte leaf 10 and a
// leaf 12, loi holds 0, 0xFFFFFFFF, 4. Leaves below first_leaf_id are left out of both outputs,
// and an empty map leaves both empty.
void WriteLeafTable(uint32_t first_leaf_id, const std::map<uint32_t, std::vector<uint8_t>>& leaves,
                    std::vector<uint8_t>* loi, std::vector<uint8_t>* data) {
  loi->clear();
  data->clear();
  if (leaves.empty()) return;
  const uint32_t last = leaves.rbegin()->first;
  for (uint32_t id = first_leaf_id; id <= last; ++id) {
    auto it = leaves.find(id);
    // Taken before this leaf's bytes are appended, so the current size of data is where the leaf
    // will start.
    const uint32_t offset = it == leaves.end() ? 0xFFFFFFFFu : static_cast<uint32_t>(data->size());
    const std::vector<uint8_t> bytes = U32Bytes(offset);
    loi->insert(loi->end(), bytes.begin(), bytes.end());
    if (it != leaves.end()) data->insert(data->end(), it->second.begin(), it->second.end());
  }
}

// Records follow each other without a count or separator, and only the end of the leaf is padded
// to a byte. Symbols are positions in the header's books, not values.
std::vector<uint8_t> WeightsLeaf(const WeightsHeaderWriter& header, const std::vector<WeightsRecord>& records) {
  BitOStream out;
  for (const WeightsRecord& record : records) {
    header.base_values_book.WriteCode(&out, record.base_symbol);
    header.factors_book.WriteCode(&out, record.factor_symbol);
  }
  out.AlignToByte();
  return out.Bytes();
}

// Items are written exactly in the order given, with no check that a path follows its counts, so
// the caller has to supply a sequence that makes sense to a reader.
std::vector<uint8_t> ManeuversLeaf(const ManeuversHeaderWriter& header, const std::vector<ManeuverItem>& items) {
  BitOStream out;
  for (const ManeuverItem& item : items) {
    switch (item.kind) {
      case ManeuverItem::kTaint:
        header.taints.WriteCode(&out, item.symbol);
        break;
      case ManeuverItem::kCounts:
        header.counts.WriteCode(&out, item.symbol);
        break;
      case ManeuverItem::kPath:
        header.path_lengths.WriteCode(&out, item.symbol);
        // Path fields take four bits each, so their values must lie in 0 to 15.
        for (uint8_t field : item.fields) CodeWriter(&out).Bits(field, 4);
        break;
    }
  }
  out.AlignToByte();
  return out.Bytes();
}

std::vector<uint8_t> NavigationLeaf(const NavigationHeaderWriter& header,
                                    const std::vector<NavigationRecordModel>& records) {
  BitOStream out;
  CodeWriter writer(&out);
  for (size_t i = 0; i < records.size(); ++i) {
    // A presence byte stands before each run of eight records, first record in the highest bit. If
    // only records 0 and 2 of a run are present, the byte is 0x80 | 0x20 = 0xA0. In a short last
    // run the unused low bits stay 0, so three present records give 0xE0.
    if (i % 8 == 0) {
      uint8_t byte = 0;
      for (size_t k = 0; k < 8 && i + k < records.size(); ++k) {
        if (records[i + k].present) byte = static_cast<uint8_t>(byte | (0x80 >> k));
      }
      header.flags.WriteCode(&out, header.flags.IndexOf({byte}));
    }
    const NavigationRecordModel& record = records[i];
    // An absent record is represented by its zero presence bit alone and adds nothing else to the
    // stream.
    if (!record.present) continue;
    header.content.WriteCode(&out, record.content);
    // Both counts come from the model and are not derived from the lists below, so the caller
    // keeps them in step with lanes and connections.
    writer.MultiBit(header.connection_count_group, record.count_a);
    writer.MultiBit(header.connection_count_group, record.count_b);
    for (size_t lane : record.lanes) header.base_lanes.WriteCode(&out, lane);
    for (const LaneConnectionModel& connection : record.connections) {
      header.lane_connections.WriteCode(&out, header.lane_connections.IndexOf(U32Bytes(connection.shape)));
      for (uint8_t code : connection.codes) writer.Bits(code, 4);
      for (uint32_t lane : connection.lanes) writer.MultiBit(header.lane_number_group, lane);
    }
  }
  out.AlignToByte();
  return out.Bytes();
}

// The number of counts is not stored, so a reader has to know how many to expect for the entry in
// question.
std::vector<uint8_t> SearchArrayHeader(const std::vector<uint32_t>& counts, uint8_t width, uint32_t lead_a,
                                       uint32_t lead_b) {
  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(lead_a).MbUnsigned(lead_b);
  for (uint32_t count : counts) writer.MbUnsigned(count);
  writer.U8(width);
  return out.Bytes();
}

// Values are packed without gaps and only the end is padded: three values of width 3 take 9 bits
// and so two bytes.
std::vector<uint8_t> PackBits(const std::vector<uint32_t>& values, uint32_t width) {
  BitOStream out;
  CodeWriter writer(&out);
  for (uint32_t value : values) writer.Bits(value, width);
  out.AlignToByte();
  return out.Bytes();
}

// These defaults let a map be built from its layers alone. They are ordinary entries, so SetEntry
// replaces them in place and RemoveEntry drops them.
RoadMapBuilder::RoadMapBuilder(const std::string& name) : name_(name) {
  properties_.push_back({"driving_side", "R"});
  entries_.push_back({"weights/header", WeightsHeaderWriter().Bytes()});
  entries_.push_back({"weights/loi", {}});
  entries_.push_back({"weights/data", {}});
  entries_.push_back({"hnr/fastest.erh", ErhWriter().Bytes()});
  entries_.push_back({"hnr/fastest.hsc", HscWriter().Bytes()});
  for (const SearchEntry& entry : SearchEntries()) entries_.push_back({entry.name, SearchEntryBytes(entry)});
}

std::vector<std::string> RoadMapBuilder::SearchEntryNames() {
  std::vector<std::string> names;
  for (const SearchEntry& entry : SearchEntries()) names.push_back(entry.name);
  return names;
}

// Kind picks the layer and must be 0 for "complex/" or 1 for "simplex/", the two that Product
// writes. The same holds for the other methods that take a kind.
RoadMapBuilder& RoadMapBuilder::Grid(int kind, int32_t cell_width, int32_t cell_height, int32_t origin_x,
                                     int32_t origin_y, int32_t columns, int32_t rows) {
  Layer& layer = layers_[kind];
  layer.cell_width = cell_width;
  layer.cell_height = cell_height;
  layer.origin_x = origin_x;
  layer.origin_y = origin_y;
  layer.columns = columns;
  layer.rows = rows;
  return *this;
}

RoadMapBuilder& RoadMapBuilder::LayerHeader(int kind, const GeometryHeaderWriter& header) {
  layers_[kind].header = header;
  return *this;
}

RoadMapBuilder& RoadMapBuilder::Leaf(int kind, int32_t column, int32_t row, const std::string& path,
                                     const LeafModel& leaf, std::optional<uint16_t> tag) {
  // The low 12 bits come from the leaf model and the top four hold the overlap level, here the
  // value for none. A tag given by the caller is stored as it is, without masking. The tag goes
  // into the quadtree only; the layer writer gets just the leaf model.
  const uint16_t stored = tag ? *tag : static_cast<uint16_t>((leaf.TagMask() & 0x0FFF) | kNoOverlapLevel);
  layers_[kind].leaves.push_back({column, row, path, leaf, stored});
  return *this;
}

RoadMapBuilder& RoadMapBuilder::InnerTag(int kind, int32_t column, int32_t row, const std::string& path,
                                         uint16_t tag) {
  layers_[kind].inner_tags.push_back({column, row, path, tag});
  return *this;
}

// Only the low four bits of overlap_level are kept, so they cannot spill into the mask: mask
// 0x0201 with level 3 gives 0x3201.
uint16_t RoadMapBuilder::LeafTag(const LeafModel& leaf, uint8_t overlap_level) {
  return static_cast<uint16_t>((leaf.TagMask() & 0x0FFF) | (overlap_level & 0xF) << 12);
}

// Gives each inner node above the placed leaves a tag that sums up the leaves below it. It sees
// only leaves placed so far, so it belongs after the last Leaf call for the kind.
RoadMapBuilder& RoadMapBuilder::InnerTagsFromLeaves(int kind) {
  // (column, row, path) -> level bits, lowest overlap level.
  std::map<std::tuple<int32_t, int32_t, std::string>, std::pair<uint16_t, uint16_t>> inner;
  for (const PlacedLeaf& placed : layers_[kind].leaves) {
    // Visits the proper prefixes of the path, from the cell's root down to the leaf's parent: a
    // leaf at "20" counts towards the root and "2". A leaf that is itself the root adds nothing.
    for (size_t depth = 0; depth < placed.path.size(); ++depth) {
      // emplace keeps an existing entry, so the starting values apply only to the first leaf seen
      // under a node and later leaves add to what is there.
      auto& entry = inner.emplace(std::make_tuple(placed.column, placed.row, placed.path.substr(0, depth)),
                                  std::make_pair(uint16_t{0}, uint16_t{kNoOverlapLevel >> 12}))
                        .first->second;
      // Level bits are united while the lowest overlap level wins. Sibling tags 0x3001 and 0x2006
      // combine to bits 0x007 and level 2, stored as 0x2007.
      entry.first = static_cast<uint16_t>(entry.first | (placed.tag & 0x0FFF));
      entry.second = std::min<uint16_t>(entry.second, static_cast<uint16_t>(placed.tag >> 12));
    }
  }
  for (const auto& entry : inner) {
    InnerTag(kind, std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first),
             static_cast<uint16_t>(entry.second.first | entry.second.second << 12));
  }
  return *this;
}

// Replaces the value in place, so a property keeps its position and a name occurs once.
RoadMapBuilder& RoadMapBuilder::SetProperty(const std::string& name, const std::string& value) {
  for (auto& property : properties_) {
    if (property.first == name) {
      property.second = value;
      return *this;
    }
  }
  properties_.push_back({name, value});
  return *this;
}

RoadMapBuilder& RoadMapBuilder::RemoveProperty(const std::string& name) {
  properties_.erase(std::remove_if(properties_.begin(), properties_.end(),
                                   [&](const std::pair<std::string, std::string>& p) { return p.first == name; }),
                    properties_.end());
  return *this;
}

RoadMapBuilder& RoadMapBuilder::SetEntry(const std::string& name, const std::vector<uint8_t>& bytes) {
  // Setting an entry cancels an earlier RemoveEntry of that name; otherwise Product would still
  // skip the new bytes.
  removed_.erase(std::remove(removed_.begin(), removed_.end(), name), removed_.end());
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = bytes;
      return *this;
    }
  }
  // Names of layer entries such as "simplex/idx" are not in entries_ at first, so they are
  // appended here and win over the generated entry in Product.
  entries_.push_back({name, bytes});
  return *this;
}

// Only the name is noted and the stored bytes stay. That way layer entries, which do not exist
// until Product runs, can be removed as well.
RoadMapBuilder& RoadMapBuilder::RemoveEntry(const std::string& name) {
  removed_.push_back(name);
  return *this;
}

// Returns false when the leaves or the quadtree cannot be written; header and idx are assigned
// only after both have succeeded.
bool RoadMapBuilder::LayerEntries(int kind, std::vector<uint8_t>* header, std::vector<uint8_t>* idx,
                                  std::vector<uint8_t>* data, std::vector<uint8_t>* loi) const {
  const Layer& layer = layers_[kind];
  RoadLayerWriter writer(layer.header);
  writer.Threads(threads_);
  for (const PlacedLeaf& placed : layer.leaves) writer.AddLeaf(placed.leaf);
  // Must come before the tree is filled, because LeafOffset knows a leaf's place in data only
  // after Write.
  if (writer.Write(data, loi) != libqeld::kErrNone) return false;
  QuadtreeWriter tree(layer.cell_width, layer.cell_height, layer.origin_x, layer.origin_y, layer.columns,
                      layer.rows);
  const uint16_t filler = kNoOverlapLevel;
  tree.FillerFields({static_cast<uint8_t>(filler), static_cast<uint8_t>(filler >> 8)});
  for (const PlacedLeaf& placed : layer.leaves) {
    // Tags are stored low byte first, so 0x3201 becomes 01 32; filler and inner nodes use the same
    // order.
    tree.Leaf(placed.column, placed.row, placed.path, placed.leaf.leaf_id(), writer.LeafOffset(placed.leaf.leaf_id()),
              {static_cast<uint8_t>(placed.tag), static_cast<uint8_t>(placed.tag >> 8)});
  }
  for (const InnerNodeTag& inner : layer.inner_tags) {
    tree.InnerFields(inner.column, inner.row, inner.path,
                     {static_cast<uint8_t>(inner.tag), static_cast<uint8_t>(inner.tag >> 8)});
  }
  BitOStream out;
  if (tree.Write(&out) != libqeld::kErrNone) return false;
  *idx = out.Bytes();
  *header = layer.header.Bytes();
  return true;
}

// The builder is left unchanged, so it can be altered and asked for another product.
ProductBuilder RoadMapBuilder::Product() const {
  ProductBuilder product(name_, "map");
  for (const auto& property : properties_) product.SetProperty(property.first, property.second);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  const char* const kDirectories[] = {"complex/", "simplex/"};
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<uint8_t> header, idx, data, loi;
    LayerEntries(kind, &header, &idx, &data, &loi);
    const std::string directory = kDirectories[kind];
    entries.push_back({directory + "header", std::move(header)});
    entries.push_back({directory + "idx", std::move(idx)});
    entries.push_back({directory + "data", std::move(data)});
    entries.push_back({directory + "loi", std::move(loi)});
  }
  // A copy, so the moves below empty only this local list and not the builder's own entries.
  // Coming after the layer entries is what gives SetEntry the last word.
  entries.insert(entries.end(), entries_.begin(), entries_.end());
  // A SetEntry of a layer entry replaces the written one. The bytes move
  // into the product: a large map's layers are not held twice.
  for (auto& entry : entries) {
    if (std::find(removed_.begin(), removed_.end(), entry.first) != removed_.end()) continue;
    bool last = true;
    for (const auto& other : entries) {
      // All entries sit in one vector, so a higher address means a later position. Only names are
      // compared, and they stay intact when an entry's bytes have been moved out.
      if (&other > &entry && other.first == entry.first) last = false;
    }
    if (last) product.AddEntry(entry.first, std::move(entry.second));
  }
  return product;
}

}  // namespace formats
