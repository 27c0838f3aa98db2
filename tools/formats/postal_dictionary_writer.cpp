// The postal code dictionary, written from its layout.
#include "tools/formats/postal_dictionary_writer.h"

#include <algorithm>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

namespace formats {

namespace {

// Joins the words without separators and folds the result, so codes that differ only in separators
// share one sort key.
std::string Bare(const std::string& text) {
  std::string out;
  for (const std::string& word : SearchContentBuilder::Words(text)) out += word;
  return SearchContentBuilder::Fold(out);
}

}  // namespace

// Compares the stored text exactly, unfolded, and returns the position plus one. The result
// matches the written dictionary once Apply has put the codes in order.
uint32_t PostalDictionaryWriter::Id(const std::string& text) const {
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i].text == text) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

// Reorders the codes member itself, so that ids from Id afterwards follow the order of the written
// records.
void PostalDictionaryWriter::Apply(RoadMapBuilder* builder) {
  std::vector<std::string> keys;
  for (const PostalCodeModel& code : codes) keys.push_back(code.text);
  SortByFoldedCodePoints(&keys, Bare);
  // Only the texts were sorted, so the full records are gathered again by text. The texts are
  // expected to be distinct, as a key collects each code that carries it.
  std::vector<PostalCodeModel> sorted;
  for (const std::string& key : keys) {
    for (const PostalCodeModel& code : codes) {
      if (code.text == key) sorted.push_back(code);
    }
  }
  codes = sorted;

  HuffmanCodebookWriter chars;
  // Byte 0 gets its weight up front: it ends each text but is not part of the counted bytes, and
  // it needs a code of its own.
  std::vector<uint32_t> weights(256, 0);
  weights[0] = 1;
  for (const PostalCodeModel& code : codes) {
    for (unsigned char byte : code.text) ++weights[byte];
  }
  // WriteCode takes a symbol's position in the book, not its byte. If only A and B occur, 0 maps
  // to 0, A (65) to 1 and B (66) to 2.
  std::vector<size_t> index_of(256, 0);
  for (uint32_t byte = 0; byte < 256; ++byte) {
    if (weights[byte] == 0) continue;
    index_of[byte] = chars.Count();
    chars.AddU8(static_cast<uint8_t>(byte), weights[byte]);
  }
  const SymbolBook flags(4);
  const SymbolBook lengths(16);
  BitOStream section;
  CodeWriter(&section)
      .MbUnsigned(0)
      .MbUnsigned(0)
      .MbUnsigned(static_cast<uint32_t>(codes.size()))
      .U8(32)
      .U32(text_size)
      .GroupDescriptor(first_groups)
      .GroupDescriptor(delta_groups);
  std::vector<uint32_t> offsets;
  for (const PostalCodeModel& code : codes) {
    // Offsets count bits from the start of the section, header included.
    offsets.push_back(static_cast<uint32_t>(section.TellBits()));
    for (unsigned char byte : code.text) chars.WriteCode(&section, index_of[byte]);
    chars.WriteCode(&section, index_of[0]);
    // Ranges from 0 to 3, which the book of 4 symbols covers; a code with just a second list
    // writes 2.
    flags.Write(&section, (code.first_areas.empty() ? 0u : 1u) | (code.second_areas.empty() ? 0u : 2u));
    bool first_list = true;
    for (const std::vector<uint32_t>* list : {&code.first_areas, &code.second_areas}) {
      if (!list->empty()) {
        // An override changes the length symbol alone; the ids that follow are still those of the
        // list. It never reaches the second list, as first_list is cleared even when the first
        // list is empty.
        const uint32_t length = first_list && code.stored_first_length ? *code.stored_first_length
                                                                       : static_cast<uint32_t>(list->size());
        lengths.Write(&section, length);
        CodeWriter(&section).MultiBit(first_groups, (*list)[0]);
        // Areas 5, 9, 12 are written as 5, 4, 3. The list must ascend, or the unsigned difference
        // wraps.
        for (size_t i = 1; i < list->size(); ++i) {
          CodeWriter(&section).MultiBit(delta_groups, (*list)[i] - (*list)[i - 1]);
        }
      }
      first_list = false;
    }
  }
  BitOStream book;
  chars.WriteCodebook(&book);
  builder->SetEntry("search/postalcode_dicionary", section.Bytes())
      .SetEntry("search/postalcode_dicionaryarray", PackBits(offsets, 32))
      .SetEntry("search/codebook/postalcode_dictionayy.chcb", book.Bytes())
      .SetEntry("search/codebook/postalcode_dictionayy.fgcb", flags.Bytes())
      .SetEntry("search/codebook/postalcode_dictionayy.accb", lengths.Bytes());
}

}  // namespace formats
