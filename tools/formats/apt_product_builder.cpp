/*
 * Serializes an address-point model into named archive entries, with Huffman codebooks built from
 * the symbols in use. Each coded section is produced by running the same loop twice: the first run
 * counts symbols, the books are then finished, and the second run writes the real codes. Both runs
 * must visit the same symbols. Bit positions depend on code lengths, so only those from the second
 * run are kept. The standard and generic parts are independent, and the first writing failure from
 * either empties the whole result.
 */
#include "tools/formats/apt_product_builder.h"

#include <algorithm>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace formats {

namespace {

// The point type decides which fields follow it. Type 1 has one number, type 2 only text, type 7
// two numbers, type 13 two numbers without text, and type 5 one number with text.
bool HasFirstNumber(uint32_t type) { return type >= 1 && type <= 13 && type != 2; }
bool HasSecondNumber(uint32_t type) { return type == 7 || type == 10 || type == 13; }
bool HasText(uint32_t type) { return type >= 2 && type <= 12 && type != 7 && type != 10; }

// A codebook made of the symbols a first pass used; the second pass writes
// their codes.
class UsedBook {
 public:
  explicit UsedBook(uint32_t symbol_size) : size_(symbol_size) {}

  // While counting, `out` is not touched and may be null. Once writing, a symbol the first pass
  // did not see makes `at` throw, so both passes must feed the book alike.
  void Use(BitOStream* out, uint32_t symbol) {
    if (!writing_) {
      ++counts_[symbol];
      return;
    }
    book_.WriteCode(out, index_.at(symbol));
  }
  void Finish() {
    // A book without symbols gets symbol 0, so that there is a codebook to write.
    if (counts_.empty()) counts_[0] = 1;
    for (const auto& [symbol, count] : counts_) {
      // The count before the Add is the index the new symbol will have. Symbols are added in
      // ascending order because the map is sorted.
      index_[symbol] = book_.Count();
      std::vector<uint8_t> bytes;
      // Symbols are stored low byte first: with size 2, 0x0110 becomes the bytes 10 01.
      for (uint32_t i = 0; i < size_; ++i) bytes.push_back(static_cast<uint8_t>(symbol >> (8 * i)));
      book_.Add(bytes, count);
    }
    writing_ = true;
  }
  std::vector<uint8_t> Bytes() const {
    BitOStream out;
    book_.WriteCodebook(&out);
    return out.Bytes();
  }
  bool Writing() const { return writing_; }

 private:
  uint32_t size_;
  bool writing_ = false;
  std::map<uint32_t, uint32_t> counts_;
  std::map<uint32_t, size_t> index_;
  HuffmanCodebookWriter book_;
};

struct PointBooks {
  UsedBook flags{2};
  UsedBook type{1};
  UsedBook text{1};
  void Finish() {
    flags.Finish();
    type.Finish();
    text.Finish();
  }
};

// What the previous point of one entry or feature left behind: its type and its numbers. A fresh
// Run starts at type 0, which carries no numbers, so the first numbered point is written in full.
struct Run {
  uint32_t previous = 0;
  uint32_t r1 = 0;
  uint32_t r2 = 0;
};

// The first failure of a writer is kept (kErrNone while all fit).
void Keep(libqeld::ErrorType* status, const CodeWriter& writer) {
  if (*status == libqeld::kErrNone) *status = writer.Status();
}

// Writes one point in field order: flags, position, type, numbers, text, extra points. `base_x`
// and `base_y` are what the position is measured from; `run` must be the same object for
// successive points of one group, since it decides between full numbers and steps.
libqeld::ErrorType WritePoint(PointBooks* books, BitOStream* out, const std::vector<MultiBitLayout>& groups,
                              const AptPointModel& point, int32_t base_x, int32_t base_y, Run* run, bool generic) {
  CodeWriter w(out);
  books->flags.Use(out, point.flags);
  w.MultiBitSigned(groups[0], point.x - base_x).MultiBitSigned(groups[1], point.y - base_y);
  books->type.Use(out, point.type);
  const bool same = run->previous == point.type;
  if (!same) run->r1 = run->r2 = 0;
  if (HasFirstNumber(point.type)) {
    if (same) {
      // The unsigned difference read as signed gives steps in both directions: numbers 10, 12, 11
      // of one type are written as 10, then +2, then -1.
      w.MultiBitSigned(groups[6], static_cast<int32_t>(point.integer1 - run->r1));
      if (HasSecondNumber(point.type)) w.MultiBitSigned(groups[7], static_cast<int32_t>(point.integer2 - run->r2));
    } else {
      w.MultiBit(groups[4], point.integer1);
      if (HasSecondNumber(point.type)) w.MultiBit(groups[5], point.integer2);
    }
    run->r1 = point.integer1;
    if (HasSecondNumber(point.type)) run->r2 = point.integer2;
  }
  run->previous = point.type;
  if (HasText(point.type)) {
    for (char c : point.text) books->text.Use(out, static_cast<uint8_t>(c));
    // A zero symbol ends the text, so an empty text still costs one code.
    books->text.Use(out, 0);
  }
  const bool none = generic ? (point.flags & 0x10) != 0 || (point.flags & 0x09) == 0x01
                            : (point.flags & 0x10) != 0 || (point.flags & 0x09) == 0x01;
  // Flag 0x10 suppresses the extra points, and so does 0x01 unless 0x08 is set too.
  if (none || point.extra.empty()) return w.Status();
  const size_t count = (point.flags & 0x08) != 0 ? point.extra.size() : 1;
  for (size_t i = 0; i < count; ++i) {
    // Extra points are relative to this point's own position, not to the extra point before them.
    // With 0x08 and three of them, the continuation bits are 1, 1, 0.
    w.MultiBitSigned(groups[2], point.extra[i].first - point.x).MultiBitSigned(groups[3], point.extra[i].second - point.y);
    if ((point.flags & 0x08) != 0) w.Bits(i + 1 < count ? 1 : 0, 1);
  }
  return w.Status();
}

// A symbol of 127 means that more follows, so a multiple of 127 needs a closing 0: 5 is written as
// 5, 127 as 127 0, and the shared mark 255 as 127 127 1.
void WriteCount(UsedBook* book, BitOStream* out, uint32_t count) {
  while (count >= 127) {
    book->Use(out, 127);
    count -= 127;
  }
  book->Use(out, count);
}

// "aptgenericaddressnames" and the bit position of each list.
std::vector<uint8_t> NamesSection(const std::vector<std::vector<AptNameEntryModel>>& names,
                                  const MultiBitLayout& groups, std::vector<uint32_t>* positions,
                                  libqeld::ErrorType* status) {
  UsedBook languages(2);
  std::vector<uint8_t> bytes;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) languages.Finish();
    positions->clear();
    BitOStream out;
    CodeWriter w(&out);
    w.MbUnsigned(0).MbUnsigned(0).MbUnsigned(0);
    // One layout serves entry counts, token counts and tokens, but each of the three has its own
    // descriptor in the header.
    for (int i = 0; i < 3; ++i) w.GroupDescriptor(groups);
    for (const auto& list : names) {
      positions->push_back(static_cast<uint32_t>(out.TellBits()));
      // Counts are stored less one, so a list of one entry writes 0. Each list needs at least one
      // entry and each entry at least one word.
      w.MultiBit(groups, static_cast<uint32_t>(list.size() - 1));
      for (const AptNameEntryModel& entry : list) {
        languages.Use(&out, entry.language);
        w.MultiBit(groups, static_cast<uint32_t>(entry.words.size() - 1));
        for (uint32_t word : entry.words) w.MultiBit(groups, word);
      }
    }
    out.AlignToByte();
    bytes = out.Bytes();
    Keep(status, w);
  }
  return bytes;
}

// The language codebook of those names.
std::vector<uint8_t> LanguageBook(const std::vector<std::vector<AptNameEntryModel>>& names) {
  UsedBook languages(2);
  for (const auto& list : names) {
    for (const AptNameEntryModel& entry : list) languages.Use(nullptr, entry.language);
  }
  languages.Finish();
  return languages.Bytes();
}

}  // namespace

// Builds the whole names section to find one position, so the cost grows with all the names at
// each call. An index past the lists gives 0. A writing failure is dropped here; Entries meets it
// again when it writes the section itself.
uint32_t AptProductBuilder::NamePosition(uint32_t index) const {
  std::vector<uint32_t> positions;
  libqeld::ErrorType status = libqeld::kErrNone;
  NamesSection(names, name_groups, &positions, &status);
  return index < positions.size() ? positions[index] : 0;
}

libqeld::ErrorType AptProductBuilder::Entries(std::map<std::string, std::vector<uint8_t>>* out_entries) const {
  out_entries->clear();
  libqeld::ErrorType status = libqeld::kErrNone;
  // Sections are gathered in a local map so that a failure leaves the caller's map empty.
  std::map<std::string, std::vector<uint8_t>> entries;
  if (standard) {
    UsedBook mask(1), shared(1), count(1);
    PointBooks books;
    std::vector<uint8_t> data;
    std::map<uint32_t, uint64_t> positions;
    uint32_t table = 0;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        mask.Finish();
        shared.Finish();
        count.Finish();
        books.Finish();
      }
      BitOStream out;
      CodeWriter w(&out);
      // `table` is still 0 when the first pass writes this header; that pass then finds the
      // largest value, which the second pass writes.
      w.MbUnsigned(value_a).MbUnsigned(value_b).MbUnsigned(shared_table_size.value_or(table));
      w.U8(leaf_offset_width).U8(street_id_width);
      for (const auto& [leaf_id, leaf] : leaves) {
        // Bit position of the leaf for the offset table; the second pass overwrites what the first
        // stored.
        positions[leaf_id] = out.TellBits();
        for (const MultiBitLayout& group : leaf.groups) w.GroupDescriptor(group);
        std::vector<const AptEdgeModel*> with_ids;
        for (const AptEdgeModel& edge : leaf.edges) {
          if (edge.has_street_ids) with_ids.push_back(&edge);
        }
        for (size_t e = 0; e < with_ids.size(); ++e) {
          if (e % 8 == 0) {
            uint32_t byte = 0;
            // Bit b stands for the b-th edge of the group of eight. With ten such edges, one mask
            // goes before edge 0 and another, using two bits, before edge 8.
            for (size_t b = 0; b < 8 && e + b < with_ids.size(); ++b) {
              if (!with_ids[e + b]->entries.empty()) byte |= 1u << b;
            }
            mask.Use(&out, byte);
          }
          uint32_t ordinal = 0;
          for (const AptEntryModel& entry : with_ids[e]->entries) {
            const uint32_t stored =
                entry.stored_count.value_or(entry.shared ? 255u : static_cast<uint32_t>(entry.points.size()));
            WriteCount(&count, &out, stored);
            if (entry.shared) {
              shared.Use(&out, entry.shared_index);
              continue;
            }
            // Ordinals count the edge's entries that are not shared, empty ones included, but only
            // one with a nonzero count enlarges the table. Entries with points, none, points have
            // ordinals 0, 1, 2 and give a table size of 3.
            if (stored != 0) table = std::max(table, ordinal + 1);
            ++ordinal;
            Run run;
            for (const AptPointModel& point : entry.points) {
              const libqeld::ErrorType written = WritePoint(&books, &out, leaf.groups, point, 0, 0, &run, false);
              if (status == libqeld::kErrNone) status = written;
            }
          }
        }
      }
      out.AlignToByte();
      data = out.Bytes();
      Keep(&status, w);
    }
    entries["aptstandard"] = data;
    uint32_t leaf_total = leaf_count;
    if (leaf_total == 0 && !leaves.empty()) leaf_total = leaves.rbegin()->first + 1;
    BitOStream loi;
    CodeWriter lw(&loi);
    // A leaf without data gets all ones in its field, 0xFFFFFF at width 24. Widths 0 and 32 are
    // handled apart because a shift by 32 is undefined.
    const uint64_t none = leaf_offset_width == 0 ? 0 : leaf_offset_width >= 32 ? 0xFFFFFFFFull : (0xFFFFFFFFull >> (32 - leaf_offset_width));
    for (uint32_t id = 0; id < leaf_total; ++id) {
      auto found = positions.find(id);
      if (leaf_offset_width > 0 && leaf_offset_width <= 32) lw.Bits(static_cast<uint32_t>(found != positions.end() ? found->second : none), leaf_offset_width);
    }
    Keep(&status, lw);
    loi.AlignToByte();
    // An entry that would have no bytes is stored as a single zero byte.
    entries["aptstandard.loi"] = loi.Bytes().empty() ? std::vector<uint8_t>{0} : loi.Bytes();
    BitOStream streets;
    // The larger of the two bounds wins: with highest street 2 and a count of 5, ids 0 to 4 are
    // written. Id 0 is written even when there are no streets.
    const uint32_t last = std::max(streets_with_points.empty() ? 0 : *streets_with_points.rbegin(),
                                   street_count == 0 ? 0 : street_count - 1);
    for (uint32_t id = 0; id <= last && street_id_width > 0; ++id) {
      Keep(&status, CodeWriter(&streets).Bits(streets_with_points.count(id) != 0 ? 1 : 0, street_id_width));
    }
    streets.AlignToByte();
    entries["streetidarray"] = streets.Bytes().empty() ? std::vector<uint8_t>{0} : streets.Bytes();
    entries["codebook/apt.mecb"] = mask.Bytes();
    entries["codebook/apt.sicb"] = shared.Bytes();
    entries["codebook/apt.accb"] = count.Bytes();
    entries["codebook/apt.afcb"] = books.flags.Bytes();
    entries["codebook/apt.atcb"] = books.type.Bytes();
    entries["codebook/apt.ascb"] = books.text.Bytes();
  }
  if (generic) {
    std::vector<AptFeatureModel> all = features;
    if (closing_feature) all.push_back(AptFeatureModel());
    PointBooks books;
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> points_bytes;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) books.Finish();
      BitOStream out;
      CodeWriter w(&out);
      w.MbUnsigned(value_a).MbUnsigned(value_b);
      for (const MultiBitLayout& group : generic_groups) w.GroupDescriptor(group);
      offsets.clear();
      for (const AptFeatureModel& feature : all) {
        // Bit position where this feature's points begin; cleared and refilled in each pass.
        offsets.push_back(out.TellBits());
        Run run;
        int32_t x = feature.x;
        int32_t y = feature.y;
        for (const AptPointModel& point : feature.points) {
          const libqeld::ErrorType written = WritePoint(&books, &out, generic_groups, point, x, y, &run, true);
          if (status == libqeld::kErrNone) status = written;
          // The next point is measured from this one; the first was measured from the feature.
          x = point.x;
          y = point.y;
        }
      }
      points_bytes = out.Bytes();
      Keep(&status, w);
      // The closing feature's offset is the end of the points.
      if (closing_feature) offsets.back() = out.TellBits();
    }
    entries["aptgenericpoints"] = points_bytes;

    BitOStream features_out;
    CodeWriter f(&features_out);
    f.MbUnsigned(value_a).MbUnsigned(value_b);
    const uint32_t table_at = static_cast<uint32_t>(features_out.TellBits() / 8);
    // Holds the place of the feature table's offset, which is known only after the formats are
    // written. It is filled in at the end, through `table_at`.
    f.U32(0);
    // This is the largest format id, not the count: three formats write 2.
    f.MbUnsigned(stored_largest_format.value_or(static_cast<uint32_t>(formats.size()) - 1u));
    for (const auto& format : formats) {
      for (const auto& [tag, text] : format) {
        f.U8(tag).U8(0);
        for (char c : text) f.U8(static_cast<uint8_t>(c));
        f.U8(0);
      }
      // A zero byte where the next tag would stand closes the format.
      f.U8(0);
    }
    const uint32_t table_offset = static_cast<uint32_t>(features_out.TellBits() / 8);
    // The nine field widths precede the records, which are packed by bits without padding between
    // features.
    for (uint8_t width : widths) f.U8(width);
    f.U32(static_cast<uint32_t>(all.size())).I32(origin_x).I32(origin_y);
    for (size_t i = 0; i < all.size(); ++i) {
      const AptFeatureModel& feature = all[i];
      // A feature with its own name refers to the name list by its bit position, with source 0;
      // otherwise the model's source and id are written as given.
      const uint32_t name_id = feature.own_name ? NamePosition(*feature.own_name) : feature.name_id;
      const uint32_t source = feature.own_name ? 0 : feature.name_source;
      const auto bits = [&f](uint32_t value, uint8_t width) {
        // A width of 0 leaves the field out of the record altogether.
        if (width > 0) f.Bits(value, width);
      };
      bits(feature.lowest_id, widths[0]);
      bits(feature.parent_id, widths[1]);
      bits(feature.level, widths[2]);
      bits(feature.format_id, widths[3]);
      bits(source, widths[4]);
      bits(name_id, widths[5]);
      f.Bits(feature.points.empty() ? 0 : 1, 1);
      bits(static_cast<uint32_t>(offsets[i]), widths[6]);
      // Positions are stored relative to the origin written in the table head.
      if (widths[7] > 0) f.SignMagnitude(feature.x - origin_x, widths[7]);
      if (widths[8] > 0) f.SignMagnitude(feature.y - origin_y, widths[8]);
    }
    features_out.AlignToByte();
    Keep(&status, f);
    features_out.Seek(table_at);
    // Overwrites the four zero bytes once all records are in place.
    Keep(&status, CodeWriter(&features_out).U32(table_offset));
    entries["aptgenericfeatures"] = features_out.Bytes();

    std::vector<uint32_t> positions;
    const std::vector<uint8_t> names_bytes = NamesSection(names, name_groups, &positions, &status);
    entries["aptgenericaddressnames"] = names_bytes;
    UsedBook characters(1);
    std::vector<uint8_t> dictionary;
    BitOStream array;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) characters.Finish();
      BitOStream out;
      uint32_t longest = 0;
      for (const std::string& word : words) longest = std::max<uint32_t>(longest, static_cast<uint32_t>(word.size()));
      CodeWriter header(&out);
      header.MbUnsigned(0).MbUnsigned(0).MbUnsigned(static_cast<uint32_t>(words.size())).U8(32).U32(longest).U32(0);
      for (const MultiBitLayout& group : posting_groups) header.GroupDescriptor(group);
      for (size_t w = 0; w < words.size(); ++w) {
        // The 32-bit array entry of each word: its bit position.
        if (pass == 1) Keep(&status, CodeWriter(&array).Bits(static_cast<uint32_t>(out.TellBits()), 32));
        for (char c : words[w]) characters.Use(&out, static_cast<uint8_t>(c));
        characters.Use(&out, 0);
        auto found = postings.find(static_cast<uint32_t>(w));
        if (found == postings.end()) continue;
        uint32_t previous = 0;
        for (size_t i = 0; i < found->second.size(); ++i) {
          // Feature ids are stored as steps: 5, 9, 12 gives 5 with the first group, then 4 and 3
          // with the second. The ids must ascend, since a smaller one would wrap to a huge
          // unsigned step.
          Keep(&status, CodeWriter(&out).MultiBit(posting_groups.at(i == 0 ? 0 : 1), found->second[i] - previous));
          previous = found->second[i];
        }
      }
      // The end of the last word closes the array, so three words give four entries, or 16 bytes.
      if (pass == 1) Keep(&status, CodeWriter(&array).Bits(static_cast<uint32_t>(out.TellBits()), 32));
      Keep(&status, header);
      out.AlignToByte();
      dictionary = out.Bytes();
    }
    entries["aptgeneric_dicionary"] = dictionary;
    entries["aptgeneric_dicionaryarray"] = array.Bytes().empty() ? std::vector<uint8_t>{0} : array.Bytes();
    entries["codebook/aptgeneric_dicionary.chcb"] = characters.Bytes();
    entries["codebook/aptgeneric.afcb"] = books.flags.Bytes();
    entries["codebook/aptgeneric.atcb"] = books.type.Bytes();
    entries["codebook/aptgeneric.ascb"] = books.text.Bytes();
    entries["codebook/aptgeneric.lccb"] = LanguageBook(names);
  }
  // Replacements can also add entries the builder did not make. Omissions come after them, so a
  // name in both sets is left out.
  for (const auto& [name, bytes] : replaced) entries[name] = bytes;
  for (const std::string& name : omitted) entries.erase(name);
  if (status != libqeld::kErrNone) return status;
  *out_entries = std::move(entries);
  return libqeld::kErrNone;
}

ProductBuilder AptProductBuilder::Product(const std::string& name, const std::string& map,
                                          libqeld::ErrorType* status) const {
  ProductBuilder product(name, "address_point");
  if (!map.empty()) product.SetDependency(map);
  std::map<std::string, std::vector<uint8_t>> entries;
  *status = Entries(&entries);
  // After a failure `entries` is empty, so this adds nothing and the caller must look at `status`.
  for (const auto& [entry, bytes] : entries) product.AddEntry(entry, bytes);
  return product;
}

}  // namespace formats
