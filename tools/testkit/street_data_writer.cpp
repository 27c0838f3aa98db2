/*
 * Writes the strand entries of a road map: a bit stream of edge symbols and one of area lists and
 * strands, each with an array of bit offsets by leaf id. Both sections code symbols with a book
 * built from book_size, and Apply stores the book made from that same size beside them, so the
 * stored codes match the written ones.
 */
#include "tools/testkit/street_data_writer.h"

namespace testkit {

namespace {

std::vector<uint8_t> U32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// The leaf-offset array: one 32-bit entry per leaf id from 0 to the largest
// one given, all ones for the others.
std::vector<uint8_t> LoiArray(const std::map<uint32_t, uint32_t>& offsets) {
  std::vector<uint32_t> entries;
  // The map is sorted, so its last key is the largest id. Leaves 1 and 3 give four entries, with 0
  // and 2 all ones.
  if (!offsets.empty()) entries.assign(offsets.rbegin()->first + 1, 0xFFFFFFFFu);
  for (const auto& entry : offsets) entries[entry.first] = entry.second;
  return PackBits(entries, 32);
}

}  // namespace

// Entries depend on count alone, so books built separately with one count get the same input. The
// second number cycles through 1, 3, 5, 2, 4.
SymbolBook::SymbolBook(uint32_t count) : count_(count) {
  for (uint32_t i = 0; i < count; ++i) book_.AddU32(i, 1 + (i * 7) % 5);
}

std::vector<uint8_t> SymbolBook::Bytes() const {
  BitOStream out;
  book_.WriteCodebook(&out);
  return out.Bytes();
}

// Values from 0 to count - 1 have a code. For others the lookup returns Count(), nothing is
// written and kErrNotFound comes back.
libqeld::ErrorType SymbolBook::Write(BitOStream* out, uint32_t value) const {
  const size_t index = book_.IndexOf(U32Bytes(value));
  if (index == book_.Count()) return libqeld::kErrNotFound;
  return book_.WriteCode(out, index);
}

std::vector<uint8_t> StrandsWriter::EdgeSection(std::vector<uint8_t>* loi) const {
  SymbolBook book(book_size);
  BitOStream out;
  CodeWriter(&out).MbUnsigned(0).MbUnsigned(0).U8(32);
  std::map<uint32_t, uint32_t> offsets;
  for (const auto& leaf : leaves) {
    // Taken before the leaf's first symbol, and in bits, because leaves follow each other without
    // byte alignment.
    offsets[leaf.first] = static_cast<uint32_t>(out.TellBits());
    for (uint32_t symbol : leaf.second.edges) book.Write(&out, symbol);
  }
  *loi = LoiArray(offsets);
  return out.Bytes();
}

std::vector<uint8_t> StrandsWriter::DataSection(std::vector<uint8_t>* loi) const {
  SymbolBook book(book_size);
  BitOStream out;
  CodeWriter(&out)
      .MbUnsigned(side_bits)
      .MbUnsigned(0)
      .U8(32)
      .GroupDescriptor(area_groups)
      .GroupDescriptor(count_groups)
      .GroupDescriptor(street_groups);
  std::map<uint32_t, uint32_t> offsets;
  for (const auto& item : leaves) {
    const StrandLeafModel& leaf = item.second;
    offsets[item.first] = static_cast<uint32_t>(out.TellBits());
    // List counts and list lengths are stored less one, so three lists are written as 2. A leaf
    // needs at least one list and each list at least one entry; the strand and street counts below
    // are stored as they are and may be 0.
    book.Write(&out, static_cast<uint32_t>(leaf.area_lists.size() - 1));
    for (const auto& list : leaf.area_lists) {
      book.Write(&out, static_cast<uint32_t>(list.size() - 1));
      for (const StrandAreaModel& entry : list) {
        CodeWriter(&out).MultiBitSigned(area_groups, entry.delta);
        // A list with one entry carries no side bits; the length written above tells a reader
        // which case applies.
        if (side_bits != 0 && list.size() > 1) {
          // Side 3 takes a single bit, 0. The others take two bits: 3 for side 2, and 2 for the
          // rest.
          if (entry.side == 3) {
            CodeWriter(&out).Bits(0, 1);
          } else {
            CodeWriter(&out).Bits(entry.side == 2 ? 3 : 2, 2);
          }
        }
      }
    }
    CodeWriter(&out).MultiBit(count_groups, static_cast<uint32_t>(leaf.strands.size()));
    for (const StrandModel& strand : leaf.strands) {
      book.Write(&out, static_cast<uint32_t>(strand.street_deltas.size()));
      for (uint32_t delta : strand.street_deltas) CodeWriter(&out).MultiBit(street_groups, delta);
      book.Write(&out, strand.area_list);
    }
  }
  *loi = LoiArray(offsets);
  return out.Bytes();
}

void StrandsWriter::Apply(RoadMapBuilder* builder) const {
  std::vector<uint8_t> edge_loi;
  std::vector<uint8_t> data_loi;
  const std::vector<uint8_t> edges = EdgeSection(&edge_loi);
  const std::vector<uint8_t> data = DataSection(&data_loi);
  const std::vector<uint8_t> book = SymbolBook(book_size).Bytes();
  // The three code book entries hold identical bytes, since one book codes every symbol in both
  // sections.
  builder->SetEntry("search/strandsedge", edges)
      .SetEntry("search/strandsedge.loi", edge_loi)
      .SetEntry("search/strandsdata", data)
      .SetEntry("search/strandsdata.loi", data_loi)
      .SetEntry("search/codebook/strands.sicb", book)
      .SetEntry("search/codebook/strands.sniccb", book)
      .SetEntry("search/codebook/strands.saicb", book);
}

}  // namespace testkit
