// The postal codes of strand edges, written from their layout.
#include "tools/formats/postal_strands_writer.h"

#include "tools/formats/bit_ostream.h"
#include "tools/formats/street_data_writer.h"

namespace formats {

namespace {

// Side 3 takes a single 0 bit. Side 2 writes the value 3 in two bits, and the remaining values, 0
// included, write 2.
void Side(BitOStream* out, uint32_t side) {
  if (side == 3) {
    CodeWriter(out).Bits(0, 1);
  } else {
    CodeWriter(out).Bits(side == 2 ? 3 : 2, 2);
  }
}

}  // namespace

// Returns the section and fills loi with the bit offset at which each leaf starts, keyed by leaf
// id.
std::vector<uint8_t> PostalStrandsWriter::Section(std::vector<uint8_t>* loi) const {
  std::vector<uint32_t> extra = extra_symbols;
  // An edge without a strand is coded as 0xFFFFFFFF through the same book as the strand numbers,
  // so that symbol has to be in it. The counts book does without it.
  extra.push_back(0xFFFFFFFFu);
  const SymbolBook strands_book(book_size, extra);
  const SymbolBook counts(book_size, extra_symbols);
  BitOStream out;
  CodeWriter head(&out);
  head.MbUnsigned(0).MbUnsigned(0).U8(32).U32(max_base_values).MbUnsigned(per_edge_groups);
  // Groups 3 to 7 serve the edges' own entries and are described only when per_edge_groups is not
  // 0, so a model with own entries needs it set.
  for (uint32_t i = 0; i < (per_edge_groups != 0 ? 8u : 3u); ++i) head.GroupDescriptor(groups[i]);
  std::map<uint32_t, uint32_t> offsets;
  for (const auto& item : leaves) {
    const PostalLeafModel& leaf = item.second;
    offsets[item.first] = static_cast<uint32_t>(out.TellBits());
    // The count is stored less one: three strands write 2. A leaf therefore needs at least one
    // strand.
    strands_book.Write(&out, static_cast<uint32_t>(leaf.strands.size() - 1));
    CodeWriter(&out).Bits(leaf.with_counts ? 1 : 0, 1).Bits(leaf.bases.empty() ? 0 : 1, 1);
    if (!leaf.bases.empty()) {
      // The override replaces the announced count but not the values written after it. It must be
      // at least 1, since it is also stored less one.
      const uint32_t n = leaf.stored_base_count ? *leaf.stored_base_count : static_cast<uint32_t>(leaf.bases.size());
      CodeWriter(&out).MultiBit(groups[2], n - 1);
      for (uint32_t value : leaf.bases) CodeWriter(&out).MbUnsigned(value);
    }
    bool marked = false;
    for (const auto& strand : leaf.strands) {
      if (leaf.with_counts) counts.Write(&out, static_cast<uint32_t>(strand.size()));
      uint32_t running = 0;
      for (size_t e = 0; e < strand.size(); ++e) {
        const PostalEntryModel& entry = strand[e];
        if (e == 0) {
          // With bases 100 and 200, base_index 1 and id 205, the index 1 is written and then 5. An
          // index past the end subtracts the first base but is still written as given.
          const uint32_t base = leaf.bases.empty() ? 0 : leaf.bases[entry.base_index < leaf.bases.size() ? entry.base_index : 0];
          if (leaf.bases.size() >= 2) CodeWriter(&out).MultiBit(groups[2], entry.base_index);
          CodeWriter(&out).MultiBit(groups[0], entry.id - base);
          // An id of 0 marks the strand as coded per edge, and no side follows it.
          if (entry.id == 0) {
            marked = true;
          } else {
            Side(&out, entry.side);
          }
        } else {
          // Later ids are differences to the one before: 40, 43, 43 continues with 3 and 0, and
          // the 0 is the marker.
          CodeWriter(&out).MultiBit(groups[1], entry.id - running);
          if (entry.id == running) marked = true;
        }
        running = entry.id;
      }
    }
    // The edge range appears once per leaf, however many strands carry the marker, and is left out
    // when none does.
    if (marked) CodeWriter(&out).MbUnsigned(leaf.edge_low).MbUnsigned(leaf.edge_high);
    for (const PostalEdgeModel& edge : leaf.edges) {
      strands_book.Write(&out, edge.strand);
      // Nothing marks an empty own list in the output, so own must be filled just for edges on
      // marked strands.
      if (edge.own.empty()) continue;
      CodeWriter(&out).MultiBit(groups[5], static_cast<uint32_t>(edge.own.size() - 1));
      uint32_t previous = 0;
      for (size_t i = 0; i < edge.own.size(); ++i) {
        // The first id is taken against 0 with groups[3], later ones against their predecessor
        // with groups[4], so the ids must ascend.
        CodeWriter(&out).MultiBit(groups[i == 0 ? 3 : 4], edge.own[i].id - previous);
        previous = edge.own[i].id;
        Side(&out, edge.own[i].side);
        CodeWriter(&out).MultiBitSigned(groups[6], edge.own[i].dx).MultiBitSigned(groups[7], edge.own[i].dy);
      }
    }
  }
  *loi = LoiArray(offsets);
  return out.Bytes();
}

// Builds both books again from the size and symbols Section uses. The two places must stay alike,
// or the stored books would not match the codes in the section.
void PostalStrandsWriter::Apply(RoadMapBuilder* builder) const {
  std::vector<uint8_t> loi;
  const std::vector<uint8_t> section = Section(&loi);
  std::vector<uint32_t> extra = extra_symbols;
  extra.push_back(0xFFFFFFFFu);
  builder->SetEntry("search/postalcode", section)
      .SetEntry("search/postalcode.loi", loi)
      .SetEntry("search/codebook/postalcode.sicb", SymbolBook(book_size, extra).Bytes())
      .SetEntry("search/codebook/postalcode.csicb", SymbolBook(book_size, extra_symbols).Bytes());
}

}  // namespace formats
