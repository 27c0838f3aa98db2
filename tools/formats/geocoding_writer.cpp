// The house-number ranges, written from their layout.
#include "tools/formats/geocoding_writer.h"

#include "tools/formats/bit_ostream.h"
#include "tools/formats/street_data_writer.h"

namespace formats {

// The shared marker is written through the count book like an ordinary count, so it needs a symbol
// there; it goes into a copy, leaving extra_symbols unchanged.
SymbolBook GeocodingWriter::CountBook() const {
  std::vector<uint32_t> extra = extra_symbols;
  extra.push_back(GeocodingBlockModel::kShared);
  return SymbolBook(book_size, extra);
}

std::vector<uint8_t> GeocodingWriter::Section(std::vector<uint8_t>* loi) const {
  const SymbolBook book(book_size, extra_symbols);
  const SymbolBook counts = CountBook();
  BitOStream out;
  CodeWriter(&out).MbUnsigned(0).MbUnsigned(0).U8(flag).GroupDescriptor(escape_groups).GroupDescriptor(base_groups);
  std::map<uint32_t, uint32_t> offsets;
  for (const auto& item : leaves) {
    const GeocodingLeafModel& leaf = item.second;
    // Counted in bits from the section's start, header included, because a leaf begins right where
    // the previous one ended.
    offsets[item.first] = static_cast<uint32_t>(out.TellBits());
    const uint32_t n = leaf.stored_base_count ? *leaf.stored_base_count : static_cast<uint32_t>(leaf.base.size());
    // One base value gives symbol 0. An override also decides whether blocks carry a base index: 3
    // set over a single value writes symbol 2 and that one value, and blocks with ranges then
    // store an index.
    book.Write(&out, n - 1);
    for (uint32_t value : leaf.base) CodeWriter(&out).MultiBit(base_groups, value);
    for (const auto& edge : leaf.edges) {
      for (const GeocodingBlockModel& block : edge) {
        if (block.shared) {
          counts.Write(&out, GeocodingBlockModel::kShared);
          book.Write(&out, block.shared_index);
          continue;
        }
        counts.Write(&out, block.stored_count ? *block.stored_count : static_cast<uint32_t>(block.ranges.size()));
        // Without an override, an empty block is just its 0 count.
        if (block.ranges.empty() && !block.stored_count) continue;
        if (n >= 2) book.Write(&out, block.base_index);
        for (const GeocodingRangeModel& range : block.ranges) {
          book.Write(&out, range.flags);
          // Flags 0x12, for example, drop the side bit, send delta through the escape group and
          // leave length in the number book.
          if ((range.flags & 2) == 0) CodeWriter(&out).Bits(range.side, 1);
          if ((range.flags & 0x10) != 0) {
            CodeWriter(&out).MultiBit(escape_groups, range.delta);
          } else {
            book.Write(&out, range.delta);
          }
          if ((range.flags & 0x20) != 0) {
            CodeWriter(&out).MultiBit(escape_groups, range.length);
          } else {
            book.Write(&out, range.length);
          }
        }
      }
    }
  }
  *loi = LoiArray(offsets);
  return out.Bytes();
}

// Both books are rebuilt from the same book_size and extra_symbols that Section used, so the
// stored codebooks match the coded bits. Only the rccb entry gets the count book, with its added
// marker.
void GeocodingWriter::Apply(RoadMapBuilder* builder) const {
  std::vector<uint8_t> loi;
  const std::vector<uint8_t> section = Section(&loi);
  const std::vector<uint8_t> book = SymbolBook(book_size, extra_symbols).Bytes();
  builder->SetEntry("search/geocoding", section)
      .SetEntry("search/geocoding.loi", loi)
      .SetEntry("search/codebook/geocoding.hcb", book)
      .SetEntry("search/codebook/geocoding.hncb", book)
      .SetEntry("search/codebook/geocoding.rccb", CountBook().Bytes())
      .SetEntry("search/codebook/geocoding.sricb", book)
      .SetEntry("search/codebook/geocoding.bhnicb", book);
}

}  // namespace formats
