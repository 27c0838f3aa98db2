/*
 * Encodes the strands, the word dictionary with its references, and the area, settlement and
 * street names. Each Apply writes bit-packed sections, arrays of 32-bit offsets into them counted
 * in bits, and the codebooks needed to read them. Entries are found by position in an offset
 * array, so every write loop must record its offset before the first bit of an entry.
 */
#include "tools/formats/street_data_writer.h"

#include <algorithm>

namespace formats {

// Turns the sparse map into a dense array up to its greatest key, with 0xFFFFFFFF for ids that
// have no data. Offsets 24 for id 0 and 90 for id 2 give 24, 0xFFFFFFFF, 90. An empty map gives an
// empty array.
std::vector<uint8_t> LoiArray(const std::map<uint32_t, uint32_t>& offsets) {
  std::vector<uint32_t> entries;
  if (!offsets.empty()) entries.assign(offsets.rbegin()->first + 1, 0xFFFFFFFFu);
  for (const auto& entry : offsets) entries[entry.first] = entry.second;
  return PackBits(entries, 32);
}

// The weights repeat 1, 3, 5, 2, 4 and do not depend on the data. Books of the same count and
// extras are therefore equal, which lets the sections and Apply each construct their own.
SymbolBook::SymbolBook(uint32_t count, const std::vector<uint32_t>& extra) : count_(count) {
  for (uint32_t i = 0; i < count; ++i) book_.AddU32(i, 1 + (i * 7) % 5);
  for (uint32_t value : extra) book_.AddU32(value, 2);
}

std::vector<uint8_t> SymbolBook::Bytes() const {
  BitOStream out;
  book_.WriteCodebook(&out);
  return out.Bytes();
}

// A value outside the book writes nothing and returns kErrNotFound, so a book must be sized for
// the largest value coded with it.
libqeld::ErrorType SymbolBook::Write(BitOStream* out, uint32_t value) const {
  const size_t index = book_.IndexOf(U32Bytes(value));
  if (index == book_.Count()) return libqeld::kErrNotFound;
  return book_.WriteCode(out, index);
}

// Each leaf is just a run of edge symbols from its recorded bit offset; no edge count is stored in
// this section.
std::vector<uint8_t> StrandsWriter::EdgeSection(std::vector<uint8_t>* loi) const {
  SymbolBook book(book_size);
  BitOStream out;
  CodeWriter(&out).MbUnsigned(0).MbUnsigned(0).U8(32);
  std::map<uint32_t, uint32_t> offsets;
  for (const auto& leaf : leaves) {
    offsets[leaf.first] = static_cast<uint32_t>(out.TellBits());
    for (uint32_t symbol : leaf.second.edges) book.Write(&out, symbol);
  }
  *loi = LoiArray(offsets);
  return out.Bytes();
}

// Per leaf this writes the area lists, then the strands with their street deltas and the number of
// their area list.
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
    // Counts of lists and of list entries are stored less one, so a leaf needs at least one area
    // list and a list at least one area.
    book.Write(&out, static_cast<uint32_t>(leaf.area_lists.size() - 1));
    for (const auto& list : leaf.area_lists) {
      book.Write(&out, static_cast<uint32_t>(list.size() - 1));
      for (const StrandAreaModel& entry : list) {
        CodeWriter(&out).MultiBitSigned(area_groups, entry.delta);
        // A list with a single area carries no side, even when side_bits is set.
        if (side_bits != 0 && list.size() > 1) {
          // Side 3 takes the single bit 0. Side 2 is written as 3 and other sides as 2, both in
          // two bits whose high bit is 1, which tells them from the short form.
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
      // Stored without the less-one rule, so a strand may have no streets.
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
  // Both sections code their symbols with a book of this size, so one set of bytes serves all
  // three codebook entries.
  const std::vector<uint8_t> book = SymbolBook(book_size).Bytes();
  builder->SetEntry("search/strandsedge", edges)
      .SetEntry("search/strandsedge.loi", edge_loi)
      .SetEntry("search/strandsdata", data)
      .SetEntry("search/strandsdata.loi", data_loi)
      .SetEntry("search/codebook/strands.sicb", book)
      .SetEntry("search/codebook/strands.sniccb", book)
      .SetEntry("search/codebook/strands.saicb", book);
}

namespace {

// Decodes UTF-8 and expects valid input. For "é", bytes C3 A9, the lead gives 3 and the next byte
// 0x29, so the value is 3 * 64 + 0x29 = 0xE9.
std::u32string CodePoints(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // The size check stops a sequence cut off at the end of the text from reading past it.
    for (uint32_t k = 1; k < length && i + k < text.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

}  // namespace

// Words with equal folded forms keep their given order. The fold runs on both words in every
// comparison.
void SortByFoldedCodePoints(std::vector<std::string>* words, std::string (*fold)(const std::string&)) {
  std::stable_sort(words->begin(), words->end(), [fold](const std::string& a, const std::string& b) {
    return CodePoints(fold(a)) < CodePoints(fold(b));
  });
}

// Matches exactly, so callers pass a word in the form stored in `words`. Returns -1 when it is
// absent.
int32_t WordDictionaryWriter::Id(const std::string& word) const {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<int32_t>(i);
  }
  return -1;
}

// Writes the words as Huffman-coded bytes, then a reference list for each word in the same order,
// so a word's index serves both offset arrays.
void WordDictionaryWriter::Apply(RoadMapBuilder* builder) const {
  HuffmanCodebookWriter chars;
  std::vector<uint32_t> weights(256, 0);
  // Zero ends each word, so it needs a code even though no word counts it. A word must not contain
  // a zero byte itself.
  weights[0] = 1;
  uint32_t longest = 0;
  for (const std::string& word : words) {
    for (unsigned char byte : word) ++weights[byte];
    longest = std::max<uint32_t>(longest, static_cast<uint32_t>(word.size()));
  }
  // Bytes that do not occur are left out of the book, so a byte's value differs from its index
  // there.
  std::vector<size_t> index_of(256, 0);
  for (uint32_t byte = 0; byte < 256; ++byte) {
    if (weights[byte] == 0) continue;
    index_of[byte] = chars.Count();
    chars.AddU8(static_cast<uint8_t>(byte), weights[byte]);
  }
  BitOStream section;
  CodeWriter(&section)
      .MbUnsigned(0)
      .MbUnsigned(0)
      .MbUnsigned(static_cast<uint32_t>(words.size()))
      .U8(32)
      .U32(longest)
      .U32(text_size);
  std::vector<uint32_t> offsets;
  for (const std::string& word : words) {
    offsets.push_back(static_cast<uint32_t>(section.TellBits()));
    for (unsigned char byte : word) chars.WriteCode(&section, index_of[byte]);
    chars.WriteCode(&section, index_of[0]);
  }
  BitOStream book;
  chars.WriteCodebook(&book);

  // Besides 0 to 31, the book holds the high bit only together with bit 0, that is with streets
  // present, and without bits 8 and 0x10. Other combinations have no code.
  SymbolBook flags(32, {0x80000001u, 0x80000003u, 0x80000005u, 0x80000007u});
  const SymbolBook counts(count_book_size);
  BitOStream refs;
  CodeWriter head(&refs);
  head.MbUnsigned(0).MbUnsigned(0).MbUnsigned(static_cast<uint32_t>(words.size())).U8(32);
  // Groups 0, 1 and 2 code the first area, inner settlement and street of a list; 4, 5 and 6 code
  // the later differences in the same order, and 3 codes large counts. The descriptors are stored
  // in this sequence, not by index.
  for (uint32_t group : {2, 0, 1, 3, 6, 4, 5}) head.GroupDescriptor(groups[group]);
  // Symbol 0 is an escape. With a book of 16, a count of 5 is symbol 5, while 40 is symbol 0
  // followed by 40 in group 3.
  auto count = [&](uint32_t value) {
    if (value != 0 && value < count_book_size) {
      counts.Write(&refs, value);
    } else {
      counts.Write(&refs, 0);
      CodeWriter(&refs).MultiBit(groups[3], value);
    }
  };
  // Writes the first id whole and the rest as differences: 5, 7, 12 becomes 5, 2, 5. The
  // subtraction is unsigned, so ids must ascend.
  auto ids = [&](const std::vector<uint32_t>& values, uint32_t first_group, uint32_t next_group) {
    uint32_t previous = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      CodeWriter(&refs).MultiBit(groups[i == 0 ? first_group : next_group], values[i] - previous);
      previous = values[i];
    }
  };
  std::vector<uint32_t> ref_offsets;
  // The extra pass records where the last list ends, giving one more offset than there are words.
  for (uint32_t id = 0; id <= words.size(); ++id) {
    ref_offsets.push_back(static_cast<uint32_t>(refs.TellBits()));
    if (id == words.size()) break;
    const auto found = references.find(id);
    const WordReferenceModel model = found != references.end() ? found->second : WordReferenceModel();
    // The three low bits follow from the lists themselves, so the flags cannot miss a list that is
    // written.
    const uint32_t present = (model.streets.empty() ? 0u : 1u) | (model.settlements.empty() ? 0u : 2u) |
                             (model.areas.empty() ? 0u : 4u);
    const uint32_t word_flags = model.flags | present;
    flags.Write(&refs, word_flags);
    if ((word_flags & 8) != 0) CodeWriter(&refs).MbUnsigned(model.full_form);
    if ((word_flags & 0x10) != 0) CodeWriter(&refs).MbUnsigned(model.abbreviation);
    // Every part but the list's last ends with a zero delta; the last ends
    // with the list.
    const uint32_t last = (present & 4) != 0 ? 4 : (present & 2) != 0 ? 2 : 1;
    uint32_t running = 0;
    for (size_t i = 0; i < model.streets.size(); ++i) {
      CodeWriter(&refs).MultiBit(groups[i == 0 ? 0 : 4], model.streets[i].area - running);
      running = model.streets[i].area;
      // With the high bit set, the street ids follow without a stored count.
      if ((word_flags & 0x80000000u) == 0) count(static_cast<uint32_t>(model.streets[i].streets.size()));
      ids(model.streets[i].streets, 2, 6);
    }
    // Area ids rise within a part, so a later difference is not 0 and zero can end the part. Areas
    // 3 and 8 followed by settlements are written as 3, 5, 0.
    if (!model.streets.empty() && last != 1) CodeWriter(&refs).MultiBit(groups[4], 0);
    // Each part starts again from zero, so its first area is written whole.
    running = 0;
    for (size_t i = 0; i < model.settlements.size(); ++i) {
      const SettlementReferenceModel& entry = model.settlements[i];
      CodeWriter(&refs).MultiBit(groups[i == 0 ? 0 : 4], entry.area - running).Bits(entry.has_inner ? 1 : 0, 1);
      running = entry.area;
      if (!entry.has_inner) continue;
      count(static_cast<uint32_t>(entry.inner.size()));
      ids(entry.inner, 1, 5);
    }
    if (!model.settlements.empty() && last != 2) CodeWriter(&refs).MultiBit(groups[4], 0);
    // Plain areas come last and have no end mark; the next word's offset bounds them.
    ids(model.areas, 0, 4);
  }
  builder->SetEntry("search/worddicionary", section.Bytes())
      .SetEntry("search/worddicionaryarray", PackBits(offsets, 32))
      .SetEntry("search/codebook/worddicionary.chcb", book.Bytes())
      .SetEntry("search/worddicionary_ref", refs.Bytes())
      .SetEntry("search/worddicionary_refarray", PackBits(ref_offsets, 32))
      .SetEntry("search/codebook/worddicionary.fgcb", flags.Bytes())
      .SetEntry("search/codebook/worddicionary.idccb", counts.Bytes());
}

namespace {

// Weights repeat 1, 2, 3 by position, so the order of the languages matters as well as their set.
HuffmanCodebookWriter LanguageBook(const std::vector<uint16_t>& languages) {
  HuffmanCodebookWriter book;
  for (size_t i = 0; i < languages.size(); ++i) book.AddU16(languages[i], 1 + static_cast<uint32_t>(i % 3));
  return book;
}

// The book is searched by the two bytes of the language, low byte first: 27 is looked up as 27, 0.
// The language must be in the list the book was made from.
void WriteLanguage(BitOStream* out, const HuffmanCodebookWriter& book, uint16_t language) {
  book.WriteCode(out, book.IndexOf({static_cast<uint8_t>(language), static_cast<uint8_t>(language >> 8)}));
}

}  // namespace

// Areas and settlements share one id space, and each id has a list of names, each with flags, a
// language and its word ids.
void AreaSettlementNamesWriter::Apply(RoadMapBuilder* builder) const {
  SymbolBook flags(32);
  SymbolBook counts(16);
  const HuffmanCodebookWriter language_book = LanguageBook(languages);
  BitOStream section;
  CodeWriter(&section)
      .MbUnsigned(0)
      .MbUnsigned(0)
      .MbUnsigned(area_count)
      .MbUnsigned(settlement_count)
      .U8(32)
      .U32(0)
      .GroupDescriptor(token_groups)
      .GroupDescriptor(entry_count_groups);
  // Ids start at 1, hence the extra slot. Slot 0 and ids without a name keep offset 0.
  std::vector<uint32_t> offsets(std::max(area_count, settlement_count) + 1, 0);
  for (const auto& item : names) {
    if (item.first < offsets.size()) offsets[item.first] = static_cast<uint32_t>(section.TellBits());
    CodeWriter(&section).MultiBit(entry_count_groups, static_cast<uint32_t>(item.second.size()));
    for (const AreaNameEntryModel& entry : item.second) {
      flags.Write(&section, entry.flags);
      WriteLanguage(&section, language_book, entry.language);
      // The count book holds 0 to 15, so a name may have at most 15 tokens.
      counts.Write(&section, static_cast<uint32_t>(entry.tokens.size()));
      for (uint32_t token : entry.tokens) CodeWriter(&section).MultiBit(token_groups, token);
    }
  }
  BitOStream language_bytes;
  language_book.WriteCodebook(&language_bytes);
  builder->SetEntry("search/settlementnames", section.Bytes())
      .SetEntry("search/settlementnamesarray", PackBits(offsets, 32))
      .SetEntry("search/codebook/names.fgcb", flags.Bytes())
      .SetEntry("search/codebook/names.lccb", language_bytes.Bytes())
      .SetEntry("search/codebook/areasettlementnames.tccb", counts.Bytes());
}

// Names have no stored id: the first in `names` is street 1, the second street 2.
void StreetNamesWriter::Apply(RoadMapBuilder* builder) const {
  SymbolBook flags(32);
  SymbolBook counts(16);
  SymbolBook types(16);
  const HuffmanCodebookWriter language_book = LanguageBook(languages);
  BitOStream section;
  CodeWriter(&section)
      .MbUnsigned(0)
      .MbUnsigned(0)
      .MbUnsigned(static_cast<uint32_t>(names.size()))
      .U8(32)
      .U32(0)
      .GroupDescriptor(word_groups);
  // The leading 0 fills slot 0, so a street id indexes the array directly.
  std::vector<uint32_t> offsets{0};
  for (const StreetNameModel& name : names) {
    offsets.push_back(static_cast<uint32_t>(section.TellBits()));
    flags.Write(&section, name.flags);
    WriteLanguage(&section, language_book, name.language);
    counts.Write(&section, static_cast<uint32_t>(name.words.size()));
    for (uint32_t word : name.words) CodeWriter(&section).MultiBit(word_groups, word);
    // Bit 0 adds a reference type, and an abbreviation follows unless bit 8 or 0x10 is set. Flags
    // 1 write both, flags 9 only the type, flags 8 neither.
    if ((name.flags & 1) == 0) continue;
    types.Write(&section, name.reference_type);
    if ((name.flags & 0x18) != 0) continue;
    counts.Write(&section, static_cast<uint32_t>(name.abbreviation.size()));
    for (uint32_t word : name.abbreviation) CodeWriter(&section).MultiBit(word_groups, word);
  }
  BitOStream language_bytes;
  language_book.WriteCodebook(&language_bytes);
  // AreaSettlementNamesWriter sets names.fgcb and names.lccb too, so on one builder both writers
  // need the same `languages` in the same order.
  builder->SetEntry("search/streetnames", section.Bytes())
      .SetEntry("search/streetnamesarray", PackBits(offsets, 32))
      .SetEntry("search/codebook/names.fgcb", flags.Bytes())
      .SetEntry("search/codebook/names.lccb", language_bytes.Bytes())
      .SetEntry("search/codebook/names.rtcb", types.Bytes())
      .SetEntry("search/codebook/streetnames.tccb", counts.Bytes());
}

}  // namespace formats
